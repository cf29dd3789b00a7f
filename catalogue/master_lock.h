// The master file's advisory lock, so that two machines exporting at once do not each merge
// the old file and replace each other's result: an export re-reads, merges and replaces the
// file while it holds the lock.
//
// The lock is an fcntl write lock on "<master file>.lock" beside the file (open file
// description locks: they work over NFS, are released when the process dies, and exclude
// threads of one process as well). The lock file is made with the master file's permissions
// and group, so that every machine that may write the list may lock it, and is never
// deleted. Where the folder does not allow a new file, the master file itself is locked: its
// replacement is then rewritten in place, so the locked file stays the one that is read.
#pragma once

#include <chrono>

#include "brx/cstring.h"

namespace lumora {

// Long enough for another machine's export over a slow share, short enough to tell the user.
inline constexpr std::chrono::milliseconds kMasterLockWait{20000};

class MasterFileLock {
  public:
    // Takes the lock of the master file at path (a link already resolved), waiting up to
    // wait for another holder; raises brx::ErrorX saying why when it cannot be had.
    explicit MasterFileLock(const brx::cstring& masterFile,
                            std::chrono::milliseconds wait = kMasterLockWait);
    ~MasterFileLock();
    MasterFileLock(const MasterFileLock&) = delete;
    MasterFileLock& operator=(const MasterFileLock&) = delete;

    // The file that carries the lock.
    const brx::cstring& path() const { return path_; }

  private:
    int fd_ = -1;
    brx::cstring path_;
};

}  // namespace lumora
