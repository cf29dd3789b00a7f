#include "browser/thumbnail_cache.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "browser/thumbnail_entry.h"
#include "brx/log.h"
#include "brx/path.h"
#include "brx/resample.h"

#ifndef LUMORA_VERSION
#define LUMORA_VERSION "0"
#endif

namespace lumora {

namespace {

struct SizeFolder {
    const char* name;
    int side;
};
// Must stay in ascending order: Find and Keep both go from the front and stop at the first size
// that serves.
constexpr SizeFolder kSizes[] = {
    {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
// Four sizes give 0b1111; bit i stands for kSizes[i], as in Lookup::rewrite.
constexpr uint32_t kAllSizes = (1u << std::size(kSizes)) - 1;

// The whole file, for reading an entry: a regular file of bounded size, opened without
// following a link and without blocking.
bool ReadEntryFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // Checked on the open descriptor, so the test and the read concern the same file. The size
    // limit comes before the buffer is allocated, so a huge file costs no memory.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              uint64_t(st.st_size) <= kMaxEntryBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // A file that shrank after fstat gives fewer bytes than expected; the buffer is cut to
        // what was really read.
        bytes.resize(got);
        ok = got > 0;
    }
    ::close(fd);
    return ok;
}

// Makes each missing folder from the root's parents down to root/below, new ones 0700.
bool MakeFolders(const std::string& root, std::string_view below) {
    std::string path = root + "/" + std::string(below);
    // The search starts at 1 to step over the leading slash. For "/a/b/normal" the loop makes
    // "/a", "/a/b" and then, when no further slash is found, the whole path. EEXIST is normal, as
    // most parents are there already.
    for (size_t at = 1;; ++at) {
        at = path.find('/', at);
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// Writes bytes as the file at path through a temporary file beside it, so that a reader sees
// the old entry or the new one, never part of one.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;  // errno ENOENT: a folder is missing
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // The close comes first in the expression so that the descriptor is released even after a
    // failed write. Its own result counts too, because a delayed write error may show up only
    // here.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

void Note(std::string_view what, std::string_view path) {
    if (!brx::LogEnabledQ())
        return;
    brx::cstring line("Thumbnail cache: ");
    line << what << " " << path;
    brx::LogLine(line.view());
}

// The size of an entry of the picture in a folder of the given side: fitted into the square,
// never enlarged.
void EntrySize(uint32_t w, uint32_t h, int side, uint32_t& ew, uint32_t& eh) {
    // 4000 x 3000 with side 256 gives scale 0.064 and an entry of 256 x 192; 100 x 80 keeps its
    // size. A very flat picture could round to 0 rows, hence the minimum of 1 below. The width and
    // height must not both be 0.
    const double scale = std::min(1.0, double(side) / double(std::max(w, h)));
    ew = std::max<uint32_t>(1, uint32_t(std::lround(w * scale)));
    eh = std::max<uint32_t>(1, uint32_t(std::lround(h * scale)));
}

}  // namespace

std::string FileUri(std::string_view absolutePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolutePath.size());
    for (unsigned char c : absolutePath) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("!$&'()*+,-./:=@_~").find(char(c)) != std::string_view::npos;
        if (plain && c != 0) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string Md5Hex(std::string_view text) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// Trailing slashes go so that root_ + "/" in Find matches the cache's own files; a root of "/"
// alone is kept.
ThumbnailCache::ThumbnailCache(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string ThumbnailCache::DefaultRoot() {
    // A relative value is passed over like an unset one. With neither variable usable the root is
    // empty, Find then returns an unusable Lookup, and Keep and KeepFailure do nothing.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/thumbnails";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache/thumbnails";
    return {};
}

// The version is part of the name, so a picture that one version could not decode is tried again
// by the next.
std::string ThumbnailCache::FailFolder() {
    return "fail/lumora-" LUMORA_VERSION;
}

std::string ThumbnailCache::EntryPath(std::string_view folder, std::string_view uri) const {
    std::string path = root_;
    path += '/';
    path += folder;
    path += '/';
    path += Md5Hex(uri);
    path += ".png";
    return path;
}

ThumbnailStore::Lookup ThumbnailCache::Find(const char* path, uint32_t height) {
    Lookup found;
    if (root_.empty() || !path || !*path)
        return found;
    const brx::cstring full = brx::GetFullPath(path);
    // The cache's own files are never thumbnailed.
    if (full.view().starts_with(root_ + "/"))
        return found;
    // Read access, checked by opening: a thumbnail must not show what the user may not read.
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return found;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return found;

    found.usable = true;
    found.uri = FileUri(full.view());
    found.mtime = int64_t(st.st_mtime);
    found.size = uint64_t(st.st_size);
    found.height = height;
    const EntryExpectation expect{found.uri, found.mtime, found.size, height};
    std::string bytes;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        if (!ReadEntryFile(EntryPath(kSizes[i].name, found.uri), bytes))
            continue;
        EntryRead entry = ReadThumbnailEntry(bytes.data(), bytes.size(), expect);
        // Without the picture's size an entry cannot give the thumbnail the picture gives (its
        // width is rounded to the entry's): it is made again, with the size.
        if (entry.verdict == EntryVerdict::Valid && (!entry.fullWidth || !entry.fullHeight)) {
            found.rewrite |= 1u << i;
            continue;
        }
        if (entry.verdict == EntryVerdict::Valid) {
            found.image = std::move(entry.image);
            found.fullWidth = entry.fullWidth;
            found.fullHeight = entry.fullHeight;
            return found;
        }
        if (entry.verdict != EntryVerdict::TooSmall)
            found.rewrite |= 1u << i;
    }
    if (ReadEntryFile(EntryPath(FailFolder(), found.uri), bytes)) {
        const EntryExpectation failure{found.uri, found.mtime, found.size, 0};
        found.failed = ReadThumbnailEntry(bytes.data(), bytes.size(), failure, false).verdict ==
                       EntryVerdict::Valid;
    }
    return found;
}

// A missing folder shows up as ENOENT from the first attempt; the folders are then made and the
// write is tried once more. Other errors are not retried.
bool ThumbnailCache::Store(std::string_view folder, const std::string& path,
                           const std::string& bytes) const {
    if (WriteAtomically(path, bytes))
        return true;
    // The folders are made when first needed only: most writes find them.
    return errno == ENOENT && MakeFolders(root_, folder) && WriteAtomically(path, bytes);
}

void ThumbnailCache::Keep(const Lookup& lookup, const brx::Snap& preview, uint32_t fullWidth,
                          uint32_t fullHeight) {
    if (!lookup.usable || preview.empty() || preview.channels() != 3 || fullWidth == 0 ||
        fullHeight == 0)
        return;
    // The smallest size that gives the rows asked for (or the whole picture), and every size
    // that held an entry to replace.
    const uint32_t wanted = std::min(lookup.height, fullHeight);
    uint32_t sizes = lookup.rewrite & kAllSizes;
    // For a 4000 x 3000 picture and 200 rows wanted, the sizes give 96, 192 and 384 rows, so
    // "x-large" is chosen. If even the largest has too few rows, nothing is added and only the
    // entries to replace remain.
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        uint32_t ew, eh;
        EntrySize(fullWidth, fullHeight, kSizes[i].side, ew, eh);
        if (eh >= wanted) {
            sizes |= 1u << i;
            break;
        }
    }
    const EntryFacts facts{lookup.uri, lookup.mtime, lookup.size, fullWidth, fullHeight};
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        if (!(sizes & (1u << i)))
            continue;
        uint32_t ew, eh;
        EntrySize(fullWidth, fullHeight, kSizes[i].side, ew, eh);
        // Never enlarged from what was decoded: such an entry would look better than it is.
        if (ew > uint32_t(preview.width()) || eh > uint32_t(preview.height()))
            continue;
        // The try is inside the loop, so a failure at one size does not keep the others from being
        // written.
        try {
            auto image = brx::ResampleSnap(preview, int(ew), int(eh));
            std::string bytes = EncodeThumbnailEntry(*image, facts);
            if (!Store(kSizes[i].name, EntryPath(kSizes[i].name, lookup.uri), bytes))
                Note("can't write into", root_);
        } catch (const std::exception&) {
            Note("can't make an entry for", lookup.uri);
        }
    }
}

void ThumbnailCache::KeepFailure(const Lookup& lookup) {
    if (!lookup.usable)
        return;
    try {
        // The entry needs some image to be a PNG, so a single pixel stands in; the full size is
        // given as 0 x 0. Find reads only the verdict of such an entry, not its image.
        brx::Snap dot(1, 1, 3);
        std::string bytes =
            EncodeThumbnailEntry(dot, {lookup.uri, lookup.mtime, lookup.size, 0, 0});
        if (!Store(FailFolder(), EntryPath(FailFolder(), lookup.uri), bytes))
            Note("can't write into", root_);
    } catch (const std::exception&) {
        Note("can't make a failure entry for", lookup.uri);
    }
}

}  // namespace lumora
