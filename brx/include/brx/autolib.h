// Run-time loading of a shared library by its original file name.
//
// A name with a '/' is loaded from exactly that path. Otherwise two names are tried: the name
// as given and "lib<X>.so", where X is the name without a ".dll" or ".md3" extension
// ("PDC_SDK.dll" -> "libPDC_SDK.so", "D1_Mod.md3" -> "libD1_Mod.so"). Where:
//   1. LUMORA_LIBRARY_PATH set and not empty: in each of its folders (a ':' list), and
//      nowhere else, so that pointing it at an empty folder hides every optional library;
//   2. otherwise in the folder of the loading module (the executable or shared library whose
//      code constructed the AutoLib, found with dladdr), and then
//   3. by the system's own rules for a dlopen called from brxcore: the loader's search folders
//      for brxcore (LD_LIBRARY_PATH, brxcore's RUNPATH, the system folders) tried by full path,
//      so that a sanitizer's dlopen interceptor changes nothing, then the bare name (cache).
#pragma once

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

class BRX_API AutoLib {
  public:
    // Loads file; failure is not an error here: test LoadedQ (LoadError says why).
    // The loading module is the caller of this constructor.
    explicit AutoLib(strptr file);
    // As above, with the loading module named by any address inside it.
    AutoLib(strptr file, const void* addressInLoadingModule);
    // Unloads.
    ~AutoLib();
    AutoLib(const AutoLib&) = delete;
    AutoLib& operator=(const AutoLib&) = delete;

    bool LoadedQ() const { return module_ != nullptr; }
    // The dlopen handle, or null.
    void* module() const { return module_; }
    // Full path of the loaded file ("" when nothing is loaded).
    const cstring& GetDllFileName() const { return fileName_; }
    // The exported symbol's address, or null (also when nothing is loaded).
    void* GetSymbol(const char* name) const;
    template <class T>
    T GetFunction(const char* name) const {
        return reinterpret_cast<T>(GetSymbol(name));
    }
    // Why the last load failed ("" after success).
    const cstring& LoadError() const { return error_; }
    // Unloads now; GetDllFileName becomes "".
    void Unload();

    // The candidate file names for file, in the order tried.
    static void CandidateNames(strptr file, cstring* asGiven, cstring* linuxName);
    // The folder of the module containing address, with no trailing '/'; "" if unknown.
    static cstring ModuleFolder(const void* address);

  private:
    void Load(strptr file, const void* anchor);

    void* module_ = nullptr;  // first member: the module handle
    cstring fileName_;
    cstring error_;
};

}  // namespace brx
