// Temporary folder and unique temporary file names.
#pragma once

#include "brx/cstring.h"

namespace lumora {

// $TMPDIR when it names a folder, else "/tmp"; no trailing '/'.
brx::cstring GetTempDirectory();

// Creates a new empty file "<folder>/<prefix>XXXXXX" (unique, mode 0600) and answers its
// path, as the original platform's temporary-name call did; the caller removes it. An empty
// folder means GetTempDirectory(). Raises brx::ErrorX when the file cannot be made.
brx::cstring MakeTempFile(brx::strptr folder, brx::strptr prefix);

}  // namespace lumora
