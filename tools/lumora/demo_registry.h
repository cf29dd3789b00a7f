// The demo keeps the catalogues it makes in a registry store of its work folder, never in the
// user's own: LUMORA_REGISTRY names that file while the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lumora::host {

class DemoRegistry {
  public:
    explicit DemoRegistry(const std::filesystem::path& file) {
        if (const char* old = std::getenv("LUMORA_REGISTRY"))
            previous_ = old;
        setenv("LUMORA_REGISTRY", file.c_str(), 1);
    }
    ~DemoRegistry() {
        if (previous_)
            setenv("LUMORA_REGISTRY", previous_->c_str(), 1);
        else
            unsetenv("LUMORA_REGISTRY");
    }
    DemoRegistry(const DemoRegistry&) = delete;
    DemoRegistry& operator=(const DemoRegistry&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace lumora::host
