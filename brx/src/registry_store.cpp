#include "registry_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "brx/error.h"
#include "brx/registry.h"
#include "brx/thread_annotations.h"

namespace brx::registry {

namespace {

// "LMRG" in the file header tells our stores from other SQLite files; user_version is the
// layout's version.
constexpr int kApplicationId = 0x4C4D5247;
constexpr int kLayoutVersion = 1;
// Long enough for another process's save to finish, short enough to report a stuck peer.
constexpr int kBusyTimeoutMs = 15000;

constexpr const char* kCreateLayout =
    "CREATE TABLE keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"  // a key's id, or -1 / -2 for the roots
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE vals("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "PRAGMA application_id = 1280135751;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1280135751);

brx::Mutex overrideMutex;
std::string overridePath BRX_GUARDED_BY(overrideMutex);

// One connection per thread. A connection inherited through fork belongs to the parent's
// SQLite state and is never touched in the child (not even closed); it is parked here.
struct ThreadSlot {
    std::unique_ptr<Store> store;
    pid_t pid = 0;
    ~ThreadSlot() {
        if (store && pid != getpid())
            (void)store.release();
    }
};
thread_local ThreadSlot threadSlot;

std::vector<Store*>& Inherited() {
    static auto* parked = new std::vector<Store*>;
    return *parked;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir)
        return pw.pw_dir;
    return {};
}

}  // namespace

std::string ConfiguredPath() {
    {
        brx::MutexLock lock(overrideMutex);
        if (!overridePath.empty())
            return overridePath;
    }
    if (const char* p = std::getenv("LUMORA_REGISTRY"); p && *p)
        return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return std::string(x) + "/lumora/registry.db";
    std::string home = HomeFolder();
    if (home.empty())
        ThrowError("Can't find a folder for the registry store: set LUMORA_REGISTRY to its file");
    return home + "/.config/lumora/registry.db";
}

Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Bind(int index, int64_t v) {
    if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK)
        store_.Fail();
    return *this;
}

Statement& Statement::Bind(int index, double v) {
    if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK)
        store_.Fail();
    return *this;
}

Statement& Statement::Bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT: the text is copied, so callers may pass temporaries.
    if (sqlite3_bind_text64(stmt_, index, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        store_.Fail();
    return *this;
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    store_.Fail();
}

int64_t Statement::Int(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
double Statement::Real(int col) const {
    return sqlite3_column_double(stmt_, col);
}
bool Statement::IsNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string_view Statement::Text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

Store& Store::ForThread() {
    ThreadSlot& slot = threadSlot;
    pid_t pid = getpid();
    if (slot.store && slot.pid != pid)
        Inherited().push_back(slot.store.release());
    if (slot.store && slot.store->depth_ == 0 && slot.store->path_ != ConfiguredPath())
        slot.store.reset();
    if (!slot.store) {
        std::unique_ptr<Store> s(new Store(ConfiguredPath()));
        s->Open();
        slot.store = std::move(s);
        slot.pid = pid;
    }
    return *slot.store;
}

Store::Store(std::string path) : path_(std::move(path)) {}

Store::~Store() {
    Close();
}

void Store::Close() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

void Store::Fail(std::string_view what) const {
    cstring msg;
    msg << "Registry store '" << std::string_view(path_) << "': ";
    if (!what.empty())
        msg << what << ": ";
    msg << (db_ ? sqlite3_errmsg(db_) : "out of memory");
    throw ErrorX(msg);
}

void Store::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void Store::Open() {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(path_).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            cstring msg;
            msg << "Can't create the folder of registry store '" << std::string_view(path_)
                << "': " << std::string_view(ec.message());
            throw ErrorX(msg);
        }
    }
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        if (rc != SQLITE_OK)
            Fail("can't open");
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        CheckSchema();
    } catch (...) {
        Close();
        throw;
    }
}

