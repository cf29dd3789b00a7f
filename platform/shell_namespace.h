// The shell namespace the folder tree shows: a tree of folders rooted at "Desktop", of
// which some are file-system folders and some are virtual (no path of their own).
//
//   Desktop (virtual; its children are these, in this order)
//     Computer (virtual): "File System" (/) and every mounted volume
//     Home: $HOME
//     Pictures: the user's pictures folder, when it exists
//     Desktop: the user's desktop folder, when it exists
//   below a file-system folder: its sub-folders by name (hidden ones left out)
//
// An item is named by its absolute item-identifier list: one identifier per level below the
// Desktop (the Desktop itself is the empty list). Identifiers are opaque to callers; two
// lists name the same item exactly when they compare equal (CompareIds). A path is parsed the
// way the shell parses a drive path: Computer, the volume that holds it, then each folder;
// the folder tree opens through the user's places instead (ParseThroughPlaces).
//
// Window-free and thread-free: the tree calls it on the window thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

using ShellIdList = std::vector<std::string>;

enum class ShellKind {
    Desktop,   // the root
    Computer,  // the virtual folder holding the volumes
    Volume,    // a mounted file system's top folder
    Home,
    UserPictures,
    UserDesktop,
    Folder,  // any other file-system folder
};

struct ShellChild {
    std::string id;           // this level's identifier
    std::string displayName;  // what the tree shows
    bool hasSubFolders = false;
    ShellKind kind = ShellKind::Folder;
};

class ShellNamespace {
  public:
    // The environment's namespace: HOME, the desktop and pictures folders from
    // XDG_DESKTOP_DIR / XDG_PICTURES_DIR or ~/.config/user-dirs.dirs (else ~/Desktop,
    // ~/Pictures), the mounts of /proc/self/mounts.
    ShellNamespace();
    // A namespace with the given folders (tests); volumes besides "/" as listed; no pictures
    // place when `pictures` is empty.
    ShellNamespace(std::string home, std::string desktop, std::vector<std::string> volumes,
                   std::string pictures = {});

    // The folders directly below the item, in the shell's order (virtual items in their
    // fixed order, folders by name ignoring case). A folder that cannot be read, or an
    // identifier list that names nothing, has no children.
    std::vector<ShellChild> EnumerateFolders(const ShellIdList& item) const;
    // The file-system path of the item; nothing for a virtual item or a list naming nothing.
    std::optional<std::string> PathFromIdList(const ShellIdList& item) const;
    // The item of an absolute path to an existing folder; nothing for anything else
    // (relative, empty, missing, a file).
    std::optional<ShellIdList> ParseDisplayName(std::string_view path) const;
    // The same through the deepest of the user's places that holds the folder (Pictures,
    // Desktop, Home), so that a photo folder opens beside the places a user knows; a folder
    // outside them parses through Computer.
    std::optional<ShellIdList> ParseThroughPlaces(std::string_view path) const;
    // Whether two identifiers of one level name the same child.
    static bool CompareIds(const std::string& a, const std::string& b) { return a == b; }
    ShellKind KindOf(const ShellIdList& item) const;

    const std::string& home() const { return home_; }
    const std::string& desktop() const { return desktop_; }
    const std::string& pictures() const { return pictures_; }
    const std::vector<std::string>& volumes() const { return volumes_; }

  private:
    std::string home_;
    std::string desktop_;
    std::string pictures_;
    std::vector<std::string> volumes_;  // mount points, "/" first
};

}  // namespace lumora
