/*
 * Checks typed names and numbers; the pixel size check also rewrites the caller's text, so a value
 * may differ after a successful call.
 */
#include "catalogue/dialogs/validators.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "catalogue/camera_list.h"
#include "catalogue/checks.h"

namespace lumora {

bool NameValidator::Validate(brx::cstring& error, brx::cstring& value) {
    return NameRule(value, label_.view(), taken_, error);
}

bool PixelSizeValidator::Validate(brx::cstring& error, brx::cstring& value) {
    const std::string text(value.view());
    const char* begin = text.c_str();
    char* end = nullptr;
    const float f = std::strtof(begin, &end);
    while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // No number read gives end == begin, and text left after the blanks is refused: "2.5 " passes,
    // "2.5um" does not. Zero and negative sizes fail f > 0.
    if (end == begin || !end || *end || !std::isfinite(f) || !(f > 0)) {
        error = "Please specify pixel size in microns.";
        return false;
    }
    value = brx::cstring::FromReal(FocalValue(f));
    return true;
}

double TypedValue(std::string_view text) {
    const std::string s(text);
    // Unlike the pixel size check, trailing text is ignored: "50 mm" gives 50, while "abc" and "0"
    // give -1.
    const double v = std::strtod(s.c_str(), nullptr);
    return std::isfinite(v) && v > 0 ? v : -1;
}

}  // namespace lumora
