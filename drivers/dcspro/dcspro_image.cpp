// SDK streams and images: opening, development (production through the colour transforms, or
// linear) and white-balance sampling.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "brx/error.h"
#include "brx/regular_file.h"
#include "drivers/dcspro/dcspro_log.h"
#include "drivers/dcspro/dcspro_sdk.h"
#include "pictures/settings.h"

namespace lumora::dcspro {
namespace {

void RaiseWithNumber(const char* text, int32_t number) {
    brx::cstring message(text);
    message << int(number);
    brx::ThrowError(message.view());
}

// The white-balance setting's value, when it has one.
bool ValueOf(IWhiteBalanceSetting* setting, uint32_t* value) {
    // A null setting and a failed GetValue both count as no value.
    return setting && SUCCEEDED(ChoicesOf(setting)->GetValue(value));
}

// The profile that compensates the light of a white balance, for the camera model.
brx::cstring CompensationName(uint32_t whiteBalance, const brx::cstring& model) {
    const char* name;
    switch (whiteBalance) {
        case white_balance::kDayLight:
            name = "%C%DayComp.pf";
            break;
        case white_balance::kTungsten:
            name = "%C%TungComp.pf";
            break;
        case white_balance::kFluorescent:
            name = "%C%FluorComp.pf";
            break;
        case white_balance::kFlash:
            name = "%C%FlashComp.pf";
            break;
        default:
            Log("Unsupported WB");
            name = "%C%FlashComp.pf";
            break;
    }
    return brx::cstring(name).Replaced("%C%", model.view());
}

// Custom multipliers apply only when each lies in 0..1, as sampling gives them; the
// setting's unset value (-1) and anything else outside keep the as-shot balance, as the
// DCS315 kind does.
bool CustomBalanceSet(float r, float g, float b) {
    auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
    return unit(r) && unit(g) && unit(b);
}

// A custom multiplier (0..1) as the SDK's 16-bit value, truncated.
uint16_t Scaled(float v) {
    return uint16_t(v * 65535.0f);
}

// Bytes for the 16-bit picture in either orientation: the larger of the size as given and the size
// with width and height exchanged, because GetImageRectangle may change both. Callers halve it for
// a count of uint16_t and add one to cover an odd byte count.
size_t Buffer16Size(int width, int height) {
    return std::max(size_t(Rows16(height)) * width, size_t(Rows16(width)) * height);
}

// The 16-bit rectangle buffer, left unwritten: the SDK fills it only after its own development
// has let go of the raw data, so its pages (144 MB at 24 MP) are not yet resident while that
// development peaks.
std::unique_ptr<uint16_t[]> NewBuffer16(int width, int height) {
    return std::unique_ptr<uint16_t[]>(new uint16_t[Buffer16Size(width, height) / 2 + 1]);
}

// Loading a compensation profile and building its chain (the profiles sampled on a fine grid)
// took about 50 ms on one core, after the SDK's development, on every first development in a
// process. While the SDK develops, a helper thread does both, under the colour lock, by
// running one pixel through the chain: the library keeps what it built, so the picture's own
// evaluation then starts at once. Nothing fails here: the development makes the chain again
// and reports what went wrong. The destructor waits for the helper.
class ChainWarmer {
  public:
    ChainWarmer(DcsProSdk* sdk, const brx::cstring* name) {
        if (!name)
            return;
        try {
            helper_ = std::thread([sdk, name = *name] { Warm(sdk, name); });
        } catch (const std::exception&) {
            // no thread (or no memory for the name): the development builds the chain itself
        }
    }
    ~ChainWarmer() {
        if (helper_.joinable())
            helper_.join();
    }
    ChainWarmer(const ChainWarmer&) = delete;
    ChainWarmer& operator=(const ChainWarmer&) = delete;

  private:
    static void Warm(DcsProSdk* sdk, const brx::cstring& name) {
        try {
            std::lock_guard<std::mutex> hold(sdk->colourLock());
            if (sdk->HasCompensation(name))
                return;  // loaded by an earlier development, whose evaluation built the chain
            ColorTransform& compensation = sdk->Compensation(name);
            ColorTransform chain;
            if (!chain.Combine(sdk->colorLibrary(), compensation, sdk->look(), sdk->rgb()))
                return;
            uint16_t in[4] = {};
            uint8_t pixel[4] = {};
            // The layouts of the development's own evaluation (the library builds per format).
            SpPixelLayout source{in, 1, 1, 16, Rows16(1), 1, 1};
            SpPixelLayout destination{pixel, 1, 1, 8, Rows8(1), 1, 1};
            chain.Evaluate(source, destination);
        } catch (...) {  // nothing may leave a thread
        }
    }

