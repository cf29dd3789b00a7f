# Turns a string table text file into C++: run as
#   cmake -DINPUT=strings.txt -DOUTPUT=table.cpp -DNAME=Symbol -P string_table.cmake
# Each entry line is "ID<TAB>text"; the text is copied into a C string literal as it stands,
# so C escapes (\n, \t, \", \\, \x41) keep their meaning. Blank lines and lines starting
# with '#' are skipped. Sorting and the duplicate check happen at compile time.
if(NOT INPUT OR NOT OUTPUT OR NOT NAME)
  message(FATAL_ERROR "string_table.cmake needs INPUT, OUTPUT and NAME")
endif()

file(READ "${INPUT}" content)
# Keep list separators, escapes and brackets out of CMake's list handling (a backslash
# before the line end would otherwise join two lines).
string(REPLACE "\\" "@LUMORA_BSL@" content "${content}")
string(REPLACE ";" "@LUMORA_SEMI@" content "${content}")
string(REPLACE "[" "@LUMORA_OPEN@" content "${content}")
string(REPLACE "]" "@LUMORA_CLOSE@" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(entries "")
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t(.*)$")
    message(FATAL_ERROR "${INPUT}:${lineno}: expected \"ID<TAB>text\"")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  string(REPLACE "@LUMORA_SEMI@" ";" text "${text}")
  string(REPLACE "@LUMORA_OPEN@" "[" text "${text}")
  string(REPLACE "@LUMORA_CLOSE@" "]" text "${text}")
  string(REPLACE "@LUMORA_BSL@" "\\" text "${text}")
  # A backslash must start an escape; a lone trailing one would swallow the closing quote.
  string(REGEX REPLACE "\\\\\\\\" "" probe "${text}")
  if(probe MATCHES "\\\\$")
    message(FATAL_ERROR "${INPUT}:${lineno}: text ends in an unfinished escape")
  endif()
  # A bare double quote would end the literal early.
  string(REGEX REPLACE "\\\\." "" probe "${probe}")
  if(probe MATCHES "\"")
    message(FATAL_ERROR "${INPUT}:${lineno}: write a double quote as \\\"")
  endif()
  string(APPEND entries "    Entry(${id}u, \"${text}\", sizeof(\"${text}\") - 1),\n")
endforeach()

if(entries STREQUAL "")
  set(body "constexpr std::array<brx::StringTableEntry, 0> kUnsorted{};\n")
else()
  set(body "constexpr brx::StringTableEntry Entry(unsigned id, const char* text, size_t length) {\n    return brx::StringTableEntry{id, text, length};\n}\n\nconstexpr std::array kUnsorted{\n${entries}};\n")
endif()

file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by string_table.cmake; edit that file instead.
#include <algorithm>
#include <array>
#include <cstddef>

#include \"brx/strings.h\"

namespace {

${body}
constexpr auto Sorted() {
    auto t = kUnsorted;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return t;
}

constexpr bool Unique(const decltype(Sorted())& t) {
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i - 1].id == t[i].id) return false;
    return true;
}

constexpr auto kTable = Sorted();
static_assert(Unique(kTable), \"${INPUT}: an id appears twice\");

}  // namespace

const brx::StringTableEntry* ${NAME}(size_t* count) {
    *count = kTable.size();
    return kTable.data();
}
")
# Only touch the output when it changed, so an unchanged table rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
