#include "pictures/raw_formats.h"

namespace lumora {

// Neither raw kind is part of this build yet: answering "not available" sends .tif and .dcr
// files to the generic format, exactly as a missing camera library does.
IPictureFormat* NewDcs315TiffFormat() {
    return nullptr;
}
IPictureFormat* NewDcsProDcrFormat() {
    return nullptr;
}

}  // namespace lumora
