// The registry's start of the "Nikon D1X Camera" driver.
#include "drivers/nikon/nikon_driver.h"

namespace lumora {

ICameraDriver* StartNikonD1xDriver() {
    auto* driver = MakeObject<nikon::NikonD1XDriver>();
    if (driver->Init())
        return driver;
    driver->Release();
    return nullptr;
}

}  // namespace lumora
