#include "tools/series/capture_series.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>

namespace lumora::series {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string Degrees(double angle) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f\u00b0", angle);
    return text;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// True when the file system holding folder has no room left for a picture of about the given
// size (a whole MiB when no picture has been saved yet).
bool DiskFull(const fs::path& folder, uintmax_t pictureBytes) {
    struct statvfs s {};
    const uintmax_t needed = pictureBytes ? pictureBytes : uintmax_t(1) << 20;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; widening before the
    // multiplication avoids overflow. If statvfs itself fails the answer is false, and the caller
    // reports the failed save instead.
    return ::statvfs(folder.c_str(), &s) == 0 && uintmax_t(s.f_bavail) * s.f_frsize < needed;
}

// The manager answers single-precision values: keep the digits they carry, not the noise of
// their conversion.
double Rounded(double value, double scale) {
    // A scale of 1e4 keeps four decimals: a pixel of 0.0009 cm arrives as about 8.9999998
    // micrometres and becomes 9.
    return std::round(value * scale) / scale;
}

// The series' hold on the turntable's lock: whatever ends the series, a throw from a hook, the
// camera or the record included, leaves the turntable stopped and unlocked.
class TurntableLock {
  public:
    explicit TurntableLock(ITurntable* table) : table_(table), held_(table->Lock() == 0) {}
    ~TurntableLock() { Release(true); }
    TurntableLock(const TurntableLock&) = delete;
    TurntableLock& operator=(const TurntableLock&) = delete;

    bool held() const { return held_; }
    // Stops the turntable first when asked; releases the lock once.
    void Release(bool stop) {
        if (!std::exchange(held_, false))
            return;
        if (stop)
            table_->Stop();
        table_->Unlock();
    }

  private:
    ITurntable* table_;
    bool held_;
};

// True when both files hold the same bytes.
bool SameContents(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    if (fs::file_size(a, ec1) != fs::file_size(b, ec2) || ec1 || ec2)
        return false;
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    char ba[65536], bb[65536];
    while (same) {
        const size_t na = std::fread(ba, 1, sizeof ba, fa);
        const size_t nb = std::fread(bb, 1, sizeof bb, fb);
        same = na == nb && std::memcmp(ba, bb, na) == 0;
        if (na < sizeof ba)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

}  // namespace

double StopAngle(const SeriesPlan& plan, int stop) {
    // fmod keeps the sign of its first argument, so a negative sum needs a turn added: a start of
    // 350 with a step of 45 gives 35 at stop 1, and a start of -30 gives 330 at stop 0.
    double a = std::fmod(plan.start + stop * plan.step, 360.0);
    return a < 0 ? a + 360.0 : a;
}

CaptureSeries::CaptureSeries(const SeriesDevices& devices, SeriesPlan plan)
    : devices_(devices), plan_(std::move(plan)) {
    if (!devices_.table || !devices_.camera || !devices_.opener)
        throw std::invalid_argument("a series needs a turntable, a camera and a picture opener");
    if (plan_.stops < 1)
        throw std::invalid_argument("a series needs at least one stop");
    // Runs after the check on stops, which rules out a division by zero. Eight stops give 45
    // degrees. The resolved step is what goes into the record and is compared on resuming.
    if (plan_.step == 0)
        plan_.step = 360.0 / plan_.stops;
}

SeriesRecord CaptureSeries::Prepare(const std::string& camera) {
    std::error_code ec;
    fs::create_directories(plan_.folder, ec);
    if (ec)
        throw std::runtime_error(plan_.folder.string() + ": " + ec.message());
    const fs::path recordPath = plan_.folder / kRecordName;
    const bool exists = fs::exists(fs::symlink_status(recordPath, ec));
    if (plan_.resume && exists) {
        SeriesRecord r = SeriesRecord::Load(recordPath);
        if (r.stops != plan_.stops || std::fabs(r.start - plan_.start) > 1e-6 ||
            std::fabs(r.step - plan_.step) > 1e-6) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "the series in %s has %d stops from %.1f by %.1f degrees; resume it "
                          "with the same choices",
                          plan_.folder.c_str(), r.stops, r.start, r.step);
            throw std::runtime_error(text);
        }
        // One series, one camera: pictures of another would not belong together.
        if (!r.camera.empty() && r.camera != camera)
            throw std::runtime_error("the series in " + plan_.folder.string() +
                                     " was taken with the camera \"" + r.camera +
                                     "\"; resume it with that camera, not \"" + camera + "\"");
        r.stopped.clear();
        if (plan_.distanceMm)
            r.distanceMm = plan_.distanceMm;
        if (plan_.heightMm)
            r.heightMm = plan_.heightMm;
        return r;
    }
    if (!plan_.resume && exists)
        throw std::runtime_error(plan_.folder.string() +
                                 " holds a series already: resume it (--resume) or choose "
                                 "another folder");
    SeriesRecord r;
    r.stops = plan_.stops;
    r.start = plan_.start;
    r.step = plan_.step;
    r.distanceMm = plan_.distanceMm;
    r.heightMm = plan_.heightMm;
    return r;
}

