/*
 * Both lookups ask statx through one helper, pass on its empty answer when the call fails, and
 * pack the chosen stamp with the file's type into a FileTime.
 */
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace lumora {

namespace {

std::optional<struct statx> StatX(brx::strptr path, unsigned mask) {
    if (path.len == 0)
        return std::nullopt;
    // A view carries no promise of a terminating zero, which statx needs, hence the copy.
    std::string zs(path.view());
    struct statx st {};
    if (::statx(AT_FDCWD, zs.c_str(), 0, mask, &st) != 0)
        return std::nullopt;
    return st;
}

FileTime FromStamp(const struct statx& st, const statx_timestamp& t, bool birth) {
    return FileTime{t.tv_sec, t.tv_nsec, birth, S_ISDIR(st.stx_mode), S_ISREG(st.stx_mode)};
}

}  // namespace

std::optional<FileTime> GetFileCreationTime(brx::strptr path) {
    // The modification time is requested in the same call, so the fallback needs no second statx.
    auto st = StatX(path, STATX_BTIME | STATX_MTIME | STATX_TYPE);
    if (!st)
        return std::nullopt;
    // The kernel says in stx_mask whether this file system records a birth time.
    if (st->stx_mask & STATX_BTIME)
        return FromStamp(*st, st->stx_btime, true);
    return FromStamp(*st, st->stx_mtime, false);
}

std::optional<FileTime> GetFileModificationTime(brx::strptr path) {
    auto st = StatX(path, STATX_MTIME | STATX_TYPE);
    if (!st)
        return std::nullopt;
    return FromStamp(*st, st->stx_mtime, false);
}

}  // namespace lumora
