#include "raw_picture.h"

#include <cstdlib>
#include <ctime>

#include "rawkit/rawkit.h"

namespace pdc {
namespace {

// Gives nothing when the key is absent or its text does not start with a number; a strtod that
// used no characters leaves end at the start. Trailing text is ignored, so "50mm" gives 50.
std::optional<double> Number(const rawkit::Values& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end())
        return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str())
        return std::nullopt;
    return d;
}

// The local calendar time of t with summer time taken out: the image record's date fields
// are read back as local time with daylight saving off, so that is what they must hold.
std::tm StandardLocalTime(std::time_t t) {
    std::tm wall{};
    localtime_r(&t, &wall);
    if (wall.tm_isdst <= 0)
        return wall;
    // The wall time read as standard time lies one summer-time shift after t.
    std::tm probe = wall;
    probe.tm_isdst = 0;
    const std::time_t asStandard = std::mktime(&probe);
    if (asStandard == std::time_t(-1))
        return wall;
    std::tm fields = wall;
    fields.tm_isdst = 0;
    // Calendar arithmetic alone (no zone): the wall time moved back by that shift.
    const std::time_t shifted = timegm(&fields) - (asStandard - t);
    std::tm standard{};
    gmtime_r(&shifted, &standard);
    standard.tm_isdst = 0;
    return standard;
}

}  // namespace

bool ReadRawInfo(const std::vector<uint8_t>& bytes, RawInfo& info) {
    rawkit::RawFile file{std::span<const uint8_t>(bytes)};
    return ReadRawInfo(file, info);
}

Bytes ImageRaw::Get() {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_) {
        try {
            bytes_ = std::make_shared<const std::vector<uint8_t>>(file_->ReadAll());
        } catch (const rawkit::Error&) {
        }
        file_.reset();  // read or cut: either way done with the file
    }
    return bytes_;
}

bool ReadRawInfo(rawkit::RawFile& file, RawInfo& info) {
    try {
        rawkit::RawInfo raw = file.Identify();
        rawkit::Values values = file.ReadValues();
        bool turned = raw.flip == 5 || raw.flip == 6;
        info.width = uint32_t(turned ? raw.height : raw.width);
        info.height = uint32_t(turned ? raw.width : raw.height);
        if (info.width == 0 || info.height == 0)
            return false;
        info.model = raw.model;
        auto serial = values.find("serial");
        info.serialNumber = serial == values.end() ? "" : serial->second;
        std::time_t t = std::time_t(raw.timestamp);
        info.captured = StandardLocalTime(t);
        // Our own files say exactly which values they carry; for other raws LibRaw's non-zero
        // values are all there is.
        auto known = [&](const char* key, double libraw) -> std::optional<double> {
            if (!values.empty())
                return Number(values, key);
            return libraw > 0 ? std::optional<double>(libraw) : std::nullopt;
        };
        info.exposureTime = known("exposure", raw.shutter);
        info.aperture = known("aperture", raw.aperture);
        info.focalLength = known("focal", raw.focal);
        info.exposureBias = Number(values, "bias");
        if (auto iso = known("iso", raw.iso))
            info.iso = uint32_t(*iso);
        if (auto program = Number(values, "program"))
            info.exposureProgram = uint32_t(*program);
        info.asShot[0] = float(raw.asShot.r);
        info.asShot[1] = float(raw.asShot.g);
        info.asShot[2] = float(raw.asShot.b);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DevelopRaw(const std::vector<uint8_t>& bytes, const DevelopRequest& request, Developed& out) {
    try {
        rawkit::DevelopOptions o;
        o.balance = rawkit::Multipliers{request.multipliers[0], request.multipliers[1],
                                        request.multipliers[2]};
        o.halfSize = request.halfSize;
        o.linear = request.linear;
        o.bits = request.sixteenBits ? 16 : 8;
        rawkit::Developed d = rawkit::Develop(std::span<const uint8_t>(bytes), o);
        out.width = uint32_t(d.width);
        out.height = uint32_t(d.height);
        out.bytesPerComponent = request.sixteenBits ? 2 : 1;
        out.pixels = std::move(d.bytes);
        // The buffer must hold exactly the promised layout without row padding: 100 by 80 at 16
        // bits is 100 * 80 * 3 * 2 = 48000 bytes. Widening to size_t first keeps the product from
        // overflowing 32 bits.
        return out.pixels.size() == size_t(out.width) * out.height * 3 * out.bytesPerComponent;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<uint8_t> MakeSceneRaw(uint32_t width, uint32_t height, const std::string& model,
                                  const std::string& serialNumber,
                                  const std::vector<uint8_t>& scene) {
    std::vector<uint8_t> card = scene.empty() ? rawkit::TestCard(int(width), int(height)) : scene;
    rawkit::DngSpec spec;
    spec.model = model;
    spec.balance = {2.1, 1.0, 1.6};  // studio flash as the sensor sees it
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local);
    spec.dateTime = date;
    spec.uniqueId = rawkit::NewUniqueId();
    spec.values = {
        {"serial", serialNumber}, {"exposure", "0.016666"}, {"aperture", "8"}, {"iso", "100"},
        {"focal", "50"},          {"program", "1"},         {"bias", "0"}};
    try {
        rawkit::RgbView view{card.data(), int(width), int(height), int(width) * 3};
        return rawkit::DngBytes(model + " scene", view, spec);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace pdc
