/*
 * Presents the file system as a tree of folders addressed by id lists, where the first id names a
 * place (computer, home, desktop, pictures) and the later ones lead down from it. The constructors
 * settle the place folders and the volumes; the methods here leave them unchanged, so they do not
 * find a volume mounted later. EnumerateFolders hands out the id that, appended to the parent's
 * list, addresses the child. PathFromIdList turns a list into a path, while ParseDisplayName and
 * ParseThroughPlaces go the other way, the second building on the first. Folder contents are read
 * from disk at each call.
 */
#include "platform/shell_namespace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumora {

namespace {

// Ids of the fixed places. They have this meaning only as the first element of a list; further
// down, the same text is an ordinary folder name.
constexpr const char* kComputerId = "::computer";
constexpr const char* kHomeId = "::home";
constexpr const char* kDesktopId = "::desktop";
constexpr const char* kPicturesId = "::pictures";

bool IsDirectory(const std::string& path) {
    // stat follows links, so a link to a folder counts as one, while a dangling link or an
    // unreachable path answers false.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The slash is added only when missing, so "/" and "etc" give "/etc" and not "//etc".
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Sub-folder names of a folder, hidden ones left out; stops after the first when `any`.
std::vector<std::string> SubFolders(const std::string& path, bool any) {
    // Names come in the order of readdir, unsorted. A folder that cannot be opened answers an
    // empty list, just like one without sub-folders.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        // This also drops "." and "..", which would otherwise make every folder its own child.
        if (e->d_name[0] == '.')
            continue;
        bool folder = e->d_type == DT_DIR;
        // Some file systems do not fill in d_type, and a link's type says nothing of its target;
        // only these two cases cost a stat.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
            folder = IsDirectory(JoinPath(path, e->d_name));
        if (!folder)
            continue;
        names.emplace_back(e->d_name);
        if (any)
            break;
    }
    closedir(dir);
    return names;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    // The casts matter: tolower is undefined for a negative char, which a UTF-8 byte can be.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "\040" and friends in /proc/self/mounts fields.
std::string UnescapeMount(const std::string& s) {
    // "/media/My\040Disk" becomes "/media/My Disk": octal 040 is 32, the space. A backslash
    // without three octal digits after it is copied unchanged.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Mount points of block devices (what a user calls a volume), "/" first.
std::vector<std::string> MountedVolumes() {
    std::vector<std::string> volumes{"/"};
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        // Only devices under /dev/ count, which leaves out proc, tmpfs and the like. rfind(x, 0)
        // == 0 is the "starts with" test used throughout.
        if (!(fields >> device >> point) || device.rfind("/dev/", 0) != 0)
            continue;
        // Must come before the checks below: the escaped spelling names no folder on disk.
        point = UnescapeMount(point);
        // "/" is in the list from the start, and a point mounted over more than once is listed
        // once.
        if (point == "/" || !IsDirectory(point) ||
            std::find(volumes.begin(), volumes.end(), point) != volumes.end())
            continue;
        // Bind mounts of single files and system folders are not volumes.
        if (point.rfind("/boot", 0) == 0 || point.rfind("/etc", 0) == 0 ||
            point.rfind("/proc", 0) == 0 || point.rfind("/sys", 0) == 0)
            continue;
        volumes.push_back(point);
    }
    return volumes;
}

// A folder of the user's from XDG_<NAME>_DIR, else ~/.config/user-dirs.dirs (what
// xdg-user-dir reads), else ~/<fallback>.
std::string UserFolder(const std::string& home, const std::string& name,
                       const std::string& fallback) {
    const std::string variable = "XDG_" + name + "_DIR";
    if (const char* xdg = std::getenv(variable.c_str()); xdg && *xdg)
        return xdg;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // If the file cannot be opened, the loop below reads nothing and the fallback is used.
    std::ifstream dirs((config && *config ? std::string(config) : home + "/.config") +
                       "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = variable + "=\"";
        // Takes only lines of the exact form XDG_DESKTOP_DIR="..." without leading blanks, which
        // passes over comments; the first match wins.
        if (line.rfind(key, 0) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With the home "/home/u", "$HOME/Desk" becomes "/home/u/Desk"; 5 is the length of
        // "$HOME".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        return value;
    }
    return home + "/" + fallback;
}

std::string VolumeName(const std::string& mountPoint) {
    // The root needs a name of its own, since the text after its last slash is empty; "/media/usb"
    // answers "usb".
    if (mountPoint == "/")
        return "File System";
    const size_t slash = mountPoint.find_last_of('/');
    return mountPoint.substr(slash + 1);
}

std::string Normalised(std::string path) {
    // Collapse "//" and drop "." segments and a trailing "/"; ".." is resolved by the caller.
    std::string out;
    // "/home//u/./" becomes "/home/u". Input with no segment left, such as "" or "//", becomes
    // "/".
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

ShellNamespace::ShellNamespace() {
    const char* home = std::getenv("HOME");
    // Has to be set first, because UserFolder builds the other folders from it.
    home_ = home && *home ? Normalised(home) : std::string("/");
    desktop_ = UserFolder(home_, "DESKTOP", "Desktop");
    // An empty path marks a place as absent: it is not enumerated, its id has no path, and
    // ParseThroughPlaces skips it.
    if (!IsDirectory(desktop_))
        desktop_.clear();
    // Normalised so that the comparison with home_ holds: a "$HOME/" entry gives "/home/u/", which
    // equals "/home/u" only without its trailing slash.
    pictures_ = Normalised(UserFolder(home_, "PICTURES", "Pictures"));
    // user-dirs.dirs names the home itself for a folder the user does not want.
    if (!IsDirectory(pictures_) || pictures_ == home_)
        pictures_.clear();
    volumes_ = MountedVolumes();
}

// Takes the folders as given, with no look at the environment or the disk. An empty desktop or
// pictures leaves that place out.
ShellNamespace::ShellNamespace(std::string home, std::string desktop,
                               std::vector<std::string> volumes, std::string pictures)
    : home_(std::move(home)),
      desktop_(std::move(desktop)),
      pictures_(std::move(pictures)),
      volumes_{"/"} {
    // "/" already stands first, so a caller may pass it or not without getting it twice.
    for (auto& v : volumes)
        if (v != "/")
            volumes_.push_back(std::move(v));
}

// Judges by the shape of the list alone, without checking that the folder exists or the volume is
// known. {"::computer", "/media/usb"} is a Volume; one more name makes it a Folder, as does any
// name after "::home".
ShellKind ShellNamespace::KindOf(const ShellIdList& item) const {
    if (item.empty())
        return ShellKind::Desktop;
    if (item.size() == 1) {
        if (item[0] == kComputerId)
            return ShellKind::Computer;
        if (item[0] == kHomeId)
            return ShellKind::Home;
        if (item[0] == kDesktopId)
            return ShellKind::UserDesktop;
        if (item[0] == kPicturesId)
            return ShellKind::UserPictures;
    }
    if (item.size() == 2 && item[0] == kComputerId)
        return ShellKind::Volume;
    return ShellKind::Folder;
}

std::optional<std::string> ShellNamespace::PathFromIdList(const ShellIdList& item) const {
    if (item.empty())
        return std::nullopt;
    std::string path;
    // Index of the first plain folder name: 1 after a place, 2 after a volume, whose mount point
    // takes the second slot. The computer alone has no path and is refused.
    size_t next = 1;
    if (item[0] == kHomeId) {
        path = home_;
    } else if (item[0] == kDesktopId && !desktop_.empty()) {
        path = desktop_;
    } else if (item[0] == kPicturesId && !pictures_.empty()) {
        path = pictures_;
    } else if (item[0] == kComputerId && item.size() >= 2 &&
               std::find(volumes_.begin(), volumes_.end(), item[1]) != volumes_.end()) {
        path = item[1];
        next = 2;
    } else {
        return std::nullopt;
    }
    for (size_t i = next; i < item.size(); ++i) {
        // Each id must be exactly one path segment, so that appending it goes down one level and
        // never up or across several.
        if (item[i].empty() || item[i] == "." || item[i] == ".." ||
            item[i].find('/') != std::string::npos)
            return std::nullopt;
        path = JoinPath(path, item[i]);
    }
    return path;
}

// The third field of each child tells whether it has sub-folders itself; SubFolders stops at the
// first one it finds, as the answer needs no more. The computer can say true outright because "/"
// is in volumes_.
std::vector<ShellChild> ShellNamespace::EnumerateFolders(const ShellIdList& item) const {
    std::vector<ShellChild> children;
    if (item.empty()) {
        children.push_back({kComputerId, "Computer", true, ShellKind::Computer});
        children.push_back({kHomeId, "Home", !SubFolders(home_, true).empty(), ShellKind::Home});
        if (!pictures_.empty())
            children.push_back({kPicturesId, "Pictures", !SubFolders(pictures_, true).empty(),
                                ShellKind::UserPictures});
        if (!desktop_.empty())
            children.push_back({kDesktopId, "Desktop", !SubFolders(desktop_, true).empty(),
                                ShellKind::UserDesktop});
        return children;
    }
    if (KindOf(item) == ShellKind::Computer) {
        // Volumes keep their stored order, "/" first; only real folder names are sorted.
        for (const std::string& v : volumes_)
            children.push_back({v, VolumeName(v), !SubFolders(v, true).empty(), ShellKind::Volume});
        return children;
    }
    // A list that does not resolve has no children, the same answer as for an empty folder.
    const std::optional<std::string> path = PathFromIdList(item);
    if (!path)
        return children;
    std::vector<std::string> names = SubFolders(*path, false);
    std::sort(names.begin(), names.end(), LessNoCase);
    for (std::string& name : names) {
        const bool sub = !SubFolders(JoinPath(*path, name), true).empty();
        children.push_back({name, name, sub, ShellKind::Folder});
    }
    return children;
}

std::optional<ShellIdList> ShellNamespace::ParseDisplayName(std::string_view text) const {
    if (text.empty() || text.front() != '/')
        return std::nullopt;
    // The shell parses names, not links: resolve "." and ".." but keep the spelling.
    std::vector<std::string> segments;
    std::istringstream parts{std::string(text)};
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // ".." at the root stays there: "/../a" is "/a". Since it works on the text,
            // "/a/link/.." is "/a" wherever the link points.
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(part);
    }
    std::string path;
    for (const auto& s : segments) path += "/" + s;
    if (path.empty())
        path = "/";
    if (!IsDirectory(path))
        return std::nullopt;
    // The volume that holds it: the longest mount point that is a prefix by whole segments.
    std::string volume = "/";
    for (const std::string& v : volumes_) {
        // The added slash keeps "/media/usb2" from matching the volume "/media/usb". Comparing
        // sizes makes the longest match win in any order of volumes_.
        if (v.size() > volume.size() && (path == v || path.rfind(v + "/", 0) == 0))
            volume = v;
    }
    ShellIdList list{kComputerId, volume};
    // "/media/usb/a/b" on the volume "/media/usb" leaves "/a/b" and gives {"::computer",
    // "/media/usb", "a", "b"}. The empty part before the first slash is skipped below.
    std::string rest = volume == "/" ? path : path.substr(volume.size());
    std::istringstream tail(rest);
    while (std::getline(tail, part, '/'))
        if (!part.empty())
            list.push_back(part);
    return list;
}

// Fails just where ParseDisplayName fails; a folder under no place keeps its list through the
// computer.
std::optional<ShellIdList> ShellNamespace::ParseThroughPlaces(std::string_view text) const {
    std::optional<ShellIdList> parsed = ParseDisplayName(text);
    if (!parsed)
        return parsed;
    const std::optional<std::string> path = PathFromIdList(*parsed);
    if (!path)
        return parsed;
    // The deepest place holding the folder, by whole segments; a home of "/" is no place.
    const std::pair<const char*, const std::string*> places[] = {
        {kPicturesId, &pictures_}, {kDesktopId, &desktop_}, {kHomeId, &home_}};
    const std::pair<const char*, const std::string*>* best = nullptr;
    // Iterates by reference because best points into the array; a copy would be gone after its
    // turn.
    for (const auto& place : places) {
        const std::string& root = *place.second;
        if (root.empty() || root == "/" || !(*path == root || path->rfind(root + "/", 0) == 0))
            continue;
        // For "/home/u/Pictures/2020", pictures (16 characters) beats home (7) and gives
        // {"::pictures", "2020"}. With equal roots the earlier entry stays, so a desktop that is
        // the home itself is shown as the desktop.
        if (!best || root.size() > best->second->size())
            best = &place;
    }
    if (!best)
        return parsed;
    ShellIdList list{best->first};
    std::istringstream tail(path->substr(best->second->size()));
    std::string part;
    while (std::getline(tail, part, '/'))
        if (!part.empty())
            list.push_back(part);
    return list;
}

}  // namespace lumora
