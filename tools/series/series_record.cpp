/*
 * Keeps a series in memory as a list sorted by stop and converts it to and from JSON. Load checks
 * size, shape and ranges before it hands a record back, and passes each picture through Put, so
 * that order and uniqueness hold whatever the file's order. Save writes a complete temporary file
 * and then swaps it in. Failures found here are raised with the path in front of the reason.
 */
#include "tools/series/series_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace lumora::series {
namespace {

using nlohmann::json;

// A record is small; anything larger is not ours.
constexpr std::streamoff kMaxRecordBytes = 16 << 20;

std::runtime_error Failure(const std::filesystem::path& path, const std::string& why) {
    return std::runtime_error(path.string() + ": " + why);
}

// JSON has no NaN or infinity, so these are written as null like an absent value; the reading
// overload below turns null back into an empty optional.
json Optional(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

std::optional<double> Optional(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A missing key and a value of another type both read as empty text, so neither makes loading
// fail.
std::string Text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void WriteAll(int fd, const std::string& data, const std::filesystem::path& path) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // written.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(path, std::strerror(errno));
        done += size_t(n);
    }
}

}  // namespace

// Looks for the first gap, not the end of the list: with 4 stops and pictures for 0, 1 and 3 it
// answers 2. An entry holding only an error counts as a gap too.
int SeriesRecord::FirstMissingStop() const {
    for (int k = 0; k < stops; ++k) {
        const StopRecord* r = Find(k);
        if (!r || !r->taken())
            return k;
    }
    return stops;
}

const StopRecord* SeriesRecord::Find(int stop) const {
    for (const StopRecord& r : pictures)
        if (r.stop == stop)
            return &r;
    return nullptr;
}

void SeriesRecord::Put(StopRecord record) {
    // Finds the first entry not below the new stop. With entries 0, 1 and 3, a record for 2 lands
    // before 3, one for 3 replaces it, and one for 4 finds the end and is appended.
    auto it = std::find_if(pictures.begin(), pictures.end(),
                           [&](const StopRecord& r) { return r.stop >= record.stop; });
    if (it != pictures.end() && it->stop == record.stop)
        *it = std::move(record);
    else
        pictures.insert(it, std::move(record));
}

SeriesRecord SeriesRecord::Load(const std::filesystem::path& path) {
    std::error_code ec;
    // Tested before opening, because opening a FIFO, for instance, could block.
    if (!std::filesystem::is_regular_file(path, ec))
        throw Failure(path, ec ? ec.message() : "not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(path, std::strerror(errno));
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxRecordBytes)
        throw Failure(path, "too large for a series record");
    in.seekg(0);
    // The last argument turns parse exceptions off; malformed text then gives a discarded value
    // and ends in the same kind of error as a wrong shape.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("stops") ||
        !j["stops"].is_number_integer())
        throw Failure(path, "not a series record");
    SeriesRecord r;
    r.stops = j["stops"].get<int>();
    r.start = Optional(j, "start").value_or(0);
    r.step = Optional(j, "step").value_or(0);
    r.camera = Text(j, "camera");
    r.stopped = Text(j, "stopped");
    // Has to precede the pictures, whose stops are checked against this count: with 36 stops, 0 to
    // 35 pass.
    if (r.stops < 1 || r.stops > 100000)
        throw Failure(path, "not a series record (stops out of range)");
    if (auto it = j.find("pictures"); it != j.end() && it->is_array()) {
        for (const json& p : *it) {
            if (!p.is_object() || !p.contains("stop") || !p["stop"].is_number_integer())
                throw Failure(path, "not a series record (a picture without its stop)");
            StopRecord s;
            s.stop = p["stop"].get<int>();
            if (s.stop < 0 || s.stop >= r.stops)
                throw Failure(path, "not a series record (a stop out of range)");
            s.angleAsked = Optional(p, "angle_asked").value_or(0);
            s.angleRead = Optional(p, "angle_read");
            s.file = Text(p, "file");
            s.model = Text(p, "model");
            s.serial = Text(p, "serial");
            s.pixelSizeUm = Optional(p, "pixel_size_um");
            s.focalPixels = Optional(p, "focal_length_px");
            s.error = Text(p, "error");
            // A name with a folder in it is not one of ours: a resumed series would write or
            // read outside its folder.
            if (s.file.find('/') != std::string::npos || s.file == "." || s.file == "..")
                throw Failure(path, "not a series record (a picture outside the folder)");
            // Put sorts entries that are out of order in the file, and of two entries for one stop
            // the later wins.
            r.Put(std::move(s));
        }
    }
    return r;
}

void SeriesRecord::Save(const std::filesystem::path& path) const {
    json pics = json::array();
    for (const StopRecord& s : pictures) {
        pics.push_back({{"stop", s.stop},
                        {"angle_asked", s.angleAsked},
                        {"angle_read", Optional(s.angleRead)},
                        {"file", s.file},
                        {"model", s.model},
                        {"serial", s.serial},
                        {"pixel_size_um", Optional(s.pixelSizeUm)},
                        {"focal_length_px", Optional(s.focalPixels)},
                        {"error", s.error}});
    }
    json j = {{"stops", stops},   {"start", start},   {"step", step},
              {"camera", camera}, {"pictures", pics}, {"stopped", stopped}};
    std::string text = j.dump(2) + "\n";

    std::filesystem::path temp = path;
    // The same folder keeps the rename within one file system, and the process id keeps two
    // processes from writing the same temporary file.
    temp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure(temp, std::strerror(errno));
    try {
        WriteAll(fd, text, temp);
        // Synced before the rename; otherwise a crash could leave the final name on a file whose
        // data never reached the disk.
        if (::fsync(fd) != 0)
            throw Failure(temp, std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // close can still report a write error. errno is saved first because unlink may change it.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw Failure(temp, std::strerror(e));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw Failure(path, std::strerror(e));
    }
    // The rename itself survives a crash only once the folder is synced.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new record is in place, so a folder that cannot be opened or synced is not
    // treated as a failed save.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string PictureName(int stop, double angle, const std::string& extension) {
    char name[64];
    // Zero padding makes names sort by stop up to 999; the angle takes at least five characters,
    // so 7.5 becomes 007.5.
    std::snprintf(name, sizeof name, "series_%03d_%05.1fdeg", stop, angle);
    return name + extension;
}

}  // namespace lumora::series
