// Folder listing with wildcard patterns, a checked file handle and file sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Wildcard match as the original platform did it: '*' any run, '?' one character, ASCII case
// ignored; "*.*" matches every name, with or without a dot.
BRX_API bool WildcardMatchQ(strptr pattern, strptr name);

// The entries of one folder whose names match a pattern, "." and ".." left out, in byte
// order of their names (the folder is read once, at construction). A folder that cannot be
// read gives no entries, as an empty one does.
//
//   for (brx::FileIterator it(folder, "*.jpg"); it; ++it) use(it.GetPathName());
class BRX_API FileIterator {
  public:
    FileIterator(strptr folder, strptr pattern);
    // One text: the folder part and the pattern as the name part ("/pics/*.*"); a pattern
    // without '/' lists the current folder.
    explicit FileIterator(strptr pathPattern);

    // An entry is current.
    bool Valid() const { return index_ < entries_.size(); }
    explicit operator bool() const { return Valid(); }
    FileIterator& operator++() {
        Next();
        return *this;
    }
    void Next();

    // The current entry is a folder (symbolic links followed). Answered from the listing
    // where the file system gives entry types, so that a listing costs no stat per entry.
    bool DirectoryQ() const;
    // The current entry's name, and the folder joined with it.
    const cstring& GetFileName() const { return entries_[index_].name; }
    cstring GetPathName() const;
    const cstring& GetFolder() const { return folder_; }

  private:
    void Read(strptr pattern);

    struct Entry {
        cstring name;
        unsigned char type;  // d_type: DT_UNKNOWN and DT_LNK need a stat
    };
    cstring folder_;
    std::vector<Entry> entries_;
    size_t index_ = 0;
};

// An owned file descriptor. The *X operations raise ErrorX naming the file and the system's
// reason ("Can't open file '/x': No such file or directory").
class BRX_API WinFile {
  public:
    WinFile() = default;
    ~WinFile();
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;
    WinFile(WinFile&& other) noexcept;
    WinFile& operator=(WinFile&& other) noexcept;

    // Closes what is open first.
    void OpenReadX(strptr path);
    // Creates or truncates (mode 0666 before the umask).
    void OpenWriteX(strptr path);
    // Writes all n bytes (retrying short writes).
    void WriteX(const void* data, size_t n);
    // Reads exactly n bytes; the end of the file before that raises.
    void ReadX(void* data, size_t n);
    // Reads up to n bytes; 0 at the end of the file.
    size_t ReadSomeX(void* data, size_t n);
    void SeekX(int64_t offset);
    int64_t SizeX() const;
    // Closes; a failing close (data not written) raises.
    void CloseX();
    // Hands the descriptor to the caller, who closes it; the object becomes closed.
    int Detach();

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const cstring& path() const { return path_; }

  private:
    [[noreturn]] void Fail(const char* what) const;

    int fd_ = -1;
    cstring path_;
};

// Size in bytes of the file at path, or -1 when it cannot be examined.
BRX_API int64_t getfilesize(strptr path);

}  // namespace brx
