/*
 * Keeps text in a std::string and edits it in place; the editing calls return the string itself,
 * so they can be chained. A null pointer counts as empty text. Case folding and space tests know
 * ASCII alone and ignore the locale. GetBuffer opens the storage to outside writing, and
 * ReleaseBuffer then sets the real length.
 */
#include "brx/cstring.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brx {

namespace {
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

strptr::strptr(const char* zs) : ptr(zs), len(zs ? std::strlen(zs) : 0) {}

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII even where plain char is
// signed. If one text starts the other, the shorter sorts first: "ab" against "ABC" gives -1.
int strptr::CompareNoCase(strptr other) const {
    size_t n = len < other.len ? len : other.len;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(Lower(ptr[i]));
        unsigned char b = static_cast<unsigned char>(Lower(other.ptr[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (len == other.len)
        return 0;
    return len < other.len ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strptr(a).CompareNoCase(strptr(b)) == 0;
}

cstring& cstring::Set(const char* zs) {
    if (zs)
        s_.assign(zs);
    else
        s_.clear();
    return *this;
}

cstring& cstring::Set(const char* p, size_t n) {
    if (p)
        s_.assign(p, n);
    else
        s_.clear();
    return *this;
}

cstring& cstring::Add(const char* p, size_t n) {
    if (p && n)
        s_.append(p, n);
    return *this;
}

cstring& cstring::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        s_.clear();
        return *this;
    }
    s_.resize(size_t(n));
    std::vsnprintf(s_.data(), size_t(n) + 1, fmt, ap2);
    va_end(ap2);
    return *this;
}

cstring& cstring::MakeLower() {
    for (char& c : s_) c = Lower(c);
    return *this;
}

cstring& cstring::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

cstring& cstring::TrimRight() {
    size_t n = s_.size();
    while (n > 0 && IsSpace(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
}

// Scans left to right and doesn't search inserted text again: replacing "aa" by "b" in "aaa" hits
// at 0, goes on at 2 and gives "ba".
cstring& cstring::Replace(std::string_view from, std::string_view to) {
    if (from.empty())
        return *this;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = s_.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s_, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    // A hit leaves pos at 1 or more, as from isn't empty, so 0 means nothing was found.
    if (pos == 0)
        return *this;
    out.append(s_, pos, std::string::npos);
    s_ = std::move(out);
    return *this;
}

cstring cstring::Replaced(std::string_view from, std::string_view to) const {
    cstring copy(*this);
    copy.Replace(from, to);
    return copy;
}

cstring& cstring::operator<<(int v) {
    return Add(std::to_string(v));
}
cstring& cstring::operator<<(unsigned v) {
    return Add(std::to_string(v));
}
cstring& cstring::operator<<(int64_t v) {
    return Add(std::to_string(v));
}

cstring cstring::FromReal(double v) {
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, without a terminator,
    // so the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return cstring(buf, size_t(r.ptr - buf));
}

cstring& cstring::operator<<(double v) {
    return Add(FromReal(v).view());
}

char* cstring::GetBuffer(size_t n) {
    if (s_.size() < n)
        s_.resize(n);
    return s_.data();
}

// A negative len cuts at the first zero byte; a len beyond the current size changes nothing.
void cstring::ReleaseBuffer(ptrdiff_t len) {
    if (len < 0)
        s_.resize(std::strlen(s_.c_str()));
    else if (size_t(len) <= s_.size())
        s_.resize(size_t(len));
}

}  // namespace brx
