/*
 * Reads, checks and writes the JSON record of a capture series, and keeps its picture entries
 * sorted by stop. Load reads a size-limited file and hands the text to Parse, which checks types
 * and ranges before filling a SeriesRecord and files the entries through Put. Save writes the same
 * keys back by way of a temporary file and a rename. The lookups and Put rely on one entry per
 * stop in ascending order. Failures come out as std::runtime_error, with the path added by the
 * functions that know it.
 */
#include "tools/series/series_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "brx/regular_file.h"

namespace lumora::series {
namespace {

using nlohmann::json;

// A record is small (a few hundred bytes a stop); anything larger, or nested deeper than a
// record is, is not ours.
constexpr size_t kMaxRecordBytes = 4 << 20;
// The format of series.json; its keys stay as they are (scripts and resumed series read
// them), a change that old readers would misread raises the version.
constexpr int64_t kRecordVersion = 1;
// A record itself nests four levels, counted by the parser from 0: the root object, the pictures
// array, a picture, its times. Levels 0 to 7 are accepted and an object or array opening at level
// 8 is refused.
constexpr int kMaxRecordDepth = 8;
constexpr int64_t kMaxStops = 100000;

std::runtime_error Failure(const std::filesystem::path& path, const std::string& why) {
    return std::runtime_error(path.string() + ": " + why);
}

// JSON has no NaN or infinity, so these are written as null like an absent value; Finite reads
// null back as unknown.
json Optional(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

// A number of the record, when it is one and finite; anything else counts as unknown.
std::optional<double> Finite(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A whole number within [lo, hi], checked in the width the parser read it in before it is
// narrowed: 4294967300 is out of range, not 4.
int WholeIn(const json& v, const char* what, int64_t lo, int64_t hi) {
    // The parser holds non-negative whole numbers as unsigned and negative ones as signed. The
    // unsigned case is compared with hi before the cast, because a value above the int64 range
    // would turn negative; hi must therefore not be negative itself.
    bool in = false;
    int64_t n = 0;
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        in = u <= uint64_t(hi);
        n = in ? int64_t(u) : 0;
    } else if (v.is_number_integer()) {
        n = v.get<int64_t>();
        in = true;
    }
    // A fraction such as 4.5, or even 4.0, matches neither branch above and leaves in false, so it
    // is reported as not a whole number.
    if (!in || n < lo || n > hi)
        throw std::runtime_error(
            std::string("not a series record (") + what +
            (v.is_number_integer() ? " out of range)" : " not a whole number)"));
    return int(n);
}

// A missing key, a null and a value of another type all read as the empty string, which for file
// means that the stop has no picture.
std::string Text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void WriteAll(int fd, const std::string& data, const std::filesystem::path& path) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // write may take only part of the data or be interrupted by a signal before taking any;
        // the loop goes on from the first unwritten byte. The descriptor stays the caller's to
        // close.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(path, std::strerror(errno));
        done += size_t(n);
    }
}

}  // namespace

int SeriesRecord::FirstMissingStop() const {
    for (int k = 0; k < stops; ++k) {
        // An entry that holds only an error counts as missing: with 4 stops, pictures for 0 and 3
        // and an error for 1, the answer is 1.
        const StopRecord* r = Find(k);
        if (!r || !r->taken())
            return k;
    }
    return stops;
}

// The pointer leads into pictures, so a Put that inserts an entry may invalidate it.
const StopRecord* SeriesRecord::Find(int stop) const {
    for (const StopRecord& r : pictures)
        if (r.stop == stop)
            return &r;
    return nullptr;
}

void SeriesRecord::Put(StopRecord record) {
    // Finds the first entry not below the new stop. With stops 0, 2 and 5 held, 2 is replaced, 3
    // goes in before 5, and 7 is appended because the search ends at end().
    auto it = std::find_if(pictures.begin(), pictures.end(),
                           [&](const StopRecord& r) { return r.stop >= record.stop; });
    if (it != pictures.end() && it->stop == record.stop)
        *it = std::move(record);
    else
        pictures.insert(it, std::move(record));
}

SeriesRecord SeriesRecord::Load(const std::filesystem::path& path) {
    brx::FileBytes bytes;
    brx::cstring error;
    if (!brx::ReadRegularFile(path.c_str(), kMaxRecordBytes, bytes, &error))
        throw Failure(path, error.str());
    try {
        return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::runtime_error& e) {
        throw Failure(path, e.what());
    }
}

