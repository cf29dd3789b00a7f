// A thumbnail cache home of the test's own (XDG_CACHE_HOME), set back when it goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace lumora::test {

// XDG_CACHE_HOME for one test, and back afterwards; the cache switch of the environment is
// cleared, so that each test says itself whether the cache is on.
class CacheHome {
  public:
    CacheHome() {
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            previous_ = old;
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        ::unsetenv("LUMORA_THUMBNAIL_CACHE");
    }
    ~CacheHome() {
        if (previous_)
            ::setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }
    CacheHome(const CacheHome&) = delete;
    CacheHome& operator=(const CacheHome&) = delete;

    std::filesystem::path root() const { return dir_ / "cache" / "thumbnails"; }

  private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace lumora::test
