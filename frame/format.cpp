/*
 * Builds messages by filling numbered placeholders in a copy of the format text. Each overload
 * turns its numbers into text, lets Fill make the copy with "%1" replaced, then replaces the
 * higher placeholders in that copy in ascending order. That order shows in the result:
 * Format("%1", "%2", 3) goes from "%1" to "%2" to "3".
 */
#include "frame/format.h"

namespace lumora {

namespace {

brx::cstring Text(int v) {
    brx::cstring s;
    s << v;
    return s;
}

brx::cstring Text(unsigned v) {
    brx::cstring s;
    s << v;
    return s;
}

brx::cstring Text(double v) {
    return brx::cstring::FromReal(v);
}

// Placeholders match as plain text, so "%10" is read as "%1" followed by "0". A temporary from
// Text may be passed as a1, since it lives until the call returns.
brx::cstring Fill(FormatText format, std::string_view a1) {
    return brx::cstring(format.view()).Replaced("%1", a1);
}

}  // namespace

brx::cstring Format(FormatText format, FormatText a1) {
    return Fill(format, a1.view());
}

brx::cstring Format(FormatText format, int a1) {
    return Fill(format, Text(a1));
}

brx::cstring Format(FormatText format, double a1) {
    return Fill(format, Text(a1));
}

brx::cstring Format(FormatText format, FormatText a1, int a2) {
    brx::cstring s = Fill(format, a1.view());
    s.Replace("%2", Text(a2));
    return s;
}

brx::cstring Format(FormatText format, int a1, int a2) {
    brx::cstring s = Fill(format, Text(a1));
    s.Replace("%2", Text(a2));
    return s;
}

brx::cstring Format(FormatText format, FormatText a1, FormatText a2) {
    brx::cstring s = Fill(format, a1.view());
    s.Replace("%2", a2.view());
    return s;
}

brx::cstring Format(FormatText format, double a1, double a2) {
    brx::cstring s = Fill(format, Text(a1));
    s.Replace("%2", Text(a2));
    return s;
}

brx::cstring Format(FormatText format, FormatText a1, FormatText a2, FormatText a3) {
    brx::cstring s = Fill(format, a1.view());
    s.Replace("%2", a2.view());
    s.Replace("%3", a3.view());
    return s;
}

// a3 has its own unsigned Text overload, so 3000000000 prints as written and not as a negative
// number.
brx::cstring Format(FormatText format, FormatText a1, FormatText a2, unsigned a3, FormatText a4) {
    brx::cstring s = Fill(format, a1.view());
    s.Replace("%2", a2.view());
    s.Replace("%3", Text(a3));
    s.Replace("%4", a4.view());
    return s;
}

}  // namespace lumora
