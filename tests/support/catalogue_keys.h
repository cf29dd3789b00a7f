// Where the catalogue keeps its records in the registry, for suites that read or plant them
// directly (under a TempRegistry).
#pragma once

#include <string>
#include <string_view>

#include "brx/registry.h"
#include "catalogue/camera_list.h"

namespace lumora::test {

inline std::string ModelPath(std::string_view model) {
    return std::string(kDefaultRegistryRoot) + "\\Camera_models\\" + std::string(model);
}
inline std::string LensPath(std::string_view lens) {
    return std::string(kDefaultRegistryRoot) + "\\Lenses\\" + std::string(lens);
}
inline brx::RegKey Key(const std::string& path) {
    return brx::RegKey(brx::HKEY_LOCAL_MACHINE, path);
}
// A lens with its focal length, as a machine's registry holds it.
inline void SetLens(const std::string& name, double focal) {
    Key(LensPath(name)).SetFloat(kFocalLenMM, focal);
}

}  // namespace lumora::test