// The table's own WaitWhileMoving looks every 100 ms, so a move of a tenth of a second costs
// two looks; the series looks at the table more often, with the same limit and answers (S_OK
// stopped, S_FALSE past the limit, a failure when it does not answer). Once a move has shown
// the table's speed, most of the next is slept through and only its end looked at closely.
HRESULT CaptureSeries::WaitForTable(ITurntable* table, int32_t limitMs, double degrees) {
    const Clock::time_point start = Clock::now();
    const bool known = msPerDegree_ > 0 && degrees > 0;
    if (known)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
            std::min(0.8 * degrees * msPerDegree_, double(limitMs))));
    for (;;) {
        bool moving = false;
        if (HRESULT hr = table->IsMoving(&moving); hr != S_OK)
            return hr;
        if (!moving) {
            if (degrees >= 1)
                msPerDegree_ = MsSince(start) / degrees;
            return S_OK;
        }
        if (MsSince(start) > limitMs)
            return S_FALSE;
        std::this_thread::sleep_for(known ? kMoveEndPoll : kMovePoll);
    }
}

bool CaptureSeries::Move(double angle, StopRecord& entry) {
    ITurntable* table = devices_.table;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            table->Stop();
        if (table->MoveTo(float(angle)) != S_OK) {
            entry.error = "the turntable does not answer the move to " + Degrees(angle);
            continue;
        }
        // The turn MoveTo makes: the short way round from where the table last stood.
        double degrees = 0;
        if (lastAngle_) {
            degrees = std::fmod(std::fabs(angle - *lastAngle_), 360.0);
            degrees = std::min(degrees, 360.0 - degrees);
        }
        HRESULT hr = WaitForTable(table, plan_.moveTimeoutMs, degrees);
        lastAngle_.reset();
        if (hr == S_OK) {
            float read = 0;
            if (table->GetAngle(&read) == S_OK)
                lastAngle_ = entry.angleRead = read;
            entry.error.clear();
            return true;
        }
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g s", plan_.moveTimeoutMs / 1000.0);
        entry.error = hr == S_FALSE
                          ? "the turntable did not reach " + Degrees(angle) + " within " + limit
                          : "the turntable stopped answering while it turned to " + Degrees(angle);
    }
    return false;
}

