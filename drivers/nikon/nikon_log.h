// The driver's log lines, and the MAID module's own diagnostic lines.
//
// Log lines go to the log whenever it is on, under no category (as the DCS Pro driver's).
// Diagnostic lines are the texts the MAID binding prints for the module's events and its
// loading failures; they go to standard error, never standard output (a host's output is its
// own: a script reads a command's results, JSON among them, from there), and to the log.
#pragma once

#include <string_view>

namespace lumora::nikon {

void Log(std::string_view line);
// printf-style; the line is formatted only when the log is on.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style, written as formatted (the texts carry their own line feeds).
void Diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumora::nikon
