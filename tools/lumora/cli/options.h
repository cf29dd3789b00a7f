// The command line's one option layer, shared by every lumora command and by lumora-scan:
// what a command accepts (Spec), the parse (options before or after the operands, "--" ends
// them), the help text, the man page made from the same text, and usage errors.
//
// Conventions, as in git and exiftool: -h/--help prints the help on stdout and exits 0; an
// unknown option, a missing value or a wrong number of operands is a usage error (stderr,
// exit 2); an argument that starts with '-' is never an operand unless it follows "--" (or is
// a negative number for a command that takes numbers).
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Option {
    const char* name;             // the long name without its dashes: "port" for --port
    char letter = 0;              // the short name ('p' for -p), 0 for none
    const char* value = nullptr;  // the value's placeholder ("PATH"); null for a flag
    const char* help = "";        // one line
};

// --json, for the commands whose output scripts read.
inline constexpr Option kJsonOption{"json", 0, nullptr, "print the result as JSON on stdout"};

struct Spec {
    const char* name = "";              // the command word: "turntable"
    const char* operands = "";          // the operands in the synopsis: "ACTION [VALUE]"
    const char* summary = "";           // one line, for the command list
    const char* description = nullptr;  // paragraphs for --help and the man page (blank-line
                                        // separated); lines starting with two spaces are kept
                                        // as they are
    std::vector<Option> options = {};
    size_t minOperands = 0;
    size_t maxOperands = std::numeric_limits<size_t>::max();
    bool negativeNumbers = false;  // "-45" is an operand (an angle), not an option
};

// What the parse found. Options are looked up by their long name.
class Parsed {
  public:
    bool Has(std::string_view name) const;
    // The last value given for the option, or null.
    const std::string* Value(std::string_view name) const;
    // Every value given for the option, in order.
    std::vector<std::string> Values(std::string_view name) const;
    const std::vector<std::string>& operands() const { return operands_; }
    bool json() const { return Has("json"); }
    bool help() const { return help_; }

  private:
    friend Parsed Parse(const Spec&, const std::vector<std::string>&);
    std::vector<std::pair<std::string, std::string>> options_;  // name, value ("" for flags)
    std::vector<std::string> operands_;
    bool help_ = false;
};

// A malformed command line; what() says what is wrong ("unknown option '--frob'").
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses args (without the program and command words). -h/--help anywhere before "--" sets
// help() and nothing else is checked. Throws UsageError.
Parsed Parse(const Spec& spec, const std::vector<std::string>& args);

// "usage: lumora turntable [OPTIONS] ACTION [VALUE]"
std::string UsageLine(const Spec& spec, std::string_view program = "lumora");
// The whole help: usage line, summary, description, options.
std::string HelpText(const Spec& spec, std::string_view program = "lumora");
// Prints the usage error, the usage line and where to find help on stderr; answers 2.
int ReportUsageError(const Spec& spec, const std::string& problem,
                     std::string_view program = "lumora");

// The man page of a program with these commands, in roff (man(7)).
struct ManPage {
    const char* program;
    const char* version;
    const char* summary;
    const char* description;  // paragraphs, as in Spec
    std::vector<const Spec*> commands;
    const char* environment = nullptr;  // "NAME\tmeaning" lines
    const char* exitStatus = nullptr;   // paragraphs
};
std::string ManText(const ManPage& page);

// Numbers from option values and operands: the whole text, finite, in range; false otherwise.
bool ToDouble(const std::string& text, double* out);
bool ToInt32(const std::string& text, int32_t* out);

// Messages of a command: "lumora info: ..." on stderr.
void Error(std::string_view command, std::string_view message);

// Progress goes to stderr, and only when it is a terminal.
bool ProgressWanted();

}  // namespace lumora::cli
