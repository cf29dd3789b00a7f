// The directory picker's creation function, for the object factory (free of Qt).
#pragma once

#include <lumora/frame/com.h>

namespace lumora {

// A new picker with reference count 0, as its IDirectoryPicker.
IUnknown* NewDirectoryPickerObject();

}  // namespace lumora
