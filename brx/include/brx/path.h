// Path helpers. Paths use '/'; none of these touch the file system except the *Q tests and
// GetFullPath (which reads the current folder).
//
//   path            GetFilePath   StripFileName   GetFileNameExt/StripDirName   GetFileExt
//   "a/b/c.JPG"     "a/b/"        "a/b"           "c.JPG"                       ".JPG"
//   "/c"            "/"           "/"             "c"                           ""
//   "c.tar.gz"      ""            ""              "c.tar.gz"                    ".gz"
//   "a/b/"          "a/b/"        "a/b"           ""                            ""
#pragma once

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Extension of the name part with its dot ("a/b.JPG" -> ".JPG"); "" when the name part has
// no dot. The case is kept; callers lower-case it for comparisons.
BRX_API cstring GetFileExt(strptr path);
// The name part: everything after the last '/'.
BRX_API cstring GetFileNameExt(strptr path);
// The folder part with its trailing '/' ("a/b.jpg" -> "a/"); "" when there is no '/'.
BRX_API cstring GetFilePath(strptr path);
// In place: drops the name part and the '/' before it, keeping the root "/" as it is.
BRX_API cstring& StripFileName(cstring& path);
// In place: drops the folder part, leaving the name part.
BRX_API cstring& StripDirName(cstring& path);
// Joins with exactly one '/' between the parts. An empty dir gives file, an empty file gives
// dir; an absolute file ("/x") is returned as it is, so a stored absolute path survives a join.
BRX_API cstring DirFileJoin(strptr dir, strptr file);
// Absolute form of path relative to the current folder, with "." and ".." resolved and
// repeated '/' folded, without following symbolic links; the file need not exist.
// "" stays "".
BRX_API cstring GetFullPath(strptr path);

// Anything exists at path (file, folder, device; symbolic links followed).
BRX_API bool FileExistsQ(strptr path);
// A regular file exists at path.
BRX_API bool FileQ(strptr path);
// A folder exists at path.
BRX_API bool DirectoryQ(strptr path);

}  // namespace brx
