/*
 * Turns a command's argument list into options and operands by the rules of its Spec, and renders
 * the same Spec as usage line, help text and roff. Parse walks the arguments once, stores each
 * option under its long name whichever form was typed, and throws UsageError at the first problem;
 * the operand count is checked last. Help and man page share the label and sentence helpers, so
 * their wording agrees. The number parsers at the end also decide whether an argument such as -45
 * is a number.
 */
#include "tools/lumora/cli/options.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace lumora::cli {

namespace {

const Option* Find(const Spec& spec, std::string_view name) {
    for (const Option& o : spec.options)
        if (name == o.name)
            return &o;
    return nullptr;
}

const Option* FindLetter(const Spec& spec, char letter) {
    // Options without a short name have letter 0, and the first test keeps them out of the match.
    for (const Option& o : spec.options)
        if (o.letter && o.letter == letter)
            return &o;
    return nullptr;
}

// "-45", "-1.5", "-.5": what a negative angle looks like.
bool NegativeNumber(const std::string& a) {
    double v = 0;
    return a.size() > 1 && a[0] == '-' && ToDouble(a, &v);
}

// The first word of the operands' synopsis ("FILE" of "FILE..."), for "missing FILE".
std::string FirstOperand(const Spec& spec) {
    // Strips opening brackets, then cuts at the first separator: "ACTION [VALUE]" gives "ACTION"
    // and "[FILE...]" gives "FILE". An empty synopsis falls back to "operand".
    std::string_view s = spec.operands;
    while (!s.empty() && (s.front() == '[' || s.front() == '(')) s.remove_prefix(1);
    size_t end = s.find_first_of(" .|])");
    std::string word(s.substr(0, end));
    return word.empty() ? "operand" : word;
}

}  // namespace

bool Parsed::Has(std::string_view name) const {
    for (const auto& [n, v] : options_)
        if (n == name)
            return true;
    return false;
}

const std::string* Parsed::Value(std::string_view name) const {
    // Runs through to the end without stopping at a match, so a repeated option takes its last
    // value. The pointer refers into options_ and is good only while this Parsed lives unchanged.
    const std::string* last = nullptr;
    for (const auto& [n, v] : options_)
        if (n == name)
            last = &v;
    return last;
}

std::vector<std::string> Parsed::Values(std::string_view name) const {
    std::vector<std::string> all;
    for (const auto& [n, v] : options_)
        if (n == name)
            all.push_back(v);
    return all;
}

