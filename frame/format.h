// Messages with placeholders: "%1" ... "%4" are filled in argument order, each substitution
// working on the result of the previous one, so a "%2" carried in by the first argument is
// filled by the second. Every occurrence of a placeholder is replaced; placeholders without
// an argument stay as they are.
//
//   lumora::Format("%1 must be at least %2 letters", "Name", 3)  ->  "Name must be at least 3
//   letters"
//
// Integers and unsigned integers read in decimal, reals in their short decimal form (35, 35.5).
// One overload per argument list that the library's messages use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brx/cstring.h"

namespace lumora {

// A text argument: any string form; a null pointer is the empty text.
class FormatText {
  public:
    FormatText(const char* zs) : view_(brx::strptr(zs).view()) {}
    FormatText(std::string_view v) : view_(v) {}
    FormatText(const std::string& s) : view_(s) {}
    FormatText(const brx::cstring& s) : view_(s.view()) {}
    std::string_view view() const { return view_; }

  private:
    std::string_view view_;
};

brx::cstring Format(FormatText format, FormatText a1);
brx::cstring Format(FormatText format, int a1);
brx::cstring Format(FormatText format, double a1);
brx::cstring Format(FormatText format, FormatText a1, int a2);
brx::cstring Format(FormatText format, int a1, int a2);
brx::cstring Format(FormatText format, FormatText a1, FormatText a2);
brx::cstring Format(FormatText format, double a1, double a2);
brx::cstring Format(FormatText format, FormatText a1, FormatText a2, FormatText a3);
brx::cstring Format(FormatText format, FormatText a1, FormatText a2, unsigned a3, FormatText a4);

}  // namespace lumora
