// Raw files as the camera SDK stand-ins read them from a folder, above the raw kit: the DCS Pro
// stand-in through a file stream and its image (thumbnail development), the PDC stand-in by
// name in a folder source (opening, then a sub-sampled development).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dcspro/api.h"
#include "pdc/api.h"

// Writes each input to one file in a folder, then has two camera interfaces read it back: DcsPro
// through a descriptor wrapped in a stream, Pdc by folder and file name. Both check the reported
// size before allocating pixels, and release what they opened in reverse order. The folder and the
// Pdc driver are set up once and shared by all runs in the process, while the file is overwritten
// each time.
extern "C" PdcStatus DCOpenDriver(const PdcDriverParams*, uint32_t);
extern "C" PdcStatus DCOpenSource(PdcSource*);
extern "C" PdcStatus DCCloseSource(PdcSource*);
extern "C" PdcStatus DCOpenImage(PdcSource*, int32_t, const char*, PdcImage*);
extern "C" PdcStatus DCSetSubSample(PdcImage*, uint32_t);
extern "C" PdcStatus DCGetImage(PdcImage*, const PdcBuffer*, PdcProgressProc);
extern "C" PdcStatus DCCloseImage(PdcImage*);

namespace {

// A private folder for the one file each run writes.
const std::string& Folder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/camera_raw_fuzz_XXXXXX";
        // mkdtemp replaces the XXXXXX in t itself, so t holds the folder's final name once it
        // succeeds.
        return std::string(mkdtemp(t.data()) ? t : "/tmp");
    }();
    return folder;
}

constexpr uint32_t kMaxSites = 4'000'000;  // the fuzzer's memory limit wants sane sizes

void DcsPro(const std::string& path) {
    KPDCSession session = nullptr;
    if (KPDCInitialize(1, &session) != kKpdcOk)
        return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    KPDCRef stream = nullptr;
    // The stream owns the descriptor only once this call succeeds, so the failure path closes it
    // by hand.
    if (KPDCAllocIORefFromFileHandleRef(session, fd, &stream) != kKpdcOk) {
        ::close(fd);
        return;
    }
    KPDCRef image = nullptr;
    if (KPDCAllocImage(stream, &image) == kKpdcOk) {
        uint16_t w = 0, h = 0;
        uint32_t size = sizeof w;
        KPDCGetAttributeValue(image, kKpdcAttrThumbWidth, &size, &w);
        // The size is passed by pointer and the first query may have changed it, so it is set
        // again.
        size = sizeof h;
        KPDCGetAttributeValue(image, kKpdcAttrThumbHeight, &size, &h);
        // The limit is 250,000 pixels, so 500 x 500 still passes. The product of two 16-bit sides
        // fits in 32 bits.
        if (w > 0 && h > 0 && uint32_t(w) * h <= kMaxSites / 16) {
            std::vector<uint16_t> pixels(size_t(w) * h * 3);
            KPDCRect rect{0, 0, w, h};
            // Three 16-bit samples make 6 bytes a pixel and 6 * w a row, which matches the w * h *
            // 3 elements allocated above.
            KPDCBufferDesc buffer{pixels.data(), 3, 16, 6, 6 * w, 0, 0};
            KPDCGetImageRectangle(image, kKpdcThumbnail, &rect, &buffer, nullptr, nullptr);
        }
        KPDCFreeRef(image);
    }
    KPDCFreeRef(stream);  // closes the descriptor
}

void Pdc(const std::string& folder, const char* name) {
    // The driver is opened on the first call only, and the result is kept for the whole process. A
    // driver that is already open counts as success.
    static const bool open = [] {
        PdcDriverParams params{1, 7, 0, 27};
        PdcStatus s = DCOpenDriver(&params, 1);
        return s == PDC_OK || s == PDC_ALREADY_DONE;
    }();
    if (!open)
        return;
    PdcSource source{};
    // source is zeroed and the copy stops one byte short, so the path stays terminated even when
    // it is cut.
    std::strncpy(source.folderPath, folder.c_str(), sizeof source.folderPath - 1);
    if (DCOpenSource(&source) != PDC_OK)
        return;
    PdcImage image{};
    if (DCOpenImage(&source, -1, name, &image) != PDC_OK) {
        DCCloseSource(&source);
        return;
    }
    // The size is read after the sub-sampling is set, and multiplied in 64 bits so that large
    // sides cannot wrap past the limit.
    if (DCSetSubSample(&image, 2) == PDC_OK && image.width * uint64_t(image.height) <= kMaxSites) {
        std::vector<uint8_t> pixels(image.imageBytes);
        PdcBuffer buffer{pixels.data(), uint32_t(pixels.size()), 0, 0};
        DCGetImage(&image, &buffer, nullptr);
    }
    DCCloseImage(&image);
    DCCloseSource(&source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder();
    const std::string path = folder + "/input.dcr";
    // O_TRUNC drops the previous input, so a shorter one keeps no old tail. O_NOFOLLOW makes the
    // open fail if the name is a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    // An empty input still goes to the readers as an empty file; a short write skips them.
    bool written = size == 0 || ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (written) {
        DcsPro(path);
        Pdc(folder, "input.dcr");
    }
    return 0;
}