Parsed Parse(const Spec& spec, const std::vector<std::string>& args) {
    Parsed p;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The empty test comes first because a[0] is read next. Negative numbers have to be sorted
        // out here, before the option branches, or "-45" would be looked up as the letter 4.
        if (endOfOptions || a.empty() || a[0] != '-' ||
            (spec.negativeNumbers && NegativeNumber(a))) {
            p.operands_.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        if (a == "-")
            throw UsageError("'-' (standard input) is not read by this command");
        if (a.starts_with("--")) {
            size_t eq = a.find('=');
            // For "--port=/dev/ttyS0" eq is 6, so four characters from index 2 give "port".
            // Without '=' the count is npos, which takes the rest of the argument.
            std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
            // Help is handled before the lookup because no Spec has to list it; HelpText adds its
            // row by itself.
            if (name == "help") {
                p.help_ = true;
                continue;
            }
            const Option* o = Find(spec, name);
            if (!o)
                throw UsageError("unknown option '--" + name + "'");
            if (!o->value) {
                if (eq != std::string::npos)
                    throw UsageError("option '--" + name + "' takes no value");
                p.options_.emplace_back(name, "");
            } else if (eq != std::string::npos) {
                // Splitting at the first '=' leaves later ones in the value, and "--name=" gives
                // an empty value rather than an error.
                p.options_.emplace_back(name, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value whatever it looks like, even if it
                // starts with '-'. The increment keeps the loop from reading it again as an
                // argument of its own.
                p.options_.emplace_back(name, args[++i]);
            } else {
                throw UsageError("option '--" + name + "' needs a value (" + o->value + ")");
            }
            continue;
        }
        // Short options, bundled (-yv) or with their value attached (-p/dev/ttyS0).
        for (size_t j = 1; j < a.size(); ++j) {
            if (a[j] == 'h') {
                p.help_ = true;
                continue;
            }
            const Option* o = FindLetter(spec, a[j]);
            if (!o)
                throw UsageError(std::string("unknown option '-") + a[j] + "'");
            if (!o->value) {
                p.options_.emplace_back(o->name, "");
                continue;
            }
            // Whatever follows the letter is its value, so -p/dev/ttyS0 and -p /dev/ttyS0 store
            // the same pair. In -yp9, y is a flag and p gets "9", provided that the Spec defines
            // them so.
            if (j + 1 < a.size())
                p.options_.emplace_back(o->name, a.substr(j + 1));
            else if (i + 1 < args.size())
                p.options_.emplace_back(o->name, args[++i]);
            else
                throw UsageError(std::string("option '-") + a[j] + "' needs a value (" + o->value +
                                 ")");
            // The value used up the rest of this argument, so its characters must not be read as
            // more letters.
            break;
        }
    }
    if (p.help_)
        return p;
    if (p.operands_.size() < spec.minOperands)
        throw UsageError("missing " + FirstOperand(spec));
    // The index maxOperands is the first operand too many: with a maximum of 1, "a b" reports 'b'.
    if (p.operands_.size() > spec.maxOperands)
        throw UsageError("unexpected argument '" + p.operands_[spec.maxOperands] + "'");
    return p;
}

std::string UsageLine(const Spec& spec, std::string_view program) {
    std::string line = "usage: " + std::string(program) + " " + spec.name;
    if (!spec.options.empty())
        line += " [OPTIONS]";
    if (*spec.operands)
        line += std::string(" ") + spec.operands;
    return line;
}

namespace {

std::string OptionLabel(const Option& o) {
    // Four spaces are as wide as "-x, ", which lines up the long names of options with and without
    // a letter.
    std::string label = o.letter ? std::string("-") + o.letter + ", " : "    ";
    label += std::string("--") + o.name;
    if (o.value)
        label += std::string(" ") + o.value;
    return label;
}

std::string Sentence(const char* summary) {
    std::string s = summary;
    if (!s.empty()) {
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        if (s.back() != '.')
            s += '.';
    }
    return s;
}

}  // namespace

std::string HelpText(const Spec& spec, std::string_view program) {
    std::string text = UsageLine(spec, program) + "\n\n" + Sentence(spec.summary) + "\n";
    if (spec.description)
        text += std::string("\n") + spec.description + "\n";
    std::vector<Option> all{{"help", 'h', nullptr, "print this help and exit"}};
    all.insert(all.end(), spec.options.begin(), spec.options.end());
    // The widest label sets the column. Every label is at most that wide, so the unsigned
    // subtraction below can't wrap, and the longest one still gets three spaces before its help.
    size_t width = 0;
    for (const Option& o : all) width = std::max(width, OptionLabel(o).size());
    text += "\noptions:\n";
    for (const Option& o : all) {
        std::string label = OptionLabel(o);
        text += "  " + label + std::string(width - label.size() + 3, ' ') + o.help + "\n";
    }
    return text;
}

// The result is the exit status itself, so a caller can return it straight from the command.
int ReportUsageError(const Spec& spec, const std::string& problem, std::string_view program) {
    std::string text = std::string(program) + " " + spec.name + ": " + problem + "\n" +
                       UsageLine(spec, program) + "\nTry '" + std::string(program) + " " +
                       spec.name + " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}

namespace {

// Text for roff: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(std::string_view text) {
    std::string out;
    // Starts true because the text may be placed at the start of an output line. There, roff would
    // take a leading '.' or quote as a request; the zero-width \& in front makes it plain text.
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Paragraphs as .PP blocks; lines indented by two spaces as a verbatim block.
std::string RoffParagraphs(std::string_view text) {
    std::string out;
    // Two states drive the loop: verbatim means that an .RS/.nf block is open, and needPara that
    // the next ordinary line must start with .PP. Consecutive ordinary lines therefore flow
    // together as one paragraph.
    bool verbatim = false;
    bool needPara = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        bool indented = line.starts_with("  ");
        if (line.empty()) {
            // A blank line also closes a verbatim block, so indented lines after it open a new
            // one.
            if (verbatim)
                out += ".fi\n.RE\n";
            verbatim = false;
            needPara = true;
            continue;
        }
        if (indented && !verbatim) {
            out += ".PP\n.RS 4\n.nf\n";
            verbatim = true;
        } else if (!indented && verbatim) {
            out += ".fi\n.RE\n";
            verbatim = false;
            needPara = true;
        }
        if (!verbatim && needPara) {
            out += ".PP\n";
            needPara = false;
        }
        // The two marker spaces are dropped, since .RS already indents the block; deeper
        // indentation is kept.
        out += Roff(verbatim ? line.substr(2) : line) + "\n";
    }
    // Text that ends inside a verbatim block would otherwise leave it open for the sections that
    // follow.
    if (verbatim)
        out += ".fi\n.RE\n";
    return out;
}

}  // namespace

// Builds the page section by section in man(7) order. Text from the specs goes through Roff or
// RoffParagraphs, while the macros around it are written raw, because escaping them would print
// them as text.
std::string ManText(const ManPage& page) {
    std::string upper = page.program;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string out = ".TH " + upper + " 1 \"\" \"" + page.program + " " + page.version +
                      "\" \"User Commands\"\n";
    out += ".SH NAME\n" + Roff(page.program) + " \\- " + Roff(page.summary) + "\n";
    out += ".SH SYNOPSIS\n.B " + Roff(page.program) + "\n.RB [ \\-h | \\-\\-help | " +
           "\\-\\-version ]\n.br\n.B " + Roff(page.program) +
           "\n.I COMMAND\n.RI [ OPTIONS ] \" \" [ ARGUMENTS ]\n";
    out += ".SH DESCRIPTION\n" + RoffParagraphs(page.description);
    out += ".SH COMMANDS\n";
    for (const Spec* spec : page.commands) {
        out += ".SS \"" + Roff(page.program) + " " + Roff(spec->name) + " " + Roff(spec->operands) +
               "\"\n";
        out += ".PP\n" + Roff(Sentence(spec->summary)) + "\n";
        if (spec->description)
            out += RoffParagraphs(spec->description);
        for (const Option& o : spec->options)
            out += ".TP\n.B " + Roff(OptionLabel(o)) + "\n" + Roff(o.help) + "\n";
    }
    if (page.environment) {
        out += ".SH ENVIRONMENT\n";
        std::string_view env = page.environment;
        while (!env.empty()) {
            size_t end = env.find('\n');
            std::string_view line = env.substr(0, end);
            env = end == std::string_view::npos ? std::string_view() : env.substr(end + 1);
            size_t tab = line.find('\t');
            // A line without a tab has no name to put in the tag, so it is left out.
            if (tab == std::string_view::npos)
                continue;
            out +=
                ".TP\n.B " + Roff(line.substr(0, tab)) + "\n" + Roff(line.substr(tab + 1)) + "\n";
        }
    }
    if (page.exitStatus)
        out += ".SH \"EXIT STATUS\"\n" + RoffParagraphs(page.exitStatus);
    return out;
}

bool ToDouble(const std::string& text, double* out) {
    // strtod skips leading white space by itself, so " 5" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it, so an old value would look like a
    // failure.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // Refuses out-of-range numbers, trailing text as in "12x", and the words "inf" and "nan",
    // which strtod accepts. On failure *out keeps its value.
    if (errno != 0 || *end != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool ToInt32(const std::string& text, int32_t* out) {
    double v = 0;
    // Whole numbers in any notation pass, so "1e3" gives 1000 while "2.5" fails. The range is
    // tested on the double, since converting an out-of-range value to int32_t is undefined.
    if (!ToDouble(text, &v) || v != std::trunc(v) || v < -2147483648.0 || v > 2147483647.0)
        return false;
    *out = int32_t(v);
    return true;
}

void Error(std::string_view command, std::string_view message) {
    std::string text = "lumora";
    if (!command.empty())
        text += " " + std::string(command);
    text += ": " + std::string(message) + "\n";
    std::fputs(text.c_str(), stderr);
}

bool ProgressWanted() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace lumora::cli
