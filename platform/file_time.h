// File times: creation (birth) time where the file system records one.
#pragma once

#include <cstdint>
#include <optional>

#include "brx/cstring.h"

namespace lumora {

struct FileTime {
    int64_t seconds = 0;  // since 1970-01-01 UTC
    uint32_t nanoseconds = 0;
    bool birth = false;    // true: the creation time; false: the modification time
    bool folder = false;   // the path is a folder (symbolic links followed)
    bool regular = false;  // the path is a regular file (symbolic links followed)
};

// The creation time of the file at path through statx. Where the file system has no birth
// time (tmpfs on older kernels, NFS, ...), the modification time stands in, with
// birth = false. Empty when the file cannot be examined.
std::optional<FileTime> GetFileCreationTime(brx::strptr path);
// The modification time; empty when the file cannot be examined.
std::optional<FileTime> GetFileModificationTime(brx::strptr path);

}  // namespace lumora
