/*
 * Appends log text to the file named by LUMORA_LOG and keeps an on/off flag for each log category.
 * The file is opened at the first query or lock, not at program start. Writers call lock_log, add
 * to the one shared text and call unlock_log, which writes the text out and releases the mutex.
 * Categories register in the same process-wide state, under a second mutex, and take their first
 * setting from LUMORA_LOG_CATEGORIES.
 */
#include "brx/log.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brx/error.h"

namespace brx {

namespace {

struct CategoryEntry {
    std::string name;  // a copy: the owner's text may live in a module that unloads
    std::atomic_bool enabled{false};
};

struct LogState {
    std::recursive_mutex mutex;  // lock_log may be taken again while held (nested logging)
    // Guards the categories vector; the flags in its entries are atomic, so Enabled() reads them
    // without this lock.
    std::mutex registryMutex;
    std::vector<std::unique_ptr<CategoryEntry>> categories;
    std::FILE* file = nullptr;
    std::atomic_bool on{false};
    cstring text;
    bool configured = false;

    void OpenFromEnvironment() {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        const char* path = std::getenv("LUMORA_LOG");
        if (path && *path)
            file = std::fopen(path, "ab");
        on = file != nullptr;
        configured = true;
    }
};

LogState& State() {
    static LogState* state = new LogState;  // lives to the end: logging from static destructors
    return *state;
}

void EnsureConfigured(LogState& s) {
    std::lock_guard lock(s.mutex);
    if (!s.configured)
        s.OpenFromEnvironment();
}

// Items are split at commas and trimmed of spaces, so " net, io" gives "net" and "io". The item
// "*" matches every name; an unset variable matches none.
bool NamedInConfiguration(const char* name) {
    const char* list = std::getenv("LUMORA_LOG_CATEGORIES");
    if (!list)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == "*" || EqualNoCase(item, name))
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

LogCategory::LogCategory(const char* name) : name_(name) {
    LogState& s = State();
    std::lock_guard lock(s.registryMutex);
    auto entry = std::make_unique<CategoryEntry>();
    entry->name = name ? name : "";
    entry->enabled = NamedInConfiguration(entry->name.c_str());
    // The entry is owned through a unique_ptr, so this address stays valid when the vector grows.
    enabled_ = &entry->enabled;
    s.categories.push_back(std::move(entry));
}

LogCategory::~LogCategory() {
    LogState& s = State();
    std::lock_guard lock(s.registryMutex);
    // Matched by the flag's address, not by name, so another category of the same name keeps its
    // entry.
    std::erase_if(s.categories, [this](const auto& e) { return &e->enabled == enabled_; });
}

void LogCategory::Disable() {
    *enabled_ = false;
}
void LogCategory::Enable() {
    *enabled_ = true;
}
void LogCategory::ApplyConfiguration() {
    *enabled_ = NamedInConfiguration(name_);
}
bool LogCategory::Enabled() const {
    return *enabled_;
}

bool LogEnabledQ() {
    LogState& s = State();
    EnsureConfigured(s);
    return s.on;
}

bool LogEnabledQ(const LogCategory& category) {
    return category.Enabled() && LogEnabledQ();
}

// Returns with the mutex held: each call needs its own unlock_log on the same thread.
cstring& lock_log() {
    LogState& s = State();
    s.mutex.lock();
    if (!s.configured)
        s.OpenFromEnvironment();
    return s.text;
}

void unlock_log() {
    LogState& s = State();
    // Nested locks share one text, so an inner unlock also writes what the outer holder has added
    // so far.
    if (s.file && !s.text.empty()) {
        std::fwrite(s.text.c_str(), 1, s.text.length(), s.file);
        std::fflush(s.file);
    }
    s.text.Flush();
    s.mutex.unlock();
}

void LogLine(std::string_view line) {
    if (!LogEnabledQ())
        return;
    LogLock lock;
    lock.text().Add(line).Add("\r\n");
}

void LogLine(const LogCategory& category, std::string_view line) {
    if (!category.Enabled())
        return;
    LogLine(line);
}

cstring PrintPtr(const void* p) {
    cstring s;
    s.Format("0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return s;
}

void ReloadLogConfiguration() {
    LogState& s = State();
    {
        // This lock ends with its block, so the two mutexes are not held together here.
        std::lock_guard lock(s.mutex);
        s.OpenFromEnvironment();
    }
    std::lock_guard lock(s.registryMutex);
    // Sets each flag anew from the list, which undoes earlier Enable and Disable calls.
    for (auto& c : s.categories) c->enabled = NamedInConfiguration(c->name.c_str());
}

}  // namespace brx
