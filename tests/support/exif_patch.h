// Damages one field of an otherwise sound EXIF block, so that a reader's handling of exactly
// that field can be tested: the fixtures' own writers make the sound files. The JPEG must
// hold an EXIF APP1 block; a directory or tag that is not there raises std::runtime_error.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::test {

enum class ExifDirectory { Ifd0, Exif, Interop };

// Rewrites the type, count and value field of the entry for `tag` in `dir`.
void PatchExifEntry(std::string& jpeg, ExifDirectory dir, uint16_t tag, uint16_t type,
                    uint32_t count, uint32_t value);
// Rewrites the offset of the directory that follows `dir`.
void PatchNextDirectory(std::string& jpeg, ExifDirectory dir, uint32_t next);

}  // namespace lumora::test
