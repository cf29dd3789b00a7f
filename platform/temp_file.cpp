/*
 * Chooses the folder for temporary files and creates uniquely named empty files there, handing
 * back just the path, since the descriptor is closed at once.
 */
#include "platform/temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "brx/error.h"
#include "brx/path.h"

namespace lumora {

brx::cstring GetTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    brx::cstring dir(env && *env ? env : "/tmp");
    if (!brx::DirectoryQ(dir))
        dir.Set("/tmp");
    while (dir.length() > 1 && dir.str().back() == '/') dir.str().pop_back();
    return dir;
}

brx::cstring MakeTempFile(brx::strptr folder, brx::strptr prefix) {
    // A slash would move the file into a different folder than the one asked for.
    if (prefix.view().find('/') != std::string_view::npos)
        brx::ThrowError("Temporary file prefix must not contain '/'");
    brx::cstring dir = folder.len ? brx::cstring(folder.view()) : GetTempDirectory();
    std::string name = brx::DirFileJoin(dir, prefix).str() + "XXXXXX";
    // mkstemp replaces the six X's inside name's own buffer, so name then holds the real path.
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        brx::cstring msg;
        msg.Format("Can't create a temporary file in '%s': %s", dir.c_str(), brx::errstr().c_str());
        brx::ThrowError(msg);
    }
    ::close(fd);
    return brx::cstring(name);
}

}  // namespace lumora
