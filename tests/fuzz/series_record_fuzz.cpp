// Reads a series record from arbitrary bytes. A record that reads must keep every stop inside
// the series and every file inside the folder, and must write out and read back as the same
// record; anything else is refused with a reason, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

#include "tools/series/series_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using lumora::series::SeriesRecord;
    SeriesRecord r;
    try {
        r = SeriesRecord::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error& e) {
        if (!*e.what())
            std::abort();  // refused without a reason
        return 0;
    }
    if (r.stops < 1)
        std::abort();
    for (const auto& s : r.pictures)
        if (s.stop < 0 || s.stop >= r.stops || s.file.find('/') != std::string::npos)
            std::abort();
    // Round trip through the file the series writes.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("series_record_fuzz_" + std::to_string(::getpid()) + ".json");
    r.Save(path);
    SeriesRecord back = SeriesRecord::Load(path);
    if (back.stops != r.stops || back.pictures.size() != r.pictures.size() ||
        back.camera != r.camera || back.FirstMissingStop() != r.FirstMissingStop())
        std::abort();
    return 0;
}
