/*
 * Formats printf-style text and passes it to the log, and for diagnostics to standard error as
 * well.
 */
#include "drivers/nikon/nikon_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "brx/log.h"

namespace lumora::nikon {
namespace {

// Measures with a first vsnprintf, then prints. The first pass uses up its argument list, hence
// the copy. For "abc" n is 3, the buffer gets 4 bytes for the terminator, and the text is cut back
// to 3. A formatting error gives an empty string.
std::string Formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n <= 0)
        return {};
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

// A log line without the line feeds of a diagnostic text (the log ends every line itself).
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n')) text.remove_suffix(1);
    return text;
}

}  // namespace

void Log(std::string_view line) {
    if (brx::LogEnabledQ())
        brx::LogLine(line);
}

void Logf(const char* format, ...) {
    if (!brx::LogEnabledQ())
        return;
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    brx::LogLine(text);
}

void Diagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    // Written whether or not the log is on.
    std::fputs(text.c_str(), stderr);
    Log(Trimmed(text));
}

}  // namespace lumora::nikon
