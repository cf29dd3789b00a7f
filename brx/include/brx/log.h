// The shared log. Logging is off unless LUMORA_LOG names a file; categories are created
// disabled and are enabled by name through LUMORA_LOG_CATEGORIES (comma list, or "*").
// Every line written ends with "\r\n".
#pragma once

#include <atomic>
#include <string_view>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

class BRX_API LogCategory {
  public:
    // Registers the category; it starts enabled only when LUMORA_LOG_CATEGORIES names it.
    explicit LogCategory(const char* name);
    // Leaves the registry, so a module that unloads leaves no dangling entry behind.
    ~LogCategory();
    LogCategory(const LogCategory&) = delete;
    LogCategory& operator=(const LogCategory&) = delete;

    void Disable();
    void Enable();
    // Re-reads LUMORA_LOG_CATEGORIES for this category (Disable() followed by this is
    // what the library's start-up does).
    void ApplyConfiguration();
    bool Enabled() const;
    const char* name() const { return name_; }

  private:
    const char* name_;
    std::atomic_bool* enabled_;
};

// Global switch: a log file is configured and open.
BRX_API bool LogEnabledQ();
// The category is enabled and the log is on.
BRX_API bool LogEnabledQ(const LogCategory& category);

// Takes the log lock and hands out the shared text to append to; unlock_log writes what
// was appended and releases the lock. Use LogLock for scope safety.
BRX_API cstring& lock_log();
BRX_API void unlock_log();

class LogLock {
  public:
    LogLock() : text_(lock_log()) {}
    ~LogLock() { unlock_log(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    cstring& text() { return text_; }

  private:
    cstring& text_;
};

// Appends one line (the "\r\n" is added) when the category is enabled.
BRX_API void LogLine(const LogCategory& category, std::string_view line);
// Appends one line when the log is on, whatever the category.
BRX_API void LogLine(std::string_view line);

// "0x" and the pointer in hexadecimal ("0x0" for null).
BRX_API cstring PrintPtr(const void* p);

// For tests and hosts that change the environment after start: re-reads LUMORA_LOG and
// LUMORA_LOG_CATEGORIES, reopening the file and re-applying every category.
BRX_API void ReloadLogConfiguration();

}  // namespace brx
