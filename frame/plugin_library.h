// Libraries of this family loaded by file name and reached through their exported
// StaticIObjectFactory.
//
//   PluginLibrary lib("Lumora.dll");
//   if (!lib.factory) brx::ThrowError(lib.error);
//
// Nothing here throws for a library that is missing or not of the family: `error` says what
// went wrong (each text ends with a quote and a line feed) and `factory` stays null.
#pragma once

#include <lumora/frame/com.h>
#include <lumora/frame/com_ptr.h>
#include "brx/autolib.h"
#include "brx/cstring.h"

namespace lumora {

class PluginLibrary {
  public:
    // Loads fileName (brx::AutoLib's search, from the folder of this library first) and
    // reads the factory its StaticIObjectFactory points to.
    explicit PluginLibrary(brx::strptr fileName);
    virtual ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The factory's CreateInstance for iid: true exactly when it answers S_OK. *out is null
    // unless it succeeded.
    bool CreateObject(const GUID& iid, void** out);

    brx::AutoLib library;
    IObjectFactory* factory = nullptr;
    brx::cstring error;  // empty when loading succeeded
};

// The browser library "Lumora.dll" with its directory picker, holding one client reference
// on the library's global data for its whole life.
class PickerLibrary : public PluginLibrary {
  public:
    static constexpr GUID kDirectoryPickerId = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");

    PickerLibrary() : PickerLibrary("Lumora.dll") {}
    // The same for the library at fileName (a path loads exactly that file).
    explicit PickerLibrary(brx::strptr fileName);
    ~PickerLibrary() override;

    // A factory and a picker are present.
    bool IsReady() const { return factory && picker; }

    // The library's IDirectoryPicker, held through its IUnknown base (the interface header
    // belongs to the browser): static_cast<IDirectoryPicker*>(picker.get()).
    ComPtr<IUnknown> picker;

  private:
    // Whether this object counted itself in with AllocGlobalData (and so must count out).
    bool counted_ = false;
};

}  // namespace lumora