    std::thread helper_;
};

}  // namespace

DcIo::~DcIo() {
    Reset();  // the stream owns the descriptor once it was made
    if (fd_ >= 0)
        close(fd_);
}

void DcIo::OpenFromFile(const char* path) {
    Reset();
    if (!sdk() || !sdk()->usable())
        brx::ThrowError("SDK not initialized");
    // Only a regular file: a FIFO under a picture's name would block the open for good.
    int fd = path ? brx::OpenRegularFile(path, O_RDONLY) : -1;
    if (fd < 0 && errno == EINVAL)
        brx::ThrowError(brx::cstring(path) << ": " << brx::RegularFileError(EINVAL));
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        if (fd >= 0)
            close(fd);
        brx::ThrowError("Empty file");
    }
    int32_t r = sdk()->kpdc().AllocIORefFromFileHandleRef(sdk()->session(), fd, Fill());
    if (!Filled(r)) {
        close(fd);
        RaiseWithNumber("Can't create IO object. Error: ", r);
    }
}

void DcIo::OpenFromItem(const SdkRef& item) {
    Reset();
    if (!item.usable())
        brx::ThrowError("Bad Camera file");
    int32_t r = sdk()->kpdc().AllocIORef(item.handle(), Fill());
    if (!Filled(r))
        RaiseWithNumber("DCIO: Init(DirItem) failed: ", r);
}

void DcIo::Read(void* buffer, uint32_t count) {
    if (!usable())
        brx::ThrowError("IO Object not initialized");
    if (int32_t r = sdk()->kpdc().Read(handle(), count, buffer); r != 0)
        RaiseWithNumber("DCIO: Read failed: ", r);
}

int32_t DcIo::GetPosition() {
    if (!usable())
        brx::ThrowError("IO Object not initialized");
    int32_t position = 0;
    if (sdk()->kpdc().GetPosition(handle(), &position) != 0)
        brx::ThrowError("DCIO: GetPosition failed");
    return position;
}

void DcIo::SetPosition(int32_t position) {
    if (!usable())
        brx::ThrowError("IO Object not initialized");
    if (sdk()->kpdc().SetPosition(handle(), position) != 0)
        brx::ThrowError("DCIO: SetPosition failed");
}

void OpenImage(DcIo* stream, DcsProImage& image) {
    if (!stream || !stream->usable())
        brx::ThrowError("Uninitialized IO Ref");
    // The answer of Filled is dropped, so a refusal by the SDK raises nothing here;
    // GetImageRectangle and SampleBalance test usable() themselves.
    image.Filled(image.sdk()->kpdc().AllocImage(stream->handle(), image.Fill()));
}

