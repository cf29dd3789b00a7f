#include "brx/registry.h"

#include <limits>
#include <string>

#include "brx/error.h"
#include "registry_store.h"

namespace brx {

using registry::Statement;
using registry::Store;

namespace {

// Keys directly below a root have the root's number, negated, as parent.
int64_t RootId(RegRoot root) {
    return -static_cast<int64_t>(root);
}

// A write of its own, or a part of the thread's open RegTransaction. A write that fails inside
// a transaction fails the transaction, whatever the failure: SQLite rolls back by itself only
// after some errors (a full disk), not after others (a read-only file), and a save that
// committed what was left would be reported as done while values were lost.
class WriteScope {
  public:
    explicit WriteScope(Store& store) : store_(store) { store_.Begin(); }
    ~WriteScope() {
        if (!done_)
            store_.Abandon(true);
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void Commit() {
        done_ = true;
        store_.Commit();
    }

  private:
    Store& store_;
    bool done_ = false;
};

cstring KeyName(RegRoot root, std::string_view path) {
    cstring s(RegRootName(root));
    if (!path.empty())
        s << "\\" << path;
    return s;
}

// The names of a backslash separated path; an empty path has none.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> names;
    if (path.empty())
        return names;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (name.empty()) {
            cstring msg;
            msg << "Invalid registry key path '" << path << "': a key name is empty";
            throw ErrorX(msg);
        }
        names.push_back(name);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return names;
}

std::string JoinPath(std::string_view parent, std::string_view sub) {
    std::string s(parent);
    if (!s.empty() && !sub.empty())
        s += '\\';
    s += sub;
    return s;
}

// The id of the key at path, 0 when absent (created when `create`, which needs an open write
// transaction). storedPath receives the path with the names' stored case.
int64_t Resolve(Store& store, RegRoot root, std::string_view path, bool create,
                std::string* storedPath = nullptr) {
    int64_t id = RootId(root);
    if (storedPath)
        storedPath->clear();
    for (std::string_view name : SplitPath(path)) {
        std::string stored;
        int64_t next = 0;
        {
            Statement q =
                store.Prepare("SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2");
            q.Bind(1, id).Bind(2, name);
            if (q.Step()) {
                next = q.Int(0);
                stored = q.Text(1);
            }
        }
        if (next == 0) {
            if (!create)
                return 0;
            Statement ins = store.Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            ins.Bind(1, id).Bind(2, name);
            ins.Step();
            next = store.LastInsertId();
            stored = name;
        }
        if (storedPath)
            *storedPath = JoinPath(*storedPath, stored);
        id = next;
    }
    return id;
}

[[noreturn]] void ThrowNotOpen() {
    ThrowError("Registry key is not open");
}

std::vector<cstring> Names(const char* sql, Store& store, int64_t id) {
    std::vector<cstring> names;
    Statement q = store.Prepare(sql);
    q.Bind(1, id);
    while (q.Step()) names.emplace_back(q.Text(0));
    return names;
}

}  // namespace

const char* RegRootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

RegKey::RegKey(RegRoot root, std::string_view path, bool create) {
    if (!Open(root, path, create)) {
        cstring msg;
        msg << "Registry key '" << KeyName(root, path).view() << "' does not exist";
        throw ErrorX(msg);
    }
}

RegKey::RegKey(const RegKey& parent, std::string_view path, bool create) {
    if (!parent.open_)
        ThrowNotOpen();
    std::string full = JoinPath(parent.path_, path);
    if (!Open(parent.root_, full, create)) {
        cstring msg;
        msg << "Registry key '" << KeyName(parent.root_, full).view() << "' does not exist";
        throw ErrorX(msg);
    }
}

bool RegKey::Open(RegRoot root, std::string_view path, bool create) {
    Close();
    if (root != RegRoot::LocalMachine && root != RegRoot::CurrentUser)
        ThrowError("Invalid registry root");
    Store& store = Store::ForThread();
    std::string stored;
    if (Resolve(store, root, path, false, &stored) == 0) {
        if (!create)
            return false;
        WriteScope w(store);
        Resolve(store, root, path, true, &stored);
        w.Commit();
    }
    root_ = root;
    path_ = cstring(stored);
    open_ = true;
    return true;
}

bool RegKey::Open(const RegKey& parent, std::string_view path, bool create) {
    if (!parent.open_)
        ThrowNotOpen();
    // Copies first: parent may be this key.
    RegRoot root = parent.root_;
    std::string full = JoinPath(parent.path_, path);
    return Open(root, full, create);
}

void RegKey::Close() {
    open_ = false;
    path_.Flush();
}

cstring RegKey::FullName() const {
    return KeyName(root_, path_);
}

bool RegKey::Exists() const {
    if (!open_)
        return false;
    return Resolve(Store::ForThread(), root_, path_, false) != 0;
}

namespace {

// Reads the named value of an open key; `use` is called with the row when it exists.
template <class Use>
RegType ReadValue(RegRoot root, std::string_view path, std::string_view name, Use use) {
    Store& store = Store::ForThread();
    int64_t id = Resolve(store, root, path, false);
    if (id == 0)
        return RegType::None;
    Statement q = store.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    q.Bind(1, id).Bind(2, name);
    if (!q.Step())
        return RegType::None;
    int64_t t = q.Int(0);
    if (t < 1 || t > 3)
        return RegType::None;  // a kind this version does not know
    auto type = static_cast<RegType>(t);
    use(type, q);
    return type;
}

}  // namespace

namespace {

// Reads the value `name` of the open key when it is of type `want`, through `take`.
template <class Take>
bool ReadTyped(const RegKey& key, std::string_view name, RegType want, Take take) {
    if (!key.IsOpen())
        return false;
    bool found = false;
    ReadValue(key.Root(), key.Path(), name, [&](RegType t, Statement& q) {
        if (t != want)
            return;
        take(q);
        found = true;
    });
    return found;
}

}  // namespace

bool RegKey::GetString(std::string_view name, cstring& out) const {
    return ReadTyped(*this, name, RegType::String, [&](Statement& q) { out = cstring(q.Text(1)); });
}

bool RegKey::GetFloat(std::string_view name, double& out) const {
    return ReadTyped(*this, name, RegType::Float, [&](Statement& q) {
        // SQLite keeps a NaN as NULL.
        out = q.IsNull(1) ? std::numeric_limits<double>::quiet_NaN() : q.Real(1);
    });
}

bool RegKey::GetBool(std::string_view name, bool& out) const {
    return ReadTyped(*this, name, RegType::Bool, [&](Statement& q) { out = q.Int(1) != 0; });
}

RegType RegKey::GetType(std::string_view name) const {
    if (!open_)
        return RegType::None;
    return ReadValue(root_, path_, name, [](RegType, Statement&) {});
}

namespace {

template <class BindData>
void WriteValue(const RegKey& key, std::string_view name, RegType type, BindData bind) {
    if (!key.IsOpen())
        ThrowNotOpen();
    Store& store = Store::ForThread();
    WriteScope w(store);
    int64_t id = Resolve(store, key.Root(), key.Path(), false);
    if (id == 0) {
        cstring msg;
        msg << "Registry key '" << key.FullName().view() << "' no longer exists";
        throw ErrorX(msg);
    }
    // An existing value keeps the case of its name, as on the original platform.
    Statement q = store.Prepare(
        "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    q.Bind(1, id).Bind(2, name).Bind(3, static_cast<int64_t>(type));
    bind(q);
    q.Step();
    w.Commit();
}

}  // namespace

void RegKey::SetString(std::string_view name, std::string_view value) {
    WriteValue(*this, name, RegType::String, [&](Statement& q) { q.Bind(4, value); });
}

void RegKey::SetFloat(std::string_view name, double value) {
    WriteValue(*this, name, RegType::Float, [&](Statement& q) { q.Bind(4, value); });
}

void RegKey::SetBool(std::string_view name, bool value) {
    WriteValue(*this, name, RegType::Bool,
               [&](Statement& q) { q.Bind(4, static_cast<int64_t>(value ? 1 : 0)); });
}

bool RegKey::DeleteKey(std::string_view path) {
    if (!open_)
        ThrowNotOpen();
    if (path.empty()) {
        cstring msg;
        msg << "Registry key '" << FullName().view() << "': no subkey named to delete";
        throw ErrorX(msg);
    }
    SplitPath(path);  // refuses a bad path before anything is written
    Store& store = Store::ForThread();
    WriteScope w(store);
    int64_t id = Resolve(store, root_, JoinPath(path_, path), false);
    bool existed = id != 0;
    if (existed) {
        // The subtree by a recursive walk, values first, then the keys themselves.
        Statement v = store.Prepare(
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
            "DELETE FROM vals WHERE key IN sub");
        v.Bind(1, id);
        v.Step();
        Statement k = store.Prepare(
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
            "DELETE FROM keys WHERE id IN sub");
        k.Bind(1, id);
        k.Step();
    }
    w.Commit();
    return existed;
}

bool RegKey::DeleteValue(std::string_view name) {
    if (!open_)
        ThrowNotOpen();
    Store& store = Store::ForThread();
    WriteScope w(store);
    bool existed = false;
    if (int64_t id = Resolve(store, root_, path_, false); id != 0) {
        Statement q = store.Prepare("DELETE FROM vals WHERE key = ?1 AND name = ?2");
        q.Bind(1, id).Bind(2, name);
        q.Step();
        existed = store.Changes() > 0;
    }
    w.Commit();
    return existed;
}

namespace {

// The names that `sql` lists for the open key's row (?1), or none when the key is gone.
std::vector<cstring> ListNames(const RegKey& key, const char* sql) {
    if (!key.IsOpen())
        return {};
    Store& store = Store::ForThread();
    int64_t id = Resolve(store, key.Root(), key.Path(), false);
    if (id == 0)
        return {};
    return Names(sql, store, id);
}

}  // namespace

std::vector<cstring> RegKey::SubkeyNames() const {
    return ListNames(*this, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
}

std::vector<cstring> RegKey::ValueNames() const {
    return ListNames(*this, "SELECT name FROM vals WHERE key = ?1 ORDER BY name");
}

RegIter::RegIter(const RegKey& key, Kind kind)
    : names_(kind == Kind::Subkeys ? key.SubkeyNames() : key.ValueNames()) {}

// The scope keeps its connection: the thread's connection stays on its file while a
// transaction is open, whatever the configuration says meanwhile.
RegTransaction::RegTransaction() : store_(&Store::ForThread()) {
    store_->Begin();
}

RegTransaction::~RegTransaction() {
    if (!done_)
        store_->Abandon(true);
}

void RegTransaction::Commit() {
    if (done_)
        ThrowError("Registry transaction committed twice");
    done_ = true;
    store_->Commit();
}

}  // namespace brx
