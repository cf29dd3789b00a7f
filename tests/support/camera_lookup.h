// Finding one driver's camera in the hardware registry: with every vendor stand-in present
// the registry lists the cameras of all drivers, in driver order.
#pragma once

#include <cstdint>
#include <string_view>

#include <lumora/hardware/registry_interfaces.h>

namespace lumora::test {

// The registry's 0-based index of the first camera with this model name, or -1.
inline int32_t FindCamera(ICameraRegistry* cameras, std::string_view name) {
    const int32_t count = cameras->GetCameraCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* n = nullptr;
        if (cameras->GetCamera(i)->GetName(&n) == S_OK && n && name == n)
            return i;
    }
    return -1;
}

}  // namespace lumora::test