// Nothing is written to a file before it is known to be one of ours or a new, empty
// database: a damaged or foreign file is reported and left exactly as it is.
void Store::CheckSchema() {
    auto queryInt = [this](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            if ((sqlite3_errcode(db_) & 0xff) == SQLITE_NOTADB)
                Fail("not a registry store (the file is left as it is)");
            Fail("can't read");
        }
        int rc = sqlite3_step(stmt);
        int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            if ((rc & 0xff) == SQLITE_NOTADB)
                Fail("not a registry store (the file is left as it is)");
            Fail("can't read");
        }
        return v;
    };
    auto foreign = [this] {
        cstring msg;
        msg << "Registry store '" << std::string_view(path_)
            << "': the file belongs to another program (it is left as it is)";
        throw ErrorX(msg);
    };

    int64_t appId = queryInt("PRAGMA application_id");
    if (appId == 0) {
        // A new file, or another program's. Decide under the write lock: another connection
        // may be creating this very store right now. Taking the lock writes nothing.
        Exec("BEGIN IMMEDIATE");
        try {
            appId = queryInt("PRAGMA application_id");
            if (appId == 0) {
                if (queryInt("SELECT count(*) FROM sqlite_master") != 0)
                    foreign();
                Exec(kCreateLayout);
                appId = kApplicationId;
            }
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    if (appId != kApplicationId)
        foreign();
    int64_t version = queryInt("PRAGMA user_version");
    if (version > kLayoutVersion) {
        cstring msg;
        msg << "Registry store '" << std::string_view(path_)
            << "': made by a newer version (layout " << static_cast<int>(version) << ")";
        throw ErrorX(msg);
    }
    // The statements below fail to prepare when the tables are not as we made them.
    for (const char* probe : {"SELECT id, parent, name FROM keys LIMIT 0",
                              "SELECT key, name, type, data FROM vals LIMIT 0"}) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, probe, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK || version < kLayoutVersion)
            Fail("damaged (the file is left as it is)");
    }
    // Only now that the file is known to be ours may its journal mode change.
    SwitchToWal();
}

// Readers and writers of several processes at once need the WAL journal. The switch is made
// once, by whoever opens the new store first; a connection that meets another one switching
// at the same moment is refused without waiting, so it looks again until the busy timeout.
void Store::SwitchToWal() {
    for (int waitedMs = 0;; waitedMs += 10) {
        sqlite3_stmt* stmt = nullptr;
        std::string mode;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                mode = text ? text : "";
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        if (rc == SQLITE_OK && mode == "wal")
            return;
        bool busy = rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (!busy || waitedMs >= kBusyTimeoutMs)
            Fail("can't switch to the WAL journal");
        usleep(10000);
    }
}

Statement Store::Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK)
            Fail();
        it = statements_.emplace(sql, stmt).first;
    }
    return Statement(*this, it->second);
}

void Store::Begin() {
    if (depth_ > 0) {
        if (poisoned_ || sqlite3_get_autocommit(db_)) {
            poisoned_ = true;
            cstring msg;
            msg << "Registry store '" << std::string_view(path_)
                << "': an earlier write of this transaction failed; nothing more is written";
            throw ErrorX(msg);
        }
        ++depth_;
        return;
    }
    Exec("BEGIN IMMEDIATE");
    poisoned_ = false;
    depth_ = 1;
}

void Store::Commit() {
    if (depth_ > 1) {
        --depth_;
        return;
    }
    depth_ = 0;
    if (poisoned_ || sqlite3_get_autocommit(db_)) {
        poisoned_ = false;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        cstring msg;
        msg << "Registry store '" << std::string_view(path_)
            << "': a write of the transaction failed; the transaction was rolled back";
        throw ErrorX(msg);
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        cstring msg;
        msg << "Registry store '" << std::string_view(path_)
            << "': can't commit: " << sqlite3_errmsg(db_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw ErrorX(msg);
    }
}

void Store::Abandon(bool poison) {
    if (depth_ > 1) {
        --depth_;
        if (poison)
            poisoned_ = true;
        return;
    }
    depth_ = 0;
    poisoned_ = false;
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace brx::registry

namespace brx {

void SetRegistryPath(std::string_view path) {
    brx::MutexLock lock(registry::overrideMutex);
    registry::overridePath = std::string(path);
}

cstring GetRegistryPath() {
    return cstring(registry::ConfiguredPath());
}

}  // namespace brx
