/*
 * Collects the values into one EXIF set, lets Exiv2 write it into an in-memory copy of the JPEG
 * and returns the bytes of that copy. The prefix of a value chooses the C++ type handed over, and
 * with it the type of the tag.
 */
#include "support/exiv2_jpeg.h"

#include <exiv2/exiv2.hpp>
#include <stdexcept>

namespace lumora::test {

std::string WithExiv2Tags(const std::string& jpeg, const ExifValues& values) {
    Exiv2::ExifData data;
    for (const auto& [key, value] : values) {
        if (value.rfind("#", 0) == 0) {
            data[key] = uint32_t(std::stoul(value.substr(1)));
        } else if (value.rfind("short:", 0) == 0) {
            // The cast keeps the low 16 bits, so N should not exceed 65535.
            data[key] = uint16_t(std::stoul(value.substr(6)));
        } else if (value.rfind("bytes:", 0) == 0) {
            const std::string text = value.substr(6);
            Exiv2::DataValue bytes(reinterpret_cast<const Exiv2::byte*>(text.data()),
                                   long(text.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
            data.add(Exiv2::ExifKey(key), &bytes);
        } else {
            data[key] = value;
        }
    }
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                           long(jpeg.size()));
    if (!image.get())
        throw std::runtime_error("Exiv2 fixture: not an image");
    image->readMetadata();
    // Reading first keeps the image's other metadata through the write; its EXIF data is replaced
    // as a whole, not merged.
    image->setExifData(data);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Writing moves the position, so rewind before reading everything back.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(long(io.size()));
    return std::string(reinterpret_cast<const char*>(buffer.pData_), size_t(buffer.size_));
}

}  // namespace lumora::test
