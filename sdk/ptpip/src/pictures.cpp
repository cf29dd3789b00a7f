/*
 * Turns the description of one shot into the bytes of a JPEG or a DNG. Both start from the same
 * drawn scene, so the two files of a capture show the same picture. The JPEG is encoded in memory
 * and then given its EXIF data, while the DNG takes a detour through a temporary folder. Nothing
 * is kept between calls, and failures leave as exceptions.
 */
#include "pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <stdexcept>

#include "brx/jpeg.h"
#include "brx/snap.h"
#include "rawkit/rawkit.h"

namespace ptpip {

namespace {

// The test card with the capture number as a row of black and white squares along the top
// edge, lowest bit first.
std::vector<uint8_t> Scene(const Shot& shot) {
    std::vector<uint8_t> rgb = rawkit::TestCard(shot.width, shot.height);
    // A square is a fortieth of the width, so 320 pixels give squares of 8 and the 16 bits take up
    // 128. Below 80 pixels the size stays at 2, and the loop stops before a square would cross the
    // right edge.
    int cell = std::max(2, shot.width / 40);
    for (int bit = 0; bit < 16 && (bit + 1) * cell <= shot.width; ++bit) {
        // Number 5 is binary 101 and shows white, black, white, then black squares. Only the low
        // 16 bits are drawn.
        uint8_t v = (shot.number >> bit) & 1 ? 255 : 0;
        for (int y = 0; y < cell && y < shot.height; ++y)
            for (int x = bit * cell; x < (bit + 1) * cell; ++x) {
                uint8_t* p = &rgb[(size_t(y) * shot.width + x) * 3];
                p[0] = p[1] = p[2] = v;
            }
    }
    return rgb;
}

std::string Decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::vector<uint8_t> MakeJpeg(const Shot& shot) {
    std::vector<uint8_t> rgb = Scene(shot);
    brx::Snap snap(shot.width, shot.height, 3);
    // Copied row by row through snap.row, so nothing is assumed about how the snap lays out its
    // rows.
    for (int y = 0; y < shot.height; ++y)
        std::copy_n(&rgb[size_t(y) * shot.width * 3], size_t(shot.width) * 3, snap.row(y));
    std::string jpeg = brx::write_jpeg_memory(snap, 90);

    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                           long(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    std::string when = rawkit::LocalTimeText(shot.time);
    exif["Exif.Image.Make"] = shot.make;
    exif["Exif.Image.Model"] = shot.model;
    exif["Exif.Image.DateTime"] = when;
    exif["Exif.Photo.DateTimeOriginal"] = when;
    exif["Exif.Photo.BodySerialNumber"] = shot.serial;
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(shot.iso);
    // Written as one over a whole number: 0.0166 s gives 60.2, rounded to 1/60. The lower bound of
    // 1 keeps a long exposure from producing a zero denominator.
    exif["Exif.Photo.ExposureTime"] =
        Exiv2::URational(1, std::max(1, int(1.0 / shot.exposureSeconds + 0.5)));
    // Tenths of a stop number, rounded: 5.6 becomes 56/10.
    exif["Exif.Photo.FNumber"] = Exiv2::URational(int(shot.fNumber * 10 + 0.5), 10);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(shot.width);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(shot.height);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The finished file is in the image's own io, not in `jpeg`. Reading starts at the current
    // position, so rewind first.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf all = io.read(long(io.size()));
    return std::vector<uint8_t>(all.pData_, all.pData_ + all.size_);
}

std::vector<uint8_t> MakeDng(const Shot& shot) {
    std::vector<uint8_t> rgb = Scene(shot);
    rawkit::DngSpec spec;
    spec.make = shot.make;
    spec.model = shot.model;
    spec.dateTime = rawkit::LocalTimeText(shot.time);
    spec.balance = {2.0, 1.0, 1.5};  // daylight as the sensor sees it
    spec.values = {{"serial", shot.serial},
                   {"exposure", Decimal(shot.exposureSeconds)},
                   {"aperture", Decimal(shot.fNumber)},
                   {"iso", std::to_string(shot.iso)},
                   {"focal", "50"}};

    // The kit writes files: write into a private folder and read the file back.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ptpip_sim_XXXXXX";
    // mkdtemp replaces the X's in place, which is why it needs the writable buffer; `folder` then
    // holds the real name, open to this user only.
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("cannot make a folder for the raw file in " + folder);
    std::string path = folder + "/shot.dng";
    std::vector<uint8_t> bytes;
    // Errors are noted here instead of thrown at once, so that the file and folder are removed on
    // either path before the exception is raised.
    std::string failure;
    try {
        rawkit::RgbView view{rgb.data(), shot.width, shot.height, shot.width * 3};
        rawkit::WriteDng(path, view, spec);
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            failure = "cannot read back " + path;
        } else {
            bytes.resize(size_t(st.st_size));
            // A single read must deliver the whole file; fewer bytes count as a failure, so a
            // truncated raw is never returned.
            if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
                failure = "short read of " + path;
        }
        if (fd >= 0)
            ::close(fd);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    if (!failure.empty())
        throw std::runtime_error(failure);
    return bytes;
}

}  // namespace ptpip
