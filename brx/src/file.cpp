/*
 * Matches names against wildcards, lists folders and wraps a POSIX file descriptor. A FileIterator
 * reads and sorts its whole listing when constructed, so later changes in the folder don't show. A
 * WinFile owns its descriptor, with -1 for none, and closes it when destroyed. Its failing system
 * calls raise an error through Fail, which takes the reason from errno, so errno must be set
 * before that call.
 */
#include "brx/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "brx/error.h"
#include "brx/path.h"

namespace brx {

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Iterative wildcard match with single-star backtracking: linear in practice, no recursion
// for hostile patterns.
bool Match(std::string_view pat, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // A star is always a wildcard, also where the name holds a '*' itself.
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == '?' || Lower(pat[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // For "a*b" and "acbb" the star first takes nothing, then "c", then "cb", and the last
            // "b" fits the end.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The name is used up here, so any pattern text left other than stars means no match.
    return p == pat.size();
}

}  // namespace

bool WildcardMatchQ(strptr pattern, strptr name) {
    std::string_view pat = pattern.view();
    // "*.*" (and "*.*.*" ...: stars and dots between a first and a last star) matched every
    // name on the original platform, names without a dot included.
    if (pat.size() > 1 && pat.front() == '*' && pat.back() == '*' &&
        pat.find_first_not_of("*.") == std::string_view::npos)
        return true;
    return Match(pat, name.view());
}

FileIterator::FileIterator(strptr folder, strptr pattern) : folder_(folder.view()) {
    Read(pattern);
}

FileIterator::FileIterator(strptr pathPattern) {
    std::string_view p = pathPattern.view();
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        folder_.Set(".");
        Read(p);
    } else {
        folder_.Set(p.data(), slash == 0 ? 1 : slash);
        Read(p.substr(slash + 1));
    }
}

void FileIterator::Read(strptr pattern) {
    std::string dir = folder_.empty() ? std::string(".") : folder_.str();
    DIR* d = ::opendir(dir.c_str());
    // A folder that can't be opened gives an empty listing, not an error.
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        if (WildcardMatchQ(pattern, name))
            entries_.push_back({cstring(name), e->d_type});
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the listing repeatable.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

void FileIterator::Next() {
    if (index_ < entries_.size())
        ++index_;
}

bool FileIterator::DirectoryQ() const {
    if (!Valid())
        return false;
    const unsigned char type = entries_[index_].type;
    // Some file systems don't report a type, and a link's entry doesn't tell what it points to, so
    // both are decided from the path.
    if (type != DT_UNKNOWN && type != DT_LNK)
        return type == DT_DIR;
    return brx::DirectoryQ(GetPathName());
}

// Call this while Valid() holds: the index isn't checked here.
cstring FileIterator::GetPathName() const {
    return DirFileJoin(folder_, entries_[index_].name);
}

WinFile::~WinFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

WinFile::WinFile(WinFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

WinFile& WinFile::operator=(WinFile&& other) noexcept {
    // Without this test, assigning a file to itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void WinFile::Fail(const char* what) const {
    // Saved first, because the formatting calls below may change errno.
    int err = errno;
    cstring msg;
    msg.Format("Can't %s file '%s': %s", what, path_.c_str(), errstr(err).c_str());
    ThrowError(msg);
}

// The file held before is closed even if the new one can't be opened; fd_ is then -1. path_ is set
// first so that the error names the new file.
void WinFile::OpenReadX(strptr path) {
    if (fd_ >= 0)
        ::close(fd_);
    path_.Set(path.ptr, path.len);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        Fail("open");
}

void WinFile::OpenWriteX(strptr path) {
    if (fd_ >= 0)
        ::close(fd_);
    path_.Set(path.ptr, path.len);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        Fail("create");
}

void WinFile::WriteX(const void* data, size_t n) {
    if (fd_ < 0) {
        // No system call has failed here, so errno is set by hand for Fail.
        errno = EBADF;
        Fail("write");
    }
    const char* p = static_cast<const char*>(data);
    // write may take less than asked: if it takes 4096 of 10000 bytes, the next call starts 4096
    // further on with 5904 left.
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            Fail("write");
        }
        p += w;
        n -= size_t(w);
    }
}

// May return fewer bytes than asked; 0 for a nonzero n means the end of the file.
size_t WinFile::ReadSomeX(void* data, size_t n) {
    if (fd_ < 0) {
        errno = EBADF;
        Fail("read");
    }
    for (;;) {
        ssize_t r = ::read(fd_, data, n);
        if (r >= 0)
            return size_t(r);
        if (errno != EINTR)
            Fail("read");
    }
}

void WinFile::ReadX(void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        size_t r = ReadSomeX(p, n);
        if (r == 0) {
            // Reaching the end sets no errno, so this message is built without Fail.
            cstring msg;
            msg.Format("Can't read file '%s': unexpected end of file", path_.c_str());
            ThrowError(msg);
        }
        p += r;
        n -= r;
    }
}

void WinFile::SeekX(int64_t offset) {
    if (fd_ < 0)
        errno = EBADF;
    if (fd_ < 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        Fail("seek in");
}

int64_t WinFile::SizeX() const {
    struct stat st;
    if (fd_ < 0)
        errno = EBADF;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        Fail("examine");
    return int64_t(st.st_size);
}

void WinFile::CloseX() {
    if (fd_ < 0)
        return;
    int fd = fd_;
    // Forgotten before closing, so that the destructor can't close the same number again after an
    // error, when it may already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        Fail("close");
}

// The caller now owns the descriptor and must close it.
int WinFile::Detach() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Gives -1 for an empty path or a failing stat. The path is copied because a strptr needn't end in
// a zero byte.
int64_t getfilesize(strptr path) {
    if (path.len == 0)
        return -1;
    std::string zs(path.view());
    struct stat st;
    if (::stat(zs.c_str(), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

}  // namespace brx
