/*
 * Points LUMORA_REGISTRY at a file in the object's own folder; the destructor restores the old
 * value before that folder is removed.
 */
#include "support/temp_registry.h"

#include <cstdlib>

namespace lumora::test {

TempRegistry::TempRegistry() {
    if (const char* old = std::getenv("LUMORA_REGISTRY"))
        previous_ = old;
    setenv("LUMORA_REGISTRY", file().c_str(), 1);
}

TempRegistry::~TempRegistry() {
    if (previous_)
        setenv("LUMORA_REGISTRY", previous_->c_str(), 1);
    else
        unsetenv("LUMORA_REGISTRY");
}

}  // namespace lumora::test