bool CaptureSeries::Shoot(const fs::path& target, StopRecord& entry, StopTimes& times,
                          const std::function<bool()>& stopRequested) {
    ICamera* camera = devices_.camera;
    fs::path part = target;
    part += ".part";
    std::error_code ec;
    std::string firstCause;
    // The first cause is the one worth reading; what the second try met is added to it.
    auto failed = [&](const std::string& why) {
        if (firstCause.empty())
            firstCause = why;
        entry.error = firstCause == why ? why : firstCause + "; once more: " + why;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::remove(part, ec);
        Clock::time_point t = Clock::now();
        // A picture left in the camera from before the run would be handed over as this
        // shot's: the Nikon D1X takes any picture on its card for the one just taken, and its
        // count shows only what it downloaded, so nothing else tells the two apart. (The DCS
        // cameras clear their memory at every shot themselves.)
        HRESULT hr = S_OK;
        if (!cameraCleared_ && (hr = camera->Purge()) == S_OK)
            cameraCleared_ = true;
        const bool cleared = cameraCleared_;
        if (cleared)
            hr = camera->MakeShut(0xFFFFFFFFu);  // keep the camera's aperture
        times.shootMs += MsSince(t);
        if (!cleared) {
            failed("the pictures already in the camera could not be cleared (" + Hex(hr) + ")");
        } else if (hr == S_OK) {
            t = Clock::now();
            hr = camera->SaveRawImageToDisk(0, part.c_str());
            times.saveMs += MsSince(t);
            const uintmax_t bytes = fs::file_size(part, ec);
            if (hr == S_OK && !ec && bytes > 0) {
                largestPicture_ = std::max(largestPicture_, bytes);
                if (!previousPicture_.empty() && SameContents(part, previousPicture_)) {
                    // A camera that counts a picture already on its card as the new one hands
                    // the last stop's picture over again.
                    failed(
                        "no new picture arrived: the camera gave the previous stop's "
                        "picture again");
                    fs::remove(part, ec);
                    if (stopRequested && stopRequested())
                        break;
                    continue;
                }
                fs::rename(part, target, ec);
                if (!ec) {
                    previousPicture_ = target;
                    // Saved in the series folder: off the card, so that the next shot's wait
                    // sees only the picture taken then.
                    camera->Purge();
                    entry.error.clear();
                    return true;
                }
                entry.error =
                    "the picture could not be named " + target.string() + ": " + ec.message();
                fs::remove(part, ec);
                return false;
            }
            if (DiskFull(plan_.folder, largestPicture_)) {
                entry.error = "the disk holding " + plan_.folder.string() +
                              " is full: the picture could not be saved";
                fs::remove(part, ec);
                return false;  // another try cannot help
            }
            failed("the camera's picture could not be saved (" + Hex(hr) + ")");
        } else {
            failed("the camera did not take the picture (" + Hex(hr) + ")");
        }
        // A stop asked for cuts a hung transfer short: no second try then.
        if (stopRequested && stopRequested())
            break;
        if (camera->CheckConnection() != S_OK) {
            // A camera gone before the first try is why that try failed: that is the cause.
            if (attempt == 0)
                firstCause = entry.error = "the camera no longer answers";
            else
                failed("the camera no longer answers");
            break;
        }
    }
    fs::remove(part, ec);
    return false;
}

void CaptureSeries::Calibrate(const fs::path& picturePath, StopRecord& entry) {
    ComPtr<IPicture> picture;
    HRESULT hr = devices_.opener->OpenPicture(picturePath.c_str(), picture.Out());
    if (hr != S_OK || !picture) {
        entry.error = "the picture does not open (" + Hex(hr) + ")";
        return;
    }
    ComPtr<IPictureFile> file;
    bool named = false;
    if (picture->QueryInterface(IPictureFile::IID, file.OutVoid()) == S_OK) {
        brx::cstring text;
        if (file->GetModel(StringSink(text)) == S_OK && !text.empty()) {
            entry.model = text.str();
            named = true;
        }
        if (file->GetSerialNumber(StringSink(text)) == S_OK && !text.empty())
            entry.serial = text.str();
    }
    ICalibrationManager* manager = devices_.calibration;
    if (!manager)
        return;
    // The manager reloads and saves the whole catalogue for every question (hundreds of
    // SQLite transactions); within one series the catalogue does not change under the same
    // camera, so a question it answered is not asked again. What the manager reads from a
    // picture (model, serial number, focal length) is the key; failures are asked again, as a
    // question the user answers (a camera added) may change them.
    CalibrationKey key{named, entry.model, entry.serial, -1};
    ComPtr<IExposureInfo> exposure;
    if (named && picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid()) == S_OK &&
        exposure && (exposure->GetFocalLength(&key.focal) != S_OK || !std::isfinite(key.focal)))
        key.focal = -1;
    if (auto known = calibrations_.find(key); known != calibrations_.end()) {
        entry.pixelSizeUm = known->second.first;
        entry.focalPixels = known->second.second;
        return;
    }
    auto lastError = [&] {
        brx::cstring text;
        manager->GetLastError(StringSink(text));
        return text.empty() ? std::string("unknown") : text.str();
    };
    // A picture that names its camera is calibrated as itself (its recorded focal length picks
    // the lens); one that does not (a JPEG the camera wrote without its data) as the camera's.
    float pixelCm = 0;
    hr = named
             ? manager->GetPicturePixelSize(picture.get(), &pixelCm, nullptr)
             : manager->GetPixelSize(entry.model.c_str(), entry.serial.c_str(), &pixelCm, nullptr);
    if (hr == S_OK && pixelCm > 0)
        entry.pixelSizeUm = Rounded(double(pixelCm) * 1e4, 1e4);
    else
        entry.error = "pixel size: " + lastError();
    float focal = 0;
    hr = named ? manager->GetPictureFocalLengthInPixels(picture.get(), &focal, nullptr)
               : manager->GetFocalLengthInPixels(entry.model.c_str(), entry.serial.c_str(), &focal,
                                                 nullptr);
    if (hr == S_OK && focal > 0)
        entry.focalPixels = Rounded(focal, 100);
    else if (entry.error.empty())
        entry.error = "focal length in pixels: " + lastError();
    if (entry.error.empty())
        calibrations_[key] = {*entry.pixelSizeUm, *entry.focalPixels};
}

