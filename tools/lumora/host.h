// The lumora command-line host: loads libLumora.so as a real host does (dlopen,
// AllocGlobalData, StaticIObjectFactory) and reaches it through interfaces only.
//
// Subcommands and demo steps register themselves from their own source files:
//
//   static lumora::host::Command info{"info", "FILE...", "print what a picture reports", RunInfo};
//   static lumora::host::DemoStep pictures{20, "Pictures", RunPicturesDemo};
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "frame/com.h"

namespace lumora::host {

// The loaded plug-in library.
class Library {
  public:
    // Loads libLumora.so from the host's own lib folder (or LUMORA_LIBRARY_PATH) and counts
    // in with AllocGlobalData. Throws std::runtime_error with dlerror's text on failure.
    Library();
    ~Library();  // FreeGlobalData, then unload
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    IObjectFactory* factory() const { return factory_; }
    // CreateInstance for iid; throws std::runtime_error naming the result on failure.
    template <class I>
    I* Create() const {
        void* p = nullptr;
        HRESULT hr = factory_->CreateInstance(I::IID, &p);
        CheckCreate(hr, p, typeid(I).name());
        return static_cast<I*>(p);
    }
    void* Static(const GUID& iid) const { return factory_->GetStaticObject(iid); }
    void* Symbol(const char* name) const;
    // The path the library was looked up by (see LoadedFile for the file actually mapped).
    const std::filesystem::path& path() const { return path_; }
    // The full path of the loaded file, as the dynamic loader has it.
    std::filesystem::path LoadedFile() const;
    // The library's version ("0.1.0"), read from the version note of the loaded image;
    // empty when the image carries none.
    std::string Version() const;

  private:
    static void CheckCreate(HRESULT hr, void* p, const char* what);
    void* handle_ = nullptr;
    IObjectFactory* factory_ = nullptr;
    std::filesystem::path path_;
};

using Args = std::vector<std::string>;

struct Command {
    Command(const char* name, const char* usage, const char* summary,
            int (*run)(Library& lib, const Args& args));
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(Library& lib, const Args& args);
};

// One part of "lumora demo DIR": steps run in ascending order, each in the shared work folder.
struct DemoStep {
    DemoStep(int order, const char* title,
             int (*run)(Library& lib, const std::filesystem::path& work));
    int order;
    const char* title;
    int (*run)(Library& lib, const std::filesystem::path& work);
};

const std::vector<const Command*>& Commands();
const std::vector<const DemoStep*>& DemoSteps();

// The three entry points every library of the family exports.
inline constexpr const char* kEntryPoints[] = {"AllocGlobalData", "FreeGlobalData",
                                               "StaticIObjectFactory"};

// "0x80000008" style text of a result code.
std::string ResultText(HRESULT hr);

}  // namespace lumora::host
