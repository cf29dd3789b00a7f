#include "catalogue/master_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "brx/error.h"
#include "brx/log.h"
#include "brx/path.h"
#include "brx/regular_file.h"
#include "frame/format.h"

namespace lumora {

namespace {

// A temporary file is the master file's name, this, and mkstemp's six characters.
constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;

[[noreturn]] void CantWrite(const brx::cstring& path, int err) {
    brx::ThrowError(Format("Can't write file '%1': %2", path, brx::errstr(err)).view());
}

// Writes all of bytes at the offset; false with errno on a failure.
bool WriteAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(size_t(n));
        offset += n;
    }
    return true;
}

bool WriteWhole(int fd, std::string_view bytes) {
    return WriteAt(fd, bytes, 0) && ftruncate(fd, off_t(bytes.size())) == 0 && fsync(fd) == 0;
}

// Gives the new file the old one's owner and group, as far as this process may: the group is
// what lets the other studio machines write the list. false when the group could not be kept.
bool KeepOwnership(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    return now.st_gid == old.st_gid || fchown(fd, uid_t(-1), old.st_gid) == 0;
}

// The way to replace a file whose folder allows no new file, or whose group a new file could
// not have: truncate and write it where it is. Not atomic, so the old contents are kept in
// memory and put back when the write fails (a full disk).
void RewriteInPlace(int fd, const brx::cstring& path, const std::string& bytes,
                    std::string_view why) {
    std::string old;
    brx::cstring reason;
    const bool haveOld = brx::ReadBounded(fd, kMaxMasterFileBytes, old, reason);
    if (WriteWhole(fd, bytes)) {
        close(fd);
        brx::LogLine(Format("Master camera list '%1': %2, so it was rewritten in place (not "
                            "atomic: a reader meanwhile may have seen part of it)",
                            path, why)
                         .view());
        return;
    }
    const int err = errno;
    if (haveOld)
        (void)WriteWhole(fd, old);
    close(fd);
    CantWrite(path, err);
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

brx::cstring ResolveMasterFile(const brx::cstring& path) {
    struct stat link {};
    if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (realpath(path, resolved))
        return brx::cstring(resolved);
    const int err = errno;
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    const brx::cstring to(target, n > 0 ? size_t(n) : 0);
    if (err == ENOENT)
        brx::ThrowError(
            Format("Master camera list '%1' is a link to '%2', which does not exist", path, to)
                .view());
    brx::ThrowError(Format("Master camera list '%1' is a link to '%2', which can't be followed: %3",
                           path, to, brx::errstr(err))
                        .view());
}

bool ReadMasterFile(const brx::cstring& path, std::string& bytes) {
    const int fd = brx::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        brx::ThrowError(
            Format("Can't open file '%1' for reading: %2", path, brx::RegularFileError(errno))
                .view());
    }
    brx::cstring reason;
    const bool ok = brx::ReadBounded(fd, kMaxMasterFileBytes, bytes, reason);
    close(fd);
    if (!ok)
        brx::ThrowError(Format("Can't read file '%1': %2", path, reason).view());
    return true;
}

void ReplaceMasterFile(const brx::cstring& path, const std::string& bytes) {
    struct stat old {};
    const bool exists = stat(path, &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        brx::ThrowError(Format("Can't write file '%1': not a regular file", path).view());

    const brx::cstring folder = brx::GetFilePath(path);
    brx::cstring tempName = brx::DirFileJoin(folder, brx::GetFileNameExt(path));
    tempName << kTempMark << std::string_view("XXXXXX", kTempRandom);
    int fd = mkstemp(tempName.GetBuffer(tempName.length()));
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM)) {
            const int inPlace = brx::OpenRegularFile(path, O_RDWR);
            if (inPlace >= 0)
                return RewriteInPlace(inPlace, path, bytes, "its folder allows no new file");
        }
        brx::ThrowError(
            Format("Can't open file '%1' for writing: %2", path, brx::errstr(err)).view());
    }
    auto fail = [&](int err) {
        close(fd);
        unlink(tempName);
        CantWrite(path, err);
    };
    if (!WriteAt(fd, bytes, 0))
        fail(errno);
    if (exists && !KeepOwnership(fd, old)) {
        const int inPlace = brx::OpenRegularFile(path, O_RDWR);
        if (inPlace >= 0) {
            close(fd);
            unlink(tempName);
            return RewriteInPlace(inPlace, path, bytes, "a new file could not have its group");
        }
        // Not writable in place either: the folder allows the replacement, as it always did.
    }
    // After the owner: a change of owner clears the set-id bits.
    if (fchmod(fd, exists ? (old.st_mode & 07777) : NewFileMode()) != 0)
        fail(errno);
    if (fsync(fd) != 0)
        fail(errno);
    if (close(fd) != 0) {
        const int err = errno;
        unlink(tempName);
        CantWrite(path, err);
    }
    if (rename(tempName, path) != 0) {
        const int err = errno;
        unlink(tempName);
        CantWrite(path, err);
    }
    // The rename itself is durable once the folder is.
    const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

void RemoveStaleTemporaries(const brx::cstring& path) {
    const brx::cstring folder = brx::GetFilePath(path);
    brx::cstring prefix = brx::GetFileNameExt(path);
    prefix << kTempMark;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() != prefix.length() + kTempRandom || !name.starts_with(prefix.view()))
            continue;
        bool random = true;
        for (char c : name.substr(prefix.length()))
            random = random &&
                     ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        const brx::cstring full = brx::DirFileJoin(folder, name);
        struct stat st {};
        if (!random || lstat(full, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlink(full) == 0)
            brx::LogLine(Format("Master camera list: removed '%1', left by an export that "
                                "did not finish",
                                full)
                             .view());
    }
    closedir(dir);
}

}  // namespace lumora
