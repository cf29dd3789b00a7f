// brx::cstring, the library's owned string, and brx::strptr, a borrowed pointer and length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brx/api.h"

namespace brx {

// A non-owning view of characters. Not zero-terminated in general.
struct BRX_API strptr {
    const char* ptr = nullptr;
    size_t len = 0;

    strptr() = default;
    strptr(const char* p, size_t n) : ptr(p), len(n) {}
    strptr(const char* zs);  // null gives the empty view
    strptr(std::string_view v) : ptr(v.data()), len(v.size()) {}
    strptr(const std::string& s) : ptr(s.data()), len(s.size()) {}

    std::string_view view() const { return {ptr ? ptr : "", len}; }
    // <0, 0, >0 comparing without regard to ASCII case; a shorter prefix sorts first.
    int CompareNoCase(strptr other) const;
};

// The owned string. Stores its length; always zero-terminated.
class BRX_API cstring {
  public:
    cstring() = default;
    cstring(const char* zs) { Set(zs); }
    cstring(const char* p, size_t n) : s_(p, n) {}
    cstring(std::string_view v) : s_(v) {}
    cstring(std::string s) : s_(std::move(s)) {}

    // Assignment; a null pointer empties.
    cstring& Set(const char* zs);
    cstring& Set(const char* p, size_t n);
    cstring& Add(const char* p, size_t n);
    cstring& Add(std::string_view v) { return Add(v.data(), v.size()); }
    // printf-style formatting into this string (replaces the contents).
    cstring& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    cstring& MakeLower();
    cstring& TrimLeft();
    cstring& TrimRight();
    // Replaces every occurrence of `from` (non-empty) by `to`, in place / on a copy.
    cstring& Replace(std::string_view from, std::string_view to);
    cstring Replaced(std::string_view from, std::string_view to) const;

    // Decimal text: integers as they are, reals in the shortest form that reads back
    // (35, 35.5, 0.009).
    cstring& operator<<(int v);
    cstring& operator<<(unsigned v);
    cstring& operator<<(int64_t v);
    cstring& operator<<(double v);
    cstring& operator<<(std::string_view v) { return Add(v); }
    cstring& operator<<(const cstring& v) { return Add(v.view()); }
    cstring& operator<<(const char* zs) { return Add(strptr(zs).view()); }
    static cstring FromReal(double v);

    // Writable buffer of at least n characters; ReleaseBuffer(len) fixes the length
    // (-1: up to the first zero).
    char* GetBuffer(size_t n);
    void ReleaseBuffer(ptrdiff_t len = -1);
    void Flush() { s_.clear(); }

    const char* c_str() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    size_t length() const { return s_.size(); }
    bool empty() const { return s_.empty(); }
    std::string_view view() const { return s_; }
    operator std::string_view() const { return s_; }
    operator strptr() const { return strptr(s_.data(), s_.size()); }
    const std::string& str() const { return s_; }
    std::string& str() { return s_; }

    friend bool operator==(const cstring& a, const cstring& b) { return a.s_ == b.s_; }
    friend bool operator==(const cstring& a, std::string_view b) { return a.s_ == b; }
    friend bool operator==(const cstring& a, const std::string& b) { return a.s_ == b; }
    friend bool operator==(const cstring& a, const char* b) { return a.s_ == strptr(b).view(); }
    friend auto operator<=>(const cstring& a, const cstring& b) { return a.s_ <=> b.s_; }

  private:
    std::string s_;
};

// Case-insensitive (ASCII) equality, the platform's rule for file and key names.
BRX_API bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace brx
