// Files opened by a path that came from outside (a setting, a shared folder): only a regular
// file is taken, a FIFO or a device never blocks the caller, and a whole-file read is bounded,
// so that a path leading to a pipe or to /dev/zero gives an error instead of a hang or a
// runaway allocation.
#pragma once

#include <cstddef>
#include <string>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, optionally O_CREAT / O_EXCL with mode)
// and O_NONBLOCK | O_CLOEXEC | O_NOCTTY. Answers the descriptor, switched back to blocking
// mode, when it is a regular file; otherwise -1 with errno set: open's own (ENOENT for a
// missing file, EACCES, ...), or EINVAL for something that is not a regular file.
BRX_API int OpenRegularFile(strptr path, int flags, unsigned mode = 0666);

// The reason for an errno of OpenRegularFile, for messages ("not a regular file" for EINVAL).
BRX_API cstring RegularFileError(int err);

// Reads the open file from where it stands to its end into bytes. A file longer than
// maxBytes is refused as soon as the read passes maxBytes (whatever its size claims: a file
// may grow while it is read). Answers false with the reason on a failure.
BRX_API bool ReadBounded(int fd, size_t maxBytes, std::string& bytes, cstring& reason);

}  // namespace brx