void DcsProImage::GetImageRectangle(uint16_t* buffer16, int* width, int* height, int mode,
                                    IWhiteBalanceSetting* whiteBalance) {
    if (!usable())
        brx::ThrowError("Image not initialized");
    if (std::min(*width, *height) <= 0)
        brx::ThrowError("Invalid size");
    uint32_t value = 0;
    if (ValueOf(whiteBalance, &value)) {
        uint16_t m[3];
        uint32_t preset = 0;
        switch (value) {
            case white_balance::kDayLight:
                preset = kKpdcAttrDayLight;
                break;
            case white_balance::kTungsten:
                preset = kKpdcAttrTungsten;
                break;
            case white_balance::kFluorescent:
                preset = kKpdcAttrFluorescent;
                break;
            case white_balance::kFlash:
                preset = kKpdcAttrFlash;
                break;
            case white_balance::kAuto:
                preset = kKpdcAttrAuto;
                break;
            case white_balance::kCalculate: {
                float r = -1, g = -1, b = -1;
                whiteBalance->GetCustom(&r, &g, &b);
                if (!CustomBalanceSet(r, g, b))
                    break;  // kKpdcAttrMultipliers holds the as-shot multipliers
                m[0] = Scaled(r), m[1] = Scaled(g), m[2] = Scaled(b);
                SetArray16(kKpdcAttrMultipliers, m, 3);
                break;
            }
            default:
                break;
        }
        if (preset) {
            GetArray16(preset, m, 3);
            SetArray16(kKpdcAttrMultipliers, m, 3);
        }
    }
    KPDCRect rect{0, 0, *width, *height};
    KPDCBufferDesc desc{buffer16, 3, 16, 6, Rows16(*width), 1, 1};
    int32_t r = sdk()->kpdc().GetImageRectangle(handle(), mode, &rect, &desc, nullptr, nullptr);
    if (r != 0)
        RaiseWithNumber("GetImageRectangle failed, error: ", r);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

void DcsProImage::DevelopProduction(uint8_t* out, int* width, int* height, int mode,
                                    IWhiteBalanceSetting* whiteBalance) {
    std::unique_ptr<uint16_t[]> buffer16 = NewBuffer16(*width, *height);
    DcsProSdk* s = sdk();
    uint32_t value = 0;
    const bool balanced = ValueOf(whiteBalance, &value);
    brx::cstring name;
    std::exception_ptr nameError;  // raised after the SDK's development, as it always was
    if (balanced) {
        try {
            name = CompensationName(value, GetString(kKpdcAttrModel));
        } catch (const brx::ErrorX&) {
            nameError = std::current_exception();
        }
    }
    {
        ChainWarmer warmer(s, balanced && !nameError ? &name : nullptr);
        GetImageRectangle(buffer16.get(), width, height, mode, whiteBalance);
    }
    if (!balanced)
        return;
    if (nameError)
        std::rethrow_exception(nameError);
    std::lock_guard<std::mutex> hold(s->colourLock());
    ColorTransform& compensation = s->Compensation(name);
    ColorTransform chain;
    chain.Combine(s->colorLibrary(), compensation, s->look(), s->rgb());
    SpPixelLayout source{buffer16.get(), *width, *height, 16, Rows16(*width), 1, 1};
    SpPixelLayout destination{out, *width, *height, 8, Rows8(*width), 1, 1};
    if (!chain.Evaluate(source, destination))
        brx::ThrowError(chain.ErrorText().view());
    chain.Reset();
}

void DcsProImage::DevelopLinear(uint8_t* out, int* width, int* height, int mode,
                                IWhiteBalanceSetting* whiteBalance) {
    std::unique_ptr<uint16_t[]> buffer16 = NewBuffer16(*width, *height);
    SetBool(kKpdcAttrLinear, true);
    try {
        GetImageRectangle(buffer16.get(), width, height, mode, whiteBalance);
    } catch (...) {
        SetBool(kKpdcAttrLinear, false);
        throw;
    }
    // High bytes of the samples, rows as long as the output's (the rows of the 16-bit buffer
    // and of the output are both stored bottom row first).
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer16.get());
    for (int y = 0; y < *height; ++y) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(bytes + size_t(y) * Rows16(*width));
        uint8_t* row = out + size_t(y) * Rows8(*width);
        for (int i = 0; i < 3 * *width; ++i) row[i] = uint8_t(in[i] >> 8);
    }
    SetBool(kKpdcAttrLinear, false);
}

void DcsProImage::SampleBalance(int resolution, double fx, double fy, float* r, float* g,
                                float* b) {
    if (!usable())
        brx::ThrowError("Image not initialized");
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1)
        return;
    uint32_t wa, ha;
    switch (resolution) {
        case 0:
            wa = kKpdcAttrWidth, ha = kKpdcAttrHeight;
            break;
        case 1:
            wa = kKpdcAttrSampleWidth, ha = kKpdcAttrSampleHeight;
            break;
        case 2:
            wa = kKpdcAttrThumbWidth, ha = kKpdcAttrThumbHeight;
            break;
        default:
            brx::ThrowError("Invalid resolution");
    }
    const int w = GetInt(wa), h = GetInt(ha);
    // A 16 x 16 window about the point, kept inside the picture.
    auto window = [](int size, double f, int32_t* low, int32_t* high) {
        int c = int(size * f);
        *low = c - 8, *high = c + 8;
        if (c < 8)
            *low = 0, *high = 16;
        else if (size - c < 8)
            *low = size - 16, *high = size;
    };
    KPDCRect area{};
    window(w, fx, &area.left, &area.right);
    window(h, fy, &area.top, &area.bottom);
    uint16_t m[3] = {0, 0, 0};
    int32_t result = sdk()->kpdc().SampleBalance(handle(), resolution, &area, m, nullptr);
    if (result == kKpdcErrTooBright)
        brx::ThrowError("One or more pixels in sample area is too bright");
    if (result == kKpdcErrTooDark)
        brx::ThrowError("One or more pixels in sample area is too dark");
    if (result != 0)
        brx::ThrowError("Unable to calculate white balance settings");
    const float scale = 1.0f / 65535.0f;
    *r = m[0] * scale, *g = m[1] * scale, *b = m[2] * scale;
}

}  // namespace lumora::dcspro
