/*
 * Produces a small set of picture files in several formats from computed gradients, so no stored
 * images are needed. WriteSamplePictures creates the folder, builds the pictures one after another
 * and returns their names with the kind expected for each. The JPEG bytes come from the camera
 * JPEG writer, the BMP and TGA bytes are put together here, and the PNG goes through the image
 * library. The three chart files share the gradient in Pixel and the same size, so they can be
 * compared with each other.
 */
#include "tools/samples/sample_pictures.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "brx/image.h"
#include "brx/snap.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace lumora::samples {
namespace {

// Appends the low bytes of v, lowest first, as BMP and TGA headers need. Higher bytes are dropped,
// and bytes must not exceed 4, the width of v.
void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// Gradient pixel (x, y), top row first: red to the right, green downwards.
void Pixel(int x, int y, int w, int h, uint8_t rgb[3]) {
    // The divisor is at least 1, so a picture one pixel wide or high gets 0 there instead of a
    // division by zero.
    rgb[0] = uint8_t(x * 255 / std::max(1, w - 1));
    rgb[1] = uint8_t(y * 255 / std::max(1, h - 1));
    rgb[2] = 128;
}

void Save(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // One test after the write also catches a path that could not be opened, since the stream then
    // stays in its failed state.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string SampleBmp(int w, int h) {
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels need 15 bytes and take 16, while 120
    // pixels need 360 and take no padding.
    const int stride = (w * 3 + 3) & ~3;
    std::string s = "BM";
    // The pixels follow a 14-byte file header and a 40-byte info header, hence 54. A 120 x 80
    // picture makes 54 + 28800 = 28854 bytes.
    Put(s, uint32_t(54 + stride * h), 4);
    Put(s, 0, 4);
    Put(s, 54, 4);
    Put(s, 40, 4);
    Put(s, uint32_t(w), 4);
    Put(s, uint32_t(h), 4);  // positive: bottom row first
    Put(s, 1, 2);
    Put(s, 24, 2);
    Put(s, 0, 4);
    Put(s, uint32_t(stride * h), 4);
    for (int i = 0; i < 4; ++i) Put(s, 0, 4);
    for (int row = h - 1; row >= 0; --row) {
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3];
            Pixel(x, row, w, h, rgb);
            // BMP stores blue first, as does the TGA writer below.
            s += char(rgb[2]);
            s += char(rgb[1]);
            s += char(rgb[0]);
        }
        s.append(size_t(stride - w * 3), '\0');
    }
    return s;
}

std::string SampleTga(int w, int h) {
    std::string s(2, '\0');
    s += char(2);  // uncompressed true colour
    // These zeros complete the fixed 18-byte header: 2 + 1 + 9 + 4 + 1 + 1. The size fields have
    // 16 bits each, so neither side may exceed 65535.
    s.append(9, '\0');
    Put(s, uint32_t(w), 2);
    Put(s, uint32_t(h), 2);
    s += char(24);
    s += char(0x20);  // top row first
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3];
            Pixel(x, y, w, h, rgb);
            s += char(rgb[2]);
            s += char(rgb[1]);
            s += char(rgb[0]);
        }
    return s;
}

std::vector<SampleFile> WriteSamplePictures(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<SampleFile> files;

    CameraJpeg studio;
    studio.model = "DCS620x";
    studio.serial = 620123;
    studio.width = 320;
    studio.height = 240;
    // Thumbnails are uncompressed inside a segment of at most 65535 bytes. 160 x 120 x 3 is 57600
    // bytes, and the segment comes to 58748 with its directories and note; the portrait's 120 x
    // 160 takes the same room.
    studio.thumbWidth = 160;
    studio.thumbHeight = 120;
    Save(folder / "studio_0001.JPG", studio.Bytes());
    files.push_back({"studio_0001.JPG", "camera JPEG"});

    // The copy keeps whatever is not set again below. Its jpegWidth and jpegHeight stay 0, so the
    // image behind the block follows the new width and height.
    CameraJpeg portrait = studio;
    portrait.model = "DCS760";
    portrait.serial = 760042;
    portrait.width = 240;
    portrait.height = 320;
    portrait.thumbWidth = 120;
    portrait.thumbHeight = 160;
    portrait.date = 0x00031502;  // 15 March 2002
    portrait.time = 0x00100459;
    portrait.bigEndian = true;
    Save(folder / "studio_0002.jpg", portrait.Bytes());
    files.push_back({"studio_0002.jpg", "camera JPEG"});

    Save(folder / "landscape.jpg", PlainJpeg(300, 200));
    files.push_back({"landscape.jpg", "plain JPEG"});
    Save(folder / "tall.jpeg", PlainJpeg(200, 300));
    files.push_back({"tall.jpeg", "plain JPEG"});

    brx::Snap snap(120, 80, 3);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) Pixel(x, y, 120, 80, snap.row(y) + x * 3);
    brx::write_png_snap((folder / "chart.png").string().c_str(), snap);
    files.push_back({"chart.png", "generic"});
    Save(folder / "chart.bmp", SampleBmp(120, 80));
    files.push_back({"chart.bmp", "generic"});
    Save(folder / "chart.tga", SampleTga(120, 80));
    files.push_back({"chart.tga", "generic"});
    return files;
}

}  // namespace lumora::samples
