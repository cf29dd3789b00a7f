// Entries of the desktop's thumbnail cache are outside input: any bytes through the entry
// reader, checked against the file the seeds name, with and without decoding the pixels.
#include <cstddef>
#include <cstdint>

#include "browser/thumbnail_entry.h"
#include "brx/resample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const lumora::EntryExpectation expect{"file:///fuzz/a.jpg", 1000, 5000, 96};
    auto read = lumora::ReadThumbnailEntry(data, size, expect);
    if (read.image && !read.image->empty())
        brx::ResampleSnap(*read.image, 9, 7);
    lumora::ReadThumbnailEntry(data, size, {"file:///fuzz/a.jpg", 1000, 5000, 0}, false);
    return 0;
}
