// Catalogues over a test's registry and master directory, for the master file suites.
#pragma once

#include <memory>
#include <string>

#include "catalogue/master_file.h"

namespace lumora::test {

// A loaded catalogue over the current registry store with its master directory in dir.
inline std::unique_ptr<CameraList> Catalogue(const std::string& dir) {
    auto list = std::make_unique<CameraList>(kDefaultRegistryRoot, brx::cstring(dir));
    list->LoadFromRegistry();
    return list;
}

// The master file of dir as the next import sees it.
inline std::unique_ptr<CameraList> Imported(const std::string& dir) {
    auto list = std::make_unique<CameraList>(kDefaultRegistryRoot, brx::cstring(dir));
    ImportMasterFile(*list);
    return list;
}

}  // namespace lumora::test
