#include "pictures/raw_formats.h"

namespace lumora {

// The DCS315 raw kind is not part of this build yet: answering "not available" sends .tif
// files to the generic format, exactly as a missing camera library does.
IPictureFormat* NewDcs315TiffFormat() {
    return nullptr;
}

}  // namespace lumora
