// Shared set-up of the registry suites: a store file of its own per test, environment
// variables restored afterwards, and work run on a thread of its own (a fresh connection).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "brx/registry.h"
#include "support/temp_dir.h"

namespace lumora::test {

// Sets (or, with nullopt, unsets) an environment variable while alive.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class RegistryTest : public ::testing::Test {
  protected:
    RegistryTest() : env_("LUMORA_REGISTRY", (dir_ / "registry.db").string()) {
        brx::SetRegistryPath("");
    }
    ~RegistryTest() override { brx::SetRegistryPath(""); }

    std::string StorePath() const { return (dir_ / "registry.db").string(); }

    TempDir dir_;
    ScopedEnv env_;
};

// Runs f on a new thread, which opens a connection of its own and closes it when it ends;
// a failure inside is reported here.
template <class F>
void OnFreshThread(F f) {
    std::exception_ptr error;
    std::thread t([&] {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
    });
    t.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace lumora::test
