// The lumora command-line host: loads libLumora.so as a real host does (dlopen,
// AllocGlobalData, StaticIObjectFactory) and reaches it through interfaces only.
//
// Subcommands and demo steps register themselves from their own source files. A command
// declares what it accepts as a cli::Spec (tools/lumora/cli/options.h) and receives the parse;
// the host gives it -h/--help, usage errors (exit 2) and the man page from that one Spec:
//
//   int RunInfo(Library& lib, const cli::Parsed& args);   // args.operands(), args.json()
//   const Command info{{.name = "info",
//                       .operands = "FILE...",
//                       .summary = "kind, size, camera and date of picture files",
//                       .description = "Paragraphs for --help and lumora(1).",
//                       .options = {cli::kJsonOption, {"page", 'p', "N", "rows per page"}},
//                       .minOperands = 1},
//                      RunInfo};
//   const DemoStep pictures{20, "Pictures", RunPicturesDemo};
//
// A run function throws cli::UsageError for what the Spec cannot check (an unknown action):
// the host reports it like a parse error, with exit 2. Results go to stdout, the rest to
// stderr through cli::Error; with args.json() stdout carries only cli::Json. A long command
// polls cli::Interrupted() inside a cli::InterruptScope (tools/lumora/cli/interrupt.h),
// stops what it runs and calls cli::EndBySignal.
//
// The older form Command{name, usage, summary, Run(Library&, const Args&)} still works: the
// host answers -h/--help from its usage and summary and hands it the arguments as given. To
// move such a command onto the option layer, turn its usage into a Spec and read its options
// from the Parsed instead of walking Args. The library is loaded when a command first uses
// it, so help and usage errors never need it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include <lumora/frame/com.h>
#include "tools/lumora/cli/json.h"
#include "tools/lumora/cli/options.h"

namespace lumora::host {

// The loaded plug-in library.
class Library {
  public:
    // On first use, loads libLumora.so from LUMORA_LIBRARY_PATH, else the host's own lib
    // folder, else the system's, and counts in with AllocGlobalData. That first use throws
    // std::runtime_error with dlerror's text and the folders searched when it fails.
    Library();
    ~Library();  // FreeGlobalData, then unload (when loaded)
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    IObjectFactory* factory() const {
        Load();
        return factory_;
    }
    // CreateInstance for iid; throws std::runtime_error naming the result on failure.
    template <class I>
    I* Create() const {
        void* p = nullptr;
        HRESULT hr = factory()->CreateInstance(I::IID, &p);
        CheckCreate(hr, p, typeid(I).name());
        return static_cast<I*>(p);
    }
    void* Static(const GUID& iid) const { return factory()->GetStaticObject(iid); }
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
    void Load() const;
    mutable void* handle_ = nullptr;
    mutable IObjectFactory* factory_ = nullptr;
    mutable std::filesystem::path path_;
};

using Args = std::vector<std::string>;

struct Command {
    Command(cli::Spec spec, int (*run)(Library& lib, const cli::Parsed& args));
    // The older form: the arguments as given (see above).
    Command(const char* name, const char* usage, const char* summary,
            int (*run)(Library& lib, const Args& args), const char* description = nullptr);
    cli::Spec spec;
    int (*runParsed)(Library& lib, const cli::Parsed& args) = nullptr;
    int (*run)(Library& lib, const Args& args) = nullptr;
    const char* name;
    const char* usage;
    const char* summary;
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

// The folders a library loaded by file name (a vendor library, a plug-in) is searched in, in
// order, as the plug-in's loader searches them: LUMORA_LIBRARY_PATH alone when it is set,
// else the folder of libLumora.so and then the system's library path.
std::string LibrarySearchText(const Library& lib);

}  // namespace lumora::host
