/*
 * Holds an exclusive turn at the master file for as long as a MasterFileLock lives. The
 * constructor opens or creates the lock file, falls back to the master file where that is denied,
 * then polls for a write lock until a deadline; the destructor closes the descriptor. An export
 * has to construct it before reading the file for its merge and keep it until the replacement is
 * in place.
 */
#include "catalogue/master_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "brx/error.h"
#include "brx/log.h"
#include "brx/regular_file.h"
#include "frame/format.h"

namespace lumora {

namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

// The lock file, made where missing with the master file's permission bits and group.
int OpenLockFile(const brx::cstring& lockPath, const brx::cstring& masterFile) {
    // Opens first and creates exclusively second, so that a single machine makes the file and sets
    // its mode and group; the loser of that race gets EEXIST and goes round to open the winner's
    // file. On failure errno is left as it was, because the constructor chooses its fallback by
    // it.
    for (;;) {
        int fd = brx::OpenRegularFile(lockPath, O_RDWR);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        struct stat master {};
        const bool known = stat(masterFile, &master) == 0;
        // The mask drops execute and set-id bits: a master file of mode 0755 asks for a lock file
        // of 0644.
        fd = brx::OpenRegularFile(lockPath, O_RDWR | O_CREAT | O_EXCL,
                                  known ? (master.st_mode & 0666) : 0666);
        if (fd < 0 && errno == EEXIST)
            continue;  // another machine made it just now
        if (fd >= 0 && known) {
            // Past the umask, so that the group that may write the list may lock it. Best
            // effort: whoever cannot give the group leaves the folder's.
            (void)fchown(fd, uid_t(-1), master.st_gid);
            (void)fchmod(fd, master.st_mode & 0666);
        }
        return fd;
    }
}

bool Denied(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

MasterFileLock::MasterFileLock(const brx::cstring& masterFile, std::chrono::milliseconds wait) {
    path_ = masterFile;
    path_ << ".lock";
    fd_ = OpenLockFile(path_, masterFile);
    if (fd_ < 0 && Denied(errno)) {
        // Taken now, because the next open may overwrite errno.
        const brx::cstring reason = brx::errstr();
        // fcntl grants a write lock only on a descriptor open for writing, hence O_RDWR although
        // nothing is written through it.
        fd_ = brx::OpenRegularFile(masterFile, O_RDWR);
        if (fd_ < 0)
            brx::ThrowError(Format("Can't lock master camera list '%1': can't create '%2': %3",
                                   masterFile, path_, reason)
                                .view());
        path_ = masterFile;
        brx::LogLine(Format("Master camera list '%1': no lock file can be made beside it (%2); "
                            "the file itself is locked",
                            masterFile, reason)
                         .view());
    } else if (fd_ < 0) {
        brx::ThrowError(Format("Can't lock master camera list '%1': can't open '%2': %3",
                               masterFile, path_, brx::RegularFileError(errno))
                            .view());
    }

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Zero l_start and l_len cover the whole file whatever its size, and open file description
        // locks require l_pid to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd_, F_OFD_SETLK, &lock) == 0)
            return;
        const int err = errno;
        if (err == EINTR)
            continue;
        // F_OFD_SETLK fails at once instead of blocking, which is what lets the wait be bounded; a
        // wait of 0 still makes one attempt.
        if ((err == EAGAIN || err == EACCES) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here.
        close(fd_);
        fd_ = -1;
        if (err == EAGAIN || err == EACCES) {
            // 20000 ms reads as 20, 1500 ms as 1.5.
            const brx::cstring seconds = brx::cstring::FromReal(double(wait.count()) / 1000);
            brx::ThrowError(Format("Master camera list '%1' is being written by another export "
                                   "(its lock '%2' is still held after %3 seconds); try again",
                                   masterFile, path_, seconds)
                                .view());
        }
        brx::ThrowError(
            Format("Can't lock master camera list '%1': %2", masterFile, brx::errstr(err)).view());
    }
}

MasterFileLock::~MasterFileLock() {
    // The lock file stays: were it deleted, a waiter could lock the removed file while another
    // machine creates and locks a new one.
    if (fd_ >= 0)
        close(fd_);  // releases the lock
}

}  // namespace lumora
