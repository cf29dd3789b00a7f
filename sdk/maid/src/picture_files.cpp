// The files a simulated camera stores: JPEG, RGB TIFF, and NEF, which is TIFF-based as the
// camera's is: the first directory holds the developed RGB picture, a sub-directory the
// 16-bit sensor data in a red-green-green-blue mosaic.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "brx/jpeg.h"
#include "brx/snap.h"
#include "sim_world.h"

namespace maidsim {

namespace {

// A picture whose orientation and colours show at a glance: red grows to the right, green
// downwards, a white block marks the top-left corner and a blue bar the bottom edge.
brx::Snap Pattern(int width, int height, uint32_t seed) {
    brx::Snap snap(width, height, 3);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = snap.row(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + 3 * x;
            p[0] = uint8_t(width > 1 ? x * 255 / (width - 1) : 0);
            p[1] = uint8_t(height > 1 ? y * 255 / (height - 1) : 0);
            p[2] = uint8_t((seed * 37) % 128);
            if (x < width / 5 && y < height / 5)
                p[0] = p[1] = p[2] = 255;
            if (y >= height - std::max(1, height / 10))
                p[0] = p[1] = 0, p[2] = 255;
        }
    }
    return snap;
}

// libtiff writes through these into a growing string.
struct MemoryFile {
    std::string bytes;
    toff_t at = 0;
};
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    tmsize_t n = std::min<tmsize_t>(size, tmsize_t(f->bytes.size()) - tmsize_t(f->at));
    if (n <= 0)
        return 0;
    std::memcpy(buf, f->bytes.data() + f->at, size_t(n));
    f->at += toff_t(n);
    return n;
}
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->bytes.size() < f->at + size_t(size))
        f->bytes.resize(f->at + size_t(size));
    std::memcpy(f->bytes.data() + f->at, buf, size_t(size));
    f->at += toff_t(size);
    return size;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_CUR)
        off += f->at;
    else if (whence == SEEK_END)
        off += f->bytes.size();
    f->at = off;
    return off;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

void WriteRgbDirectory(TIFF* tif, const brx::Snap& snap, bool nef) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(snap.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(snap.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(snap.height()));
    TIFFSetField(tif, TIFFTAG_MAKE, "NIKON CORPORATION");
    TIFFSetField(tif, TIFFTAG_MODEL, "NIKON D1X");
    if (nef) {
        uint64_t subIfd = 0;  // filled in by libtiff when the sub-directory is written
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
    }
    for (int y = 0; y < snap.height(); ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(snap.row(y)), uint32_t(y), 0);
    TIFFWriteDirectory(tif);
}

void WriteCfaDirectory(TIFF* tif, const brx::Snap& snap) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(snap.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(snap.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(snap.height()));
    std::vector<uint16_t> row(size_t(snap.width()));
    for (int y = 0; y < snap.height(); ++y) {
        const uint8_t* in = snap.row(y);
        for (int x = 0; x < snap.width(); ++x) {
            // Red-green / green-blue: the sample of the filter colour at this site, 12 bits.
            int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            row[size_t(x)] = uint16_t(in[3 * x + channel] * 16);
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFWriteDirectory(tif);
}

std::string MakeTiff(const brx::Snap& snap, bool nef) {
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("picture", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                               SizeProc, MapProc, UnmapProc);
    if (!tif)
        return {};
    WriteRgbDirectory(tif, snap, nef);
    if (nef)
        WriteCfaDirectory(tif, snap);
    TIFFClose(tif);
    return file.bytes;
}

}  // namespace

std::string MakePictureFile(uint32_t fileType, int width, int height, uint32_t seed) {
    brx::Snap snap = Pattern(std::max(width, 2), std::max(height, 2), seed);
    switch (fileType) {
        case kMaidFileTiff:
            return MakeTiff(snap, false);
        case kMaidFileNef:
            return MakeTiff(snap, true);
        case kMaidFileJpeg:
            return brx::write_jpeg_memory(snap, 95);
        default:
            // Some other kind of file: bytes that no image reader takes.
            return std::string("MAIDSIM-DATA\n") + std::to_string(seed);
    }
}

}  // namespace maidsim
