// brx::ErrorX, the one exception type of the library family, and error-prefix scopes.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Raised everywhere inside the library family; the message already carries every
// TempErrorPrefix open on the raising thread at construction time.
class BRX_API ErrorX : public std::exception {
  public:
    explicit ErrorX(std::string_view message);
    ErrorX(const ErrorX&) = default;
    ErrorX& operator=(const ErrorX&) = default;
    ~ErrorX() override;

    const char* what() const noexcept override { return message_.c_str(); }
    const cstring& message() const { return message_; }

  private:
    cstring message_;
};

// While alive, puts `text` in front of the message of every ErrorX raised on this thread.
// Scopes nest: the outermost text comes first.
class BRX_API TempErrorPrefix {
  public:
    explicit TempErrorPrefix(std::string_view text);
    ~TempErrorPrefix();
    TempErrorPrefix(const TempErrorPrefix&) = delete;
    TempErrorPrefix& operator=(const TempErrorPrefix&) = delete;

  private:
    size_t restoreLength_;
};

// The prefix text currently in force on this thread (all open scopes, outermost first).
BRX_API cstring GetErrorPrefix();

// Text of the last system error (errno), e.g. "No such file or directory".
BRX_API cstring errstr();
BRX_API cstring errstr(int errnum);

// Raise ErrorX with the message.
[[noreturn]] BRX_API void ThrowError(std::string_view message);

}  // namespace brx
