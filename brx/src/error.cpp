#include "brx/error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace brx {

namespace {
// The concatenated texts of the open prefix scopes of this thread.
thread_local std::string tlsPrefix;
}  // namespace

ErrorX::ErrorX(std::string_view message) {
    message_.Add(tlsPrefix);
    message_.Add(message);
}

ErrorX::~ErrorX() = default;

TempErrorPrefix::TempErrorPrefix(std::string_view text) : restoreLength_(tlsPrefix.size()) {
    tlsPrefix.append(text);
}

TempErrorPrefix::~TempErrorPrefix() {
    tlsPrefix.resize(restoreLength_);
}

cstring GetErrorPrefix() {
    return cstring(tlsPrefix);
}

cstring errstr(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return cstring(text);
}

cstring errstr() {
    return errstr(errno);
}

void ThrowError(std::string_view message) {
    throw ErrorX(message);
}

}  // namespace brx
