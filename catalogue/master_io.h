// The master file on disk: the file behind a link, reading it whole, replacing it.
#pragma once

#include <cstddef>
#include <string>

#include "brx/cstring.h"

namespace lumora {

// More than any camera list needs (a few hundred bytes a camera); a bigger "list" is refused
// before it can exhaust memory.
inline constexpr size_t kMaxMasterFileBytes = size_t(16) << 20;

// The file that the master path stands for: the path itself, or the file that a symbolic link
// there points to, so that the link (a share pointing at the real list) stays. A link that
// leads nowhere raises: replacing it by a local file would quietly cut this machine off the
// shared list.
brx::cstring ResolveMasterFile(const brx::cstring& path);

// Reads the master file at path (resolved) whole into bytes; false when there is none. A
// FIFO, a device or a folder there, a file that cannot be read and a file larger than
// kMaxMasterFileBytes raise, without blocking.
bool ReadMasterFile(const brx::cstring& path, std::string& bytes);

// Replaces the file at path (resolved) with bytes in one step: a temporary file beside it
// takes the old file's mode, group and, where permitted, owner, is flushed to disk and renamed
// over it; other machines see the old file or the whole new one. Where the folder allows no
// new file, or the group cannot be kept, a writable file is rewritten in place instead (not
// atomic; logged), and put back as it was when that fails. Raises brx::ErrorX on failure,
// leaving the old file.
void ReplaceMasterFile(const brx::cstring& path, const std::string& bytes);

// Removes the temporary files that replacing path leaves behind when the writer is killed.
// Only under the master file's lock, when no writer can be using one.
void RemoveStaleTemporaries(const brx::cstring& path);

}  // namespace lumora
