// A registry store of its own for one test: LUMORA_REGISTRY points at a fresh SQLite file in
// a temporary folder while the object lives, and back at what it was afterwards.
#pragma once

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace lumora::test {

class TempRegistry {
  public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // The store file and the folder it lives in (free for the test's other files).
    std::string file() const { return (dir_ / "registry.db").string(); }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace lumora::test
