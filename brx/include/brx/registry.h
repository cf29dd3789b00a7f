// Registry keys over the library family's own store: a SQLite file holding the key trees of
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
//
// The store file is $LUMORA_REGISTRY, else $XDG_CONFIG_HOME/lumora/registry.db, else
// ~/.config/lumora/registry.db; missing folders are created. The environment is looked at on
// every operation, so a change of LUMORA_REGISTRY between calls switches to the other store;
// SetRegistryPath overrides the environment for the whole process (tests, tools).
//
// Key paths are backslash separated ("Software\Quillon\Tessary\Hardware"); an empty path is the
// root itself. Key and value names are case-insensitive (ASCII) and keep the case they were
// created with. A value holds a string, a float (double) or a bool; the getters answer only
// for a value of their own type.
//
// Several processes may use one store at once (WAL journal; a writer waits up to 15 seconds
// for another one). Every write is a transaction of its own; a RegTransaction scope makes
// everything written on this thread while it lives one transaction, so that a save is all or
// nothing and concurrent saves never lose each other's committed values. A read-modify-write
// that must not lose another writer's update belongs inside a RegTransaction.
//
// Threads: each thread has its own connection to the store, so keys and iterators may be used
// from any thread; a RegKey object itself is not synchronised (one thread at a time). A child
// made by fork never touches its parent's connection; it opens one of its own.
//
// Failures of the store (a file that is not a registry store, a damaged file, a file that
// cannot be opened or written) raise brx::ErrorX naming the file. Such a file is never
// overwritten or recreated.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

namespace registry {
class Store;
}

enum class RegRoot : uint8_t { LocalMachine = 1, CurrentUser = 2 };

inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;

// "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER", for messages.
BRX_API const char* RegRootName(RegRoot root);

enum class RegType : uint8_t { None = 0, String = 1, Float = 2, Bool = 3 };

// Uses `path` as the store file for this process instead of the environment's choice;
// an empty path goes back to the environment. Takes effect at each thread's next operation.
BRX_API void SetRegistryPath(std::string_view path);
// The store file that the next operation on this thread will use.
BRX_API cstring GetRegistryPath();

// An open key: a root plus a path. Opening with create makes every missing key on the path.
// A key deleted (by this or another process) while open reads as empty, and writes to it
// raise ErrorX; open it again to recreate it.
class BRX_API RegKey {
  public:
    RegKey() = default;
    // Opens or, with create, creates; raises ErrorX when the key is absent and create is
    // false, or when the path is not valid.
    RegKey(RegRoot root, std::string_view path, bool create = true);
    RegKey(const RegKey& parent, std::string_view path, bool create = true);

    // As the constructors, but an absent key (create false) answers false instead of raising.
    bool Open(RegRoot root, std::string_view path, bool create);
    bool Open(const RegKey& parent, std::string_view path, bool create);
    bool Create(RegRoot root, std::string_view path) { return Open(root, path, true); }
    bool Create(const RegKey& parent, std::string_view path) { return Open(parent, path, true); }
    void Close();

    bool IsOpen() const { return open_; }
    RegRoot Root() const { return root_; }
    // The path below the root as stored (case preserved), e.g. "Software\Lumora".
    const cstring& Path() const { return path_; }
    // "HKEY_LOCAL_MACHINE\Software\Lumora", for messages.
    cstring FullName() const;
    // Whether the key is still in the store.
    bool Exists() const;

    // Each answers whether a value of that name and type exists; out is set only then.
    bool GetString(std::string_view name, cstring& out) const;
    bool GetFloat(std::string_view name, double& out) const;
    bool GetBool(std::string_view name, bool& out) const;
    // The type of the named value, None when absent.
    RegType GetType(std::string_view name) const;

    // Store a value, replacing one of the same name of any type. Raise ErrorX on failure.
    void SetString(std::string_view name, std::string_view value);
    void SetFloat(std::string_view name, double value);
    void SetBool(std::string_view name, bool value);

    // Deletes the subkey at the relative path with everything below it; answers whether it
    // existed. An empty path is refused (close the key and delete it from its parent).
    bool DeleteKey(std::string_view path);
    // Answers whether the value existed.
    bool DeleteValue(std::string_view name);

    // Names of the direct subkeys / values, sorted without regard to case.
    std::vector<cstring> SubkeyNames() const;
    std::vector<cstring> ValueNames() const;

  private:
    bool open_ = false;
    RegRoot root_ = RegRoot::LocalMachine;
    cstring path_;
};

// Walks the names of a key's direct subkeys (or its values), sorted without regard to case.
// The names are taken when the iterator is made; later changes to the key do not show.
//     for (brx::RegIter it(key); !it.Done(); it.Next()) Use(it.Name());
class BRX_API RegIter {
  public:
    enum class Kind : uint8_t { Subkeys, Values };
    explicit RegIter(const RegKey& key, Kind kind = Kind::Subkeys);

    bool Done() const { return index_ >= names_.size(); }
    void Next() { ++index_; }
    const cstring& Name() const { return names_[index_]; }
    size_t Count() const { return names_.size(); }

  private:
    std::vector<cstring> names_;
    size_t index_ = 0;
};

// Makes every registry write on this thread while it lives one transaction (BEGIN IMMEDIATE:
// other writers wait for it, up to the busy timeout). Commit makes the writes durable; a scope
// left without Commit (an error) rolls them back. Scopes nest: an inner scope joins the
// outer one, and an inner scope left without Commit makes the outer Commit roll back and
// raise ErrorX. A write that fails inside the scope (ErrorX from SetString, DeleteKey, ...)
// likewise makes Commit roll everything back and raise, even when the caller caught it.
class BRX_API RegTransaction {
  public:
    RegTransaction();
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;

    void Commit();

  private:
    registry::Store* store_;
    bool done_ = false;
};

}  // namespace brx