SeriesOutcome CaptureSeries::Run(const std::function<bool()>& stopRequested,
                                 const Progress& progress) {
    SeriesOutcome out;
    ICamera* camera = devices_.camera;
    const char* name = "";
    const char* serial = "";
    camera->GetName(&name);
    camera->GetSerialNumber(&serial);
    const std::string cameraName = std::string(name ? name : "") + " " + (serial ? serial : "");
    out.record = Prepare(cameraName);
    SeriesRecord& record = out.record;
    const fs::path recordPath = plan_.folder / kRecordName;
    record.camera = cameraName;
    previousPicture_.clear();
    cameraCleared_ = false;
    calibrations_.clear();
    msPerDegree_ = 0;
    lastAngle_.reset();

    ITurntable* table = devices_.table;
    TurntableLock lock(table);
    if (!lock.held()) {
        out.message = "the turntable is in use by another series";
        return out;  // not ours to unlock
    }
    auto finish = [&](SeriesEnd end, const std::string& message) {
        lock.Release(end != SeriesEnd::kComplete);
        out.end = end;
        out.message = message;
        record.stopped = message;
        try {
            record.Save(recordPath);
        } catch (const std::exception& e) {
            if (out.message.empty())
                out.message = e.what();
            out.end = SeriesEnd::kFailed;
        }
        return out;
    };

    const std::string extension = camera->GetFileExtension() ? camera->GetFileExtension() : "";
    for (int k = record.FirstMissingStop(); k < record.stops; ++k) {
        if (const StopRecord* done = record.Find(k); done && done->taken())
            continue;
        if (stopRequested && stopRequested())
            return finish(SeriesEnd::kInterrupted, "interrupted before stop " + std::to_string(k));
        StopRecord entry;
        entry.stop = k;
        entry.angleAsked = StopAngle(plan_, k);
        entry.model = name ? name : "";
        entry.serial = serial ? serial : "";
        StopTimes times;

        Clock::time_point t = Clock::now();
        bool moved = Move(entry.angleAsked, entry);
        times.moveMs = MsSince(t);
        const fs::path target = plan_.folder / PictureName(k, entry.angleAsked, extension);
        if (moved && plan_.beforeShot)
            plan_.beforeShot(k, entry.angleRead.value_or(entry.angleAsked));
        if (!moved || !Shoot(target, entry, times, stopRequested)) {
            entry.times = times;
            std::string why = entry.error;
            record.Put(entry);
            if (progress)
                progress(entry, times, record);
            if (stopRequested && stopRequested())
                return finish(SeriesEnd::kInterrupted,
                              "interrupted at stop " + std::to_string(k) + " (" + why + ")");
            return finish(SeriesEnd::kFailed, "stop " + std::to_string(k) + ": " + why);
        }
        entry.file = target.filename().string();
        t = Clock::now();
        Calibrate(target, entry);
        times.calibrateMs = MsSince(t);
        entry.times = times;
        record.Put(entry);
        try {
            record.Save(recordPath);
        } catch (const std::exception& e) {
            return finish(SeriesEnd::kFailed, e.what());
        }
        if (progress)
            progress(entry, times, record);
    }
    return finish(SeriesEnd::kComplete, "");
}

}  // namespace lumora::series
