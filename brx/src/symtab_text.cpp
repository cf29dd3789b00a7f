// The text records of symbol tables: reader and writer (the layout is described in symtab.h).
#include <charconv>
#include <string>

#include "brx/error.h"
#include "brx/symtab.h"

namespace brx {

namespace {

// Each stream keeps the number of lines the readers have taken from it, so that errors name
// the right line however many records were read before.
int LineCounterSlot() {
    // The static makes xalloc run once, so all streams share one slot number. iword gives 0 for a
    // stream that has not used the slot, so counting starts there.
    static const int slot = std::ios_base::xalloc();
    return slot;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsBareNameChar(unsigned char c) {
    // The unsigned parameter lets bytes of 0x80 and up, as in UTF-8 names, pass as bare; as
    // negative chars they would fail the first test.
    return c > 0x20 && c != 0x7f && c != '=' && c != '"' && c != ';' && c != '\\';
}

bool IsBareName(std::string_view name) {
    // A '[' matters just at the front, where the reader takes the line for a title: a[1] stays
    // bare, while [a] and an empty name need quotes.
    if (name.empty() || name.front() == '[')
        return false;
    for (unsigned char c : name)
        if (!IsBareNameChar(c))
            return false;
    return true;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Escapes for the inside of quotes (or of a title's brackets, with `bracket`).
void AppendEscaped(std::string& out, std::string_view text, bool bracket) {
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                // A title ends at ']' and not at a quote, so here the quote stays plain and ']'
                // gets the backslash further down.
                if (bracket)
                    out += '"';
                else
                    out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes become two hex digits: 0x1B is written as \x1B. Bytes of
                // 0x80 and up are copied unchanged.
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else if (bracket && c == ']') {
                    out += "\\]";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

void AppendName(std::string& out, std::string_view name) {
    if (IsBareName(name)) {
        out += name;
    } else {
        out += '"';
        AppendEscaped(out, name, false);
        out += '"';
    }
}

void AppendFloat(std::string& out, double v) {
    // Shortest text that reads back to the same double; inf and nan read back too.
    char buf[64];
    // The shortest form of a double takes at most 24 characters, so buf can't run out and r.ec
    // needs no check.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line of a record, parsed from left to right.
class LineParser {
  public:
    // The parser keeps a view of the text, so the line must outlive it.
    LineParser(std::string_view text, long lineNo) : text_(text), line_(lineNo) {}

    [[noreturn]] void Fail(std::string_view what) const {
        cstring msg;
        msg.Format("line %ld: ", line_);
        msg.Add(what);
        throw ErrorX(msg);
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // There is no bounds check here: callers test AtEnd first or know that a character is left.
    char Peek() const { return text_[pos_]; }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(Peek())) ++pos_;
    }

    // After the last item only blanks and a ';' comment may follow.
    void ExpectLineEnd(std::string_view after) {
        SkipBlanks();
        if (!AtEnd() && Peek() != ';')
            Fail(std::string("unexpected text after ") += after);
    }

    // The text between `open` (at the current position) and `close`, escapes resolved.
    std::string Delimited(char close, std::string_view what) {
        std::string out;
        ++pos_;
        while (true) {
            if (AtEnd())
                Fail(std::string("unterminated ") += what);
            char c = text_[pos_++];
            // Escape consumes an escaped closing character, so it does not end the text: "a\"b"
            // gives a"b.
            if (c == close)
                return out;
            if (c == '\\') {
                out += Escape(what);
            } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                // A raw tab is let through; other control characters must be written as escapes.
                Fail(std::string("control character in ") += what);
            } else {
                out += c;
            }
        }
    }

    std::string Title() { return Delimited(']', "title"); }

    // Needs at least one character left, which read ensures by skipping empty lines.
    std::string Name() {
        if (Peek() == '"')
            return Delimited('"', "name");
        if (Peek() == '[')
            Fail("a name can't start with '['");
        size_t start = pos_;
        while (!AtEnd() && IsBareNameChar(static_cast<unsigned char>(Peek()))) ++pos_;
        if (pos_ == start)
            Fail("expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    void Equals() {
        SkipBlanks();
        if (AtEnd() || Peek() != '=')
            Fail("expected '=' after name");
        ++pos_;
        SkipBlanks();
    }

    // Starts where Equals stops, at the first non-blank after '='. A quote begins a string, the
    // exact words true and false give a bool, and anything else must be a number, so True is an
    // error.
    void Value(SymEntry& e) {
        if (AtEnd() || Peek() == ';')
            Fail("expected a value after '='");
        if (Peek() == '"') {
            e.type = SymType::String;
            e.s = cstring(Delimited('"', "string"));
            return;
        }
        size_t start = pos_;
        while (!AtEnd() && !IsBlank(Peek()) && Peek() != ';') ++pos_;
        std::string_view word = text_.substr(start, pos_ - start);
        if (word == "true" || word == "false") {
            e.type = SymType::Bool;
            e.b = word == "true";
            return;
        }
        std::string_view digits = word;
        // from_chars accepts no leading plus, so one is dropped: +5 reads as 5.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        // A second sign after a dropped plus is refused: for +-5 digits is -5 and differs from
        // word. A plain -5 equals word and passes.
        if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && word != digits))
            Fail("expected a value (a quoted string, a number, true or false)");
        double v = 0;
        const char* last = digits.data() + digits.size();
        auto r = std::from_chars(digits.data(), last, v);
        // The whole word must be used up: 12abc stops at the a and fails. As this test comes
        // first, 1e999 is reported as out of range but 1e999x as not a value.
        if (r.ptr != last || r.ec == std::errc::invalid_argument)
            Fail("expected a value (a quoted string, a number, true or false)");
        if (r.ec == std::errc::result_out_of_range)
            Fail("number out of range");
        e.type = SymType::Float;
        e.f = v;
    }

  private:
    // Called with the backslash already consumed. Names, strings and titles share one set of
    // escapes, so \] is accepted inside quotes too.
    std::string Escape(std::string_view what) {
        if (AtEnd())
            Fail(std::string("unterminated ") += what);
        char c = text_[pos_++];
        switch (c) {
            case '\\':
            case '"':
            case ']':
                return std::string(1, c);
            case 'n':
                return "\n";
            case 'r':
                return "\r";
            case 't':
                return "\t";
            case 'x': {
                // A position past the end counts as a bad digit, so a cut-off escape fails instead
                // of reading beyond the line. \x41 gives 4 * 16 + 1 = 65, the letter A.
                int hi = pos_ < text_.size() ? HexValue(text_[pos_]) : -1;
                int lo = pos_ + 1 < text_.size() ? HexValue(text_[pos_ + 1]) : -1;
                if (hi < 0 || lo < 0)
                    Fail("expected two hex digits after '\\x'");
                pos_ += 2;
                return std::string(1, static_cast<char>(hi * 16 + lo));
            }
            default: {
                std::string msg = "unknown escape '\\";
                // Escaped again for the message, so that a control byte shows up as readable text.
                AppendEscaped(msg, std::string_view(&c, 1), false);
                msg += "' in ";
                msg += what;
                Fail(msg);
            }
        }
    }

    std::string_view text_;
    long line_;
    size_t pos_ = 0;
};

}  // namespace

// Replaces the table with one record and stops before the next, so repeated calls walk through a
// file. False means that no entries were read, which covers the end of the input and also a record
// with just a title.
bool SymTab::read(std::istream& in, cstring* title) {
    clear();
    if (title)
        title->Flush();
    // A reference into the stream's own storage, so the count carries over to the next call.
    long& lineNo = in.iword(LineCounterSlot());
    bool inRecord = false;
    std::string line;
    try {
        while (true) {
            // Leading blanks are consumed before looking, so that an indented title line
            // still ends the record before it; they belong to no value.
            int c = in.peek();
            while (c == ' ' || c == '\t') {
                in.get();
                c = in.peek();
            }
            if (c == std::char_traits<char>::eof()) {
                // A read error is not the end of the records: say so instead of handing back
                // a short file.
                if (in.bad()) {
                    cstring msg;
                    // The failing line has not been counted yet, hence the + 1; after getline
                    // below it has.
                    msg.Format("line %ld: the text could not be read", lineNo + 1);
                    throw ErrorX(msg);
                }
                break;
            }
            // The '[' was only peeked at, so it stays in the stream and the next call reads it as
            // its title line.
            if (c == '[' && inRecord)
                break;  // the next record starts here

            std::getline(in, line);
            ++lineNo;
            if (in.bad()) {
                cstring msg;
                msg.Format("line %ld: the text could not be read", lineNo);
                throw ErrorX(msg);
            }
            // Removes the CR of a CRLF ending, which would otherwise make a line such as a = 1
            // fail to parse.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line.front() == ';')
                continue;

            LineParser p(line, lineNo);
            if (line.front() == '[') {
                std::string t = p.Title();
                p.ExpectLineEnd("title");
                if (title)
                    *title = cstring(std::move(t));
                inRecord = true;
                continue;
            }
            // Entries without a title open a record too, so a '[' after them ends it.
            inRecord = true;
            SymEntry e;
            e.name = cstring(p.Name());
            p.Equals();
            p.Value(e);
            p.ExpectLineEnd("value");
            // set would silently overwrite the earlier value, so a repeated name is caught before
            // it.
            if (find(e.name)) {
                std::string msg = "duplicate name \"";
                AppendEscaped(msg, e.name, false);
                msg += '"';
                p.Fail(msg);
            }
            set(e);
        }
    } catch (...) {
        // No partial record is left behind: table and title end up empty. The lines already taken
        // from the stream stay consumed.
        clear();
        if (title)
            title->Flush();
        throw;
    }
    return !empty();
}

std::unique_ptr<SymTab> CreateSymTab(std::istream& in, cstring* title) {
    auto table = std::make_unique<SymTab>();
    // Null stands for a record without entries as well as for the end of the input; malformed text
    // throws from read.
    if (!table->read(in, title))
        return nullptr;
    return table;
}

bool SaveSymTab(const ISymTab& table, std::ostream& out, std::string_view title) {
    // The brackets are written even for an empty title, because they are what separates this
    // record from one before it.
    std::string text = "[";
    AppendEscaped(text, title, true);
    text += "]\n";
    for (size_t i = 0, n = table.count(); i < n; ++i) {
        const SymEntry& e = table.entry(i);
        AppendName(text, e.name);
        text += " = ";
        switch (e.type) {
            case SymType::Bool:
                text += e.b ? "true" : "false";
                break;
            case SymType::Float:
                AppendFloat(text, e.f);
                break;
            case SymType::String:
                text += '"';
                AppendEscaped(text, e.s, false);
                text += '"';
                break;
        }
        text += '\n';
    }
    // A blank line between records keeps a file readable; the reader skips it.
    if (table.count() > 0)
        text += '\n';
    // The record is built in memory first, so one write and one check of the stream cover all of
    // it.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

}  // namespace brx
