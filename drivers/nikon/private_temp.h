// The process's own folder for the download's temporary file. A fixed name such as
// "tmpimg00.jpg" directly in the shared temporary folder could be planted or linked by
// another user; inside a folder that only this process's user may enter (mode 0700), it
// cannot.
#pragma once

#include "brx/cstring.h"

namespace lumora::nikon {

// "<temporary directory>/lumora-nikon-XXXXXX", made on first use (and again should it have
// been removed). Raises brx::ErrorX when it cannot be made. The folder and what is in it are
// removed when the process ends.
brx::cstring PrivateTempFolder();

}  // namespace lumora::nikon
