#include "pictures/raw_formats.h"

namespace lumora {

// The DCS Pro raw kind is not part of this build yet: answering "not available" sends .dcr
// files to the generic format, exactly as a missing camera library does. The DCS315 format
// is in dcs315_format.cpp.
IPictureFormat* NewDcsProDcrFormat() {
    return nullptr;
}

}  // namespace lumora