SeriesRecord SeriesRecord::Parse(std::string_view text) {
    // Checked here as well as in Load, since Parse can be called directly with text from
    // elsewhere.
    if (text.size() > kMaxRecordBytes)
        throw std::runtime_error("too large for a series record");
    // The parser builds every level it meets: refuse deep nesting as it is read, not after.
    auto bounded = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= kMaxRecordDepth)
            throw std::runtime_error("not a series record (nested too deeply)");
        return true;
    };
    // With the final false, malformed JSON comes back as a discarded value instead of the
    // library's own exception, which is not a std::runtime_error and would pass Load's handler.
    // The depth refusal thrown by the callback still gets through.
    json j = json::parse(text.begin(), text.end(), bounded, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("stops"))
        throw std::runtime_error("not a series record");
    // Records written before the format carried a version are version 1; a later version
    // may mean keys this program does not know, and resuming it could lose them.
    if (auto v = j.find("version"); v != j.end()) {
        if (!v->is_number_integer() || v->get<int64_t>() < 1)
            throw std::runtime_error("not a series record (version is no whole number above 0)");
        if (v->get<int64_t>() > kRecordVersion)
            throw std::runtime_error(
                "a series record of version " + std::to_string(v->get<int64_t>()) +
                ", newer than this program reads (" + std::to_string(kRecordVersion) + ")");
    }
    SeriesRecord r;
    // Read before the pictures, because it sets their range: a record of 36 stops accepts stop
    // numbers 0 to 35.
    r.stops = WholeIn(j["stops"], "stops", 1, kMaxStops);
    r.start = Finite(j, "start").value_or(0);
    r.step = Finite(j, "step").value_or(0);
    r.camera = Text(j, "camera");
    r.distanceMm = Finite(j, "distance_mm");
    r.heightMm = Finite(j, "height_mm");
    r.stopped = Text(j, "stopped");
    if (auto it = j.find("pictures"); it != j.end() && it->is_array()) {
        for (const json& p : *it) {
            if (!p.is_object() || !p.contains("stop"))
                throw std::runtime_error("not a series record (a picture without its stop)");
            StopRecord s;
            s.stop = WholeIn(p["stop"], "stop", 0, r.stops - 1);
            s.angleAsked = Finite(p, "angle_asked").value_or(0);
            s.angleRead = Finite(p, "angle_read");
            s.file = Text(p, "file");
            s.model = Text(p, "model");
            s.serial = Text(p, "serial");
            s.pixelSizeUm = Finite(p, "pixel_size_um");
            s.focalPixels = Finite(p, "focal_length_px");
            s.error = Text(p, "error");
            if (auto t = p.find("times_ms"); t != p.end() && t->is_object()) {
                s.times.moveMs = Finite(*t, "move").value_or(0);
                s.times.shootMs = Finite(*t, "shoot").value_or(0);
                s.times.saveMs = Finite(*t, "save").value_or(0);
                s.times.calibrateMs = Finite(*t, "calibrate").value_or(0);
            }
            // A name with a folder in it is not one of ours: a resumed series would write or
            // read outside its folder.
            if (s.file.find('/') != std::string::npos || s.file == "." || s.file == "..")
                throw std::runtime_error("not a series record (a picture outside the folder)");
            // Going through Put sorts entries that the text lists out of order, and the later of
            // two entries for one stop wins.
            r.Put(std::move(s));
        }
    }
    return r;
}

void SeriesRecord::Save(const std::filesystem::path& path) const {
    json pics = json::array();
    for (const StopRecord& s : pictures) {
        // These keys must match the ones Parse looks up. Times are rounded to whole milliseconds,
        // so they do not read back exactly.
        pics.push_back({{"stop", s.stop},
                        {"angle_asked", s.angleAsked},
                        {"angle_read", Optional(s.angleRead)},
                        {"file", s.file},
                        {"model", s.model},
                        {"serial", s.serial},
                        {"pixel_size_um", Optional(s.pixelSizeUm)},
                        {"focal_length_px", Optional(s.focalPixels)},
                        {"error", s.error},
                        {"times_ms",
                         {{"move", std::round(s.times.moveMs)},
                          {"shoot", std::round(s.times.shootMs)},
                          {"save", std::round(s.times.saveMs)},
                          {"calibrate", std::round(s.times.calibrateMs)}}}});
    }
    json j = {{"version", kRecordVersion},
              {"stops", stops},
              {"start", start},
              {"step", step},
              {"camera", camera},
              {"distance_mm", Optional(distanceMm)},
              {"height_mm", Optional(heightMm)},
              {"pictures", pics},
              {"stopped", stopped}};
    std::string text = j.dump(2) + "\n";

    // The temporary file sits in the same folder because rename cannot cross file systems; the
    // process id keeps two processes from sharing one.
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure(temp, std::strerror(errno));
    try {
        WriteAll(fd, text, temp);
        // The data must reach the disk before the rename, or a crash could leave the record's name
        // on an incomplete file.
        if (::fsync(fd) != 0)
            throw Failure(temp, std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // close can report a late write error, so it is checked before the rename. It stands outside
    // the try block so that the handler cannot close the descriptor a second time.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw Failure(temp, std::strerror(e));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        int e = errno;
        ::unlink(temp.c_str());
        throw Failure(path, std::strerror(e));
    }
    // The rename itself survives a crash only once the folder is synced.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new record is already in place by now, so failing to open or sync the folder is not
    // reported.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string PictureName(int stop, double angle, const std::string& extension) {
    char name[64];
    // The stop is padded to three digits and the angle to five characters with one decimal, so
    // names sort in stop order up to stop 999: stop 12 at 7.5 degrees gives "series_012_007.5deg".
    // The extension is added as given and must bring its own dot.
    std::snprintf(name, sizeof name, "series_%03d_%05.1fdeg", stop, angle);
    return name + extension;
}

}  // namespace lumora::series
