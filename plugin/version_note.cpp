// The library's version, readable by a host from the loaded image (an ELF note, like the
// build id) without adding an export.
#include <cstdint>

#ifndef LUMORA_VERSION
#error "LUMORA_VERSION must be defined by the build"
#endif

namespace {

struct VersionNote {
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[8];
    char desc[32];
};

static_assert(sizeof(LUMORA_VERSION) <= 32, "version text too long for its note");

__attribute__((section(".note.lumora.version"), aligned(4),
               used)) constexpr VersionNote versionNote{7, 32, 1, "Lumora", LUMORA_VERSION};

}  // namespace
