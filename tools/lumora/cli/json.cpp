/*
 * Builds JSON as a tree and writes it out as text. Scalars are turned into their final text when
 * they are made, while objects and arrays keep their children in one member list and are joined
 * only when Text walks the tree. Strings and object keys share one quoting routine, so both get
 * the same escapes and UTF-8 repair.
 */
#include "tools/lumora/cli/json.h"

#include <charconv>
#include <cmath>

namespace lumora::cli {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 matches no case and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // The mask drops the length bits of the lead byte. For C3 A9, n is 2 and the mask 0x1F, so 3
    // << 6 | 0x29 gives 0xE9.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return n;
}

std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = Utf8Length(s, i);
        // Only one byte is skipped, so a valid character right after a broken one is kept.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
        i += n;
    }
    return out + "\"";
}

template <class T>
std::string Shortest(T value) {
    char buf[64];
    // With no format given, to_chars picks the shortest text for T itself: the float 0.1 prints as
    // 0.1, which it would not if widened to double.
    auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
    return error == std::errc() ? std::string(buf, end) : "null";
}

}  // namespace

Json Json::String(std::string_view text) {
    Json j;
    j.literal_ = Quoted(text);
    return j;
}

Json Json::Int(int64_t value) {
    Json j;
    j.literal_ = std::to_string(value);
    return j;
}

Json Json::Number(float value) {
    Json j;
    if (std::isfinite(value))
        j.literal_ = Shortest(value);
    return j;
}

Json Json::Number(double value) {
    Json j;
    if (std::isfinite(value))
        j.literal_ = Shortest(value);
    return j;
}

Json Json::Bool(bool value) {
    Json j;
    j.literal_ = value ? "true" : "false";
    return j;
}

Json& Json::Add(std::string_view key, Json value) {
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    members_.emplace_back(std::string(), std::move(value));
    return *this;
}

// Recurses through the children; array keys are empty and left out.
std::string Json::Text() const {
    if (kind_ == kLiteral)
        return literal_;
    std::string out(1, kind_ == kObject ? '{' : '[');
    bool first = true;
    for (const auto& [key, value] : members_) {
        if (!first)
            out += ',';
        first = false;
        if (kind_ == kObject)
            out += Quoted(key) + ':';
        out += value.Text();
    }
    return out + (kind_ == kObject ? '}' : ']');
}

void Json::Print(std::FILE* out) const {
    std::string text = Text() + "\n";
    std::fputs(text.c_str(), out);
}

}  // namespace lumora::cli
