// The DCS315 format: found through the library's registry, and the temporary files of
// pictures made from memory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "brx/error.h"
#include "brx/log.h"
#include "drivers/dcs315/dcs315_picture.h"
#include "frame/boundary.h"
#include "frame/log_categories.h"
#include "hardware/hardware_globals.h"
#include "pictures/text_out.h"
#include "platform/temp_file.h"

namespace lumora::dcs315 {
namespace {

constexpr const char* kDriverName = "Kodak DCS315 Camera";
constexpr size_t kMaxTempFolder = 260;

// The registry is not made for several threads, and browser scans make formats on theirs.
std::mutex& LookupMutex() {
    static std::mutex m;
    return m;
}

// Creates a new temporary file for writing: exclusively, never through a link, readable by
// the user alone, under an unpredictable name, so that names planted in the shared temporary
// folder can neither be written through nor block the open. Answers its descriptor and name,
// or -1.
int CreateTempFile(brx::cstring& name) {
    brx::cstring folder = GetTempDirectory();
    if (folder.length() > kMaxTempFolder)
        return -1;
    std::string path = std::string(folder.view()) + "/dcs315_temp_XXXXXX_.tif";
    int fd = ::mkostemps(path.data(), int(std::strlen("_.tif")), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    name.Set(path.c_str());
    return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

Dcs315Format::Dcs315Format(std::shared_ptr<ThumbnailStore> store) : store_(std::move(store)) {
    std::lock_guard lock(LookupMutex());
    ICameraDriver* driver = TheCameraRegistry().AsDriverRegistry()->GetDriver(kDriverName);
    if (driver)
        driver->QueryInterface(IDcs315Sdk::IID, sdk_.OutVoid());
    available_ = sdk_.get() != nullptr;
}

Dcs315Format::~Dcs315Format() {
    // The driver's reference goes beside no lookup, as it came.
    std::lock_guard lock(LookupMutex());
    sdk_ = nullptr;
}

HRESULT Dcs315Format::GetExtension(IStringSink* sink) {
    return SetText(sink, ".tif");
}

HRESULT Dcs315Format::Finish(ComPtr<Dcs315Picture> picture, IPicture** out) {
    if (!picture->Load(load::kCameraJpegOpen) || !(picture->loadFlags() & load::kDate))
        return E_UNEXPECTED;
    *out = picture.Detach();
    return S_OK;
}

HRESULT Dcs315Format::OpenFile(const char* path, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!path)
        return E_POINTER;
    return Guard("Dcs315Format::OpenFile: ", [&]() -> HRESULT {
        auto picture = ComPtr<Dcs315Picture>::Adopt(MakeObject<Dcs315Picture>(this));
        if (!picture->Init(path))
            return E_UNEXPECTED;
        return Finish(std::move(picture), out);
    });
}

HRESULT Dcs315Format::OpenMemory(const void* bytes, uint32_t size, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!bytes && size > 0)
        return E_POINTER;
    return Guard("Dcs315Format::OpenMemory: ", [&]() -> HRESULT {
        brx::cstring name;
        int fd = CreateTempFile(name);
        if (fd < 0)
            return E_UNEXPECTED;
        bool written = WriteAll(fd, static_cast<const uint8_t*>(bytes), size);
        if (::close(fd) != 0 || !written) {
            ::unlink(name.c_str());  // nothing may stay behind a failed open
            return E_UNEXPECTED;
        }
        auto picture = ComPtr<Dcs315Picture>::Adopt(MakeObject<Dcs315Picture>(this));
        if (!picture->Init(name.c_str())) {
            ::unlink(name.c_str());
            return E_UNEXPECTED;
        }
        // From here the file goes with the picture, also when the load below fails.
        picture->DeleteOnClose();
        return Finish(std::move(picture), out);
    });
}

IPictureFormat* NewDcs315TiffFormat() {
    return NewDcs315TiffFormat(nullptr);
}

IPictureFormat* NewDcs315TiffFormat(std::shared_ptr<ThumbnailStore> store) {
    try {
        auto format = ComPtr<Dcs315Format>::Adopt(MakeObject<Dcs315Format>(std::move(store)));
        if (format->available())
            return format.Detach();
    } catch (const brx::ErrorX& e) {
        // No format: the picture kinds fall back to the generic one, as with no driver.
        LogBoundaryError("NewDcs315TiffFormat: ", e.message().view());
    }
    return nullptr;
}

}  // namespace lumora::dcs315
