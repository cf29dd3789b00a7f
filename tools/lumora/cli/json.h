// A small JSON writer for --json output: values built in order, printed compact. Strings are
// written as UTF-8; bytes that are not valid UTF-8 (a file name can hold any) become U+FFFD.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::cli {

class Json {
  public:
    Json() = default;  // null
    static Json Object() { return Json(kObject); }
    static Json Array() { return Json(kArray); }
    static Json String(std::string_view text);
    static Json Int(int64_t value);
    // Shortest text that reads back as the same float / double; null when not finite.
    static Json Number(float value);
    static Json Number(double value);
    static Json Bool(bool value);

    // Object members in the order added; a key added twice is written twice.
    Json& Add(std::string_view key, Json value);
    Json& Add(std::string_view key, std::string_view text) { return Add(key, String(text)); }
    Json& Add(std::string_view key, const char* text) { return Add(key, String(text)); }
    // Array elements.
    Json& Push(Json value);

    std::string Text() const;
    // Text and a newline, on out.
    void Print(std::FILE* out = stdout) const;

  private:
    enum Kind { kLiteral, kObject, kArray };
    explicit Json(Kind kind) : kind_(kind) {}
    Kind kind_ = kLiteral;
    std::string literal_ = "null";                       // the written text of a literal
    std::vector<std::pair<std::string, Json>> members_;  // keys empty for arrays
};

}  // namespace lumora::cli
