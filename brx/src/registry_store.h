// The registry store behind RegKey: one SQLite connection per thread to the store file.
// Private to the core library.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brx/cstring.h"

namespace brx::registry {

// A prepared statement of the connection's cache, reset and unbound when it goes.
class Statement {
  public:
    Statement(class Store& store, sqlite3_stmt* stmt) : store_(store), stmt_(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t v);
    Statement& Bind(int index, double v);
    Statement& Bind(int index, std::string_view v);
    // Answers whether a row came; raises ErrorX on a failure.
    bool Step();
    int64_t Int(int col) const;
    double Real(int col) const;
    bool IsNull(int col) const;
    std::string_view Text(int col) const;

  private:
    Store& store_;
    sqlite3_stmt* stmt_;
};

class Store {
  public:
    // The calling thread's connection to the store that the configuration names now (opened,
    // checked and, when the file is new, initialised on first use). While a transaction is
    // open on this thread the connection stays on its file.
    static Store& ForThread();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Path() const { return path_; }
    Statement Prepare(const char* sql);
    // Raises ErrorX naming the store file with SQLite's text for the last error.
    [[noreturn]] void Fail(std::string_view what = {}) const;
    int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }

    // Write transactions; nesting joins the outermost one (see RegTransaction).
    void Begin();
    // Commits (outermost) or leaves the transaction to the outer scope.
    void Commit();
    // An inner scope that failed poisons the outer one; the outermost rolls back.
    void Abandon(bool poison);
    int Depth() const { return depth_; }

  private:
    explicit Store(std::string path);
    void Open();
    void CheckSchema();
    void SwitchToWal();
    void Exec(const char* sql);
    void Close();

    std::string path_;
    sqlite3* db_ = nullptr;
    int depth_ = 0;
    bool poisoned_ = false;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;

    friend class Statement;
};

// The file the configuration names now: the process override, else LUMORA_REGISTRY, else
// the XDG configuration folder.
std::string ConfiguredPath();

}  // namespace brx::registry
