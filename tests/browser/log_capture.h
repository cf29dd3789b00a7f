// Turns the shared log on into a file of a temporary folder for one test, with the given
// categories enabled, and reads back what was written.
#pragma once

#include <cstdlib>
#include <string>

#include "brx/log.h"
#include "frame/log_categories.h"
#include "support/temp_dir.h"

namespace lumora::test {

class LogCapture {
  public:
    explicit LogCapture(const char* categories) {
        InitLogCategories();
        ::setenv("LUMORA_LOG", (dir_ / "log.txt").c_str(), 1);
        ::setenv("LUMORA_LOG_CATEGORIES", categories, 1);
        brx::ReloadLogConfiguration();
    }
    ~LogCapture() {
        ::unsetenv("LUMORA_LOG");
        ::unsetenv("LUMORA_LOG_CATEGORIES");
        brx::ReloadLogConfiguration();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir_ / "log.txt", ec))
            return {};
        return ReadFile(dir_ / "log.txt");
    }

  private:
    TempDir dir_;
};

}  // namespace lumora::test
