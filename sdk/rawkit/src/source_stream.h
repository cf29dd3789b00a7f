// LibRaw's input over a ByteSource, in place of its own file streams: those open the path
// again (a FIFO put there meanwhile would block) and its buffer stream needs the whole file in
// memory. LibRaw reads only what it parses, so a preview costs its directories and its bytes.
#pragma once

#include <libraw/libraw.h>

#include <cstdio>
#include <cstring>

#include "byte_source.h"

namespace rawkit {

class SourceStream final : public LibRaw_abstract_datastream {
  public:
    explicit SourceStream(ByteSource& source) : source_(source) {}

    int valid() override { return 1; }
    int read(void* dst, size_t size, size_t count) override {
        if (size == 0 || count == 0 || count > SIZE_MAX / size)
            return 0;
        const size_t got = source_.Read(uint64_t(at_), dst, size * count);
        at_ += INT64(got);
        return int(got / size);
    }
    // As LibRaw's buffer stream: a position is held within 0..size.
    int seek(INT64 offset, int whence) override {
        INT64 base = whence == SEEK_CUR ? at_ : whence == SEEK_END ? size() : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        INT64 to = offset > 0 && base > INT64_MAX - offset ? size() : base + offset;
        at_ = to < 0 ? 0 : to > size() ? size() : to;
        return 0;
    }
    INT64 tell() override { return at_; }
    INT64 size() override { return INT64(source_.Size()); }
    // The decoders of compressed raws read a byte at a time: those come from a buffer of the
    // stream's own, without a call into the source each.
    int get_char() override {
        if (at_ < bufferAt_ || at_ >= bufferAt_ + INT64(bufferSize_)) {
            bufferAt_ = at_;
            bufferSize_ = source_.Read(uint64_t(at_), buffer_, sizeof buffer_);
            if (bufferSize_ == 0)
                return -1;
        }
        return buffer_[at_++ - bufferAt_];
    }
    // fgets: up to n - 1 characters, the line break kept.
    char* gets(char* s, int n) override {
        if (n <= 0 || eof())
            return nullptr;
        int i = 0;
        while (i < n - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            s[i++] = char(c);
            if (c == '\n')
                break;
        }
        s[i] = 0;
        return s;
    }
    // One number, read from a copy that ends in a zero (the file's bytes need not), the
    // position moved past it as LibRaw's buffer stream moves it.
    int scanf_one(const char* format, void* value) override {
        if (eof())
            return -1;
        char text[32] = {};
        const size_t got = source_.Read(uint64_t(at_), text, sizeof text - 1);
        const int result = std::sscanf(text, format, value);
        if (result > 0) {
            size_t step = 0;
            while (step < got) {
                ++step;
                const char c = text[step];
                if (c == 0 || c == ' ' || c == '\t' || c == '\n' || step > 24)
                    break;
            }
            at_ += INT64(step);
        }
        return result;
    }
    // A file cut since it was opened ends where the cut is: LibRaw's readers stop there.
    int eof() override { return at_ >= size() || source_.Shrunk(); }
    void* make_jas_stream() override { return nullptr; }
    // No name: LibRaw opens no companion file beside this one.
    const char* fname() override { return nullptr; }

  private:
    ByteSource& source_;
    INT64 at_ = 0;
    unsigned char buffer_[4096];
    INT64 bufferAt_ = 0;
    size_t bufferSize_ = 0;
};

}  // namespace rawkit
