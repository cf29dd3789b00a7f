// Symbol tables: typed entries, their order, and the text records they are read from and
// written to.
#include "brx/symtab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "brx/error.h"
#include "support/temp_dir.h"

namespace {

using brx::cstring;
using brx::SymEntry;
using brx::SymTab;
using brx::SymType;

// Collects names in iteration order, so comparing the result with a literal list checks the order
// as well as the content.
std::vector<std::string> Names(const SymTab& t) {
    std::vector<std::string> out;
    for (const SymEntry& e : t) out.push_back(e.name.str());
    return out;
}

// Entries equal by name, type and value; NaN equals NaN and the sign of zero counts.
void ExpectSameEntries(const SymTab& want, const SymTab& got) {
    // The count is asserted before the loop because want's indexes are used on both tables. A
    // failed ASSERT in this void helper leaves only the helper, and the calling test goes on.
    ASSERT_EQ(want.count(), got.count());
    for (size_t i = 0; i < want.count(); ++i) {
        const SymEntry& a = want.entry(i);
        const SymEntry& b = got.entry(i);
        SCOPED_TRACE("entry " + std::to_string(i) + " " + a.name.str());
        EXPECT_EQ(a.name, b.name);
        // Types must match before the switch, which picks the field to compare from a.type alone
        // and then reads the same field of b.
        ASSERT_EQ(a.type, b.type);
        switch (a.type) {
            case SymType::Bool:
                EXPECT_EQ(a.b, b.b);
                break;
            case SymType::Float:
                // NaN compares unequal even to itself, so EXPECT_EQ could not pass here.
                if (std::isnan(a.f)) {
                    EXPECT_TRUE(std::isnan(b.f));
                } else {
                    EXPECT_EQ(a.f, b.f);
                    // -0.0 == 0.0 holds, so the value comparison alone would miss a lost minus
                    // sign.
                    EXPECT_EQ(std::signbit(a.f), std::signbit(b.f));
                }
                break;
            case SymType::String:
                EXPECT_EQ(a.s, b.s);
                break;
        }
    }
}

// Reads record after record until read() answers false or throws. Gives the thrown message, or an
// empty string when the whole text was accepted, so an error in a later record is found too.
std::string ErrorOf(const std::string& text) {
    std::istringstream in(text);
    SymTab t;
    try {
        while (t.read(in)) {
        }
    } catch (const brx::ErrorX& e) {
        EXPECT_TRUE(t.empty()) << "a failed read leaves the table empty";
        return e.what();
    }
    return "";
}

TEST(SymTabEntries, TypedGettersAnswerOnlyForTheirOwnType) {
    SymTab t;
    t.setstr("Lens", "Nikkor 50mm");
    t.setfloat("FocalLenMM", 50);
    t.setbool("UseLens", true);

    cstring s;
    // -7 is a marker that no entry holds, which makes an untouched out-parameter distinguishable
    // from one that was zeroed.
    double f = -7;
    bool b = false;
    EXPECT_TRUE(t.getstr("Lens", s));
    EXPECT_EQ(s, "Nikkor 50mm");
    EXPECT_TRUE(t.getfloat("FocalLenMM", f));
    EXPECT_EQ(f, 50);
    EXPECT_TRUE(t.getbool("UseLens", b));
    EXPECT_TRUE(b);

    // Wrong type or absent: false, and the out-parameter is left alone.
    f = -7;
    EXPECT_FALSE(t.getfloat("Lens", f));
    EXPECT_FALSE(t.getfloat("lens", f));  // names are exact byte strings
    EXPECT_EQ(f, -7);
    EXPECT_FALSE(t.getstr("UseLens", s));
    EXPECT_EQ(s, "Nikkor 50mm");
    EXPECT_FALSE(t.getbool("FocalLenMM", b));

    EXPECT_EQ(t.xgetstr("Lens", "none"), "Nikkor 50mm");
    // The fallback is returned for an entry of another type just as for a missing one.
    EXPECT_EQ(t.xgetstr("FocalLenMM", "none"), "none");
    EXPECT_EQ(t.xgetfloat("FocalLenMM", -1), 50);
    EXPECT_EQ(t.xgetfloat("Missing", -1), -1);
    EXPECT_FALSE(t.xgetbool("Missing", false));
    // The fallback differs from the stored value, so a true here can only have come from the
    // table.
    EXPECT_TRUE(t.xgetbool("UseLens", false));
}

TEST(SymTabEntries, KeepFirstSetOrderAcrossReplaceRemoveAndRename) {
    SymTab t;
    t.setfloat("c", 1);
    t.setfloat("a", 2);
    t.setfloat("b", 3);
    t.setstr("a", "now a string");  // replaced in place, with its new type
    EXPECT_EQ(Names(t), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(t.find("a")->type, SymType::String);

    // Removing the first of c, a, b moves the two behind it down one place, so b goes from
    // position 2 to 1 and lookups by name have to follow.
    EXPECT_TRUE(t.remove("c"));
    EXPECT_FALSE(t.remove("c"));
    EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "b"}));
    double f = 0;
    EXPECT_TRUE(t.getfloat("b", f));  // the index follows the entries that moved
    EXPECT_EQ(f, 3);

    t.setfloat("d", 4);
    EXPECT_TRUE(t.rename("a", "z"));  // keeps its place
    EXPECT_EQ(Names(t), (std::vector<std::string>{"z", "b", "d"}));
    EXPECT_FALSE(t.rename("missing", "q"));
    // Renaming to the same name succeeds and must not count as a collision, since replacing the
    // existing entry would then drop the very entry being renamed.
    EXPECT_TRUE(t.rename("z", "z"));
    EXPECT_EQ(Names(t), (std::vector<std::string>{"z", "b", "d"}));

    // Onto an existing name: the renamed entry replaces it.
    EXPECT_TRUE(t.rename("d", "b"));
    EXPECT_EQ(Names(t), (std::vector<std::string>{"z", "b"}));
    EXPECT_TRUE(t.getfloat("b", f));
    EXPECT_EQ(f, 4);
    EXPECT_EQ(t.find("d"), nullptr);
    // Here z still holds the string set above under the name a. One entry is left, and the
    // getfloat below finds 4 in it, so the renamed entry's type and value win.
    EXPECT_TRUE(t.rename("b", "z"));  // onto an entry before it
    EXPECT_EQ(Names(t), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(t.getfloat("z", f));
    EXPECT_EQ(f, 4);

    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.find("z"), nullptr);
}

// 50mm exists in both tables: it keeps its first place and takes the new value 50 instead of -1.
// 85mm and note are new and go to the end in the order of the other table.
TEST(SymTabEntries, MergeAddsInTheOtherTablesOrderAndReplacesEqualNames) {
    SymTab lenses;
    lenses.setfloat("50mm", -1);
    lenses.setfloat("35mm", 35);
    SymTab record;
    record.setfloat("85mm", 85);
    record.setfloat("50mm", 50);
    record.setstr("note", "x");
    lenses.merge(record);
    EXPECT_EQ(Names(lenses), (std::vector<std::string>{"50mm", "35mm", "85mm", "note"}));
    EXPECT_EQ(lenses.xgetfloat("50mm", 0), 50);
    // Source and destination are the same object here, so the merge must cope with setting entries
    // in the table it is reading.
    lenses.merge(lenses);  // with itself: unchanged
    EXPECT_EQ(lenses.count(), 4u);
}

TEST(SymTabEntries, CopiesAreIndependentAndMovedFromTablesStayUsable) {
    SymTab a;
    a.setfloat("x", 1);
    SymTab b = a;
    b.setfloat("x", 2);
    EXPECT_EQ(a.xgetfloat("x", 0), 1);
    SymTab c = std::move(b);
    EXPECT_EQ(c.xgetfloat("x", 0), 2);
    EXPECT_TRUE(b.empty());
    // Setting and finding an entry after the move shows that the emptied table can be filled
    // again, not merely destroyed.
    b.setbool("y", true);
    EXPECT_TRUE(b.xgetbool("y", false));
    // Assignment onto a table that already has x replaces its content, so the old value 1 gives
    // way to 2.
    a = c;
    EXPECT_EQ(a.xgetfloat("x", 0), 2);
}

// Strings, names and titles that exercise every rule of the writer.
constexpr const char* kAwkwardStrings[] = {
    "",
    "plain",
    "with \"quotes\" inside",
    "back\\slash\\",
    "two\nlines\r\nand a tab\t",
    "\x01\x1f\x7f control",
    "ends with a backslash \\",
    "; not a comment",
    "[not a title]",
    "= not a name",
    "  leading and trailing blanks  ",
    "Gr\xc3\xbc\xc3\x9f"
    "e, \xe6\x97\xa5\xe6\x9c\xac, \xf0\x9f\x93\xb7",  // UTF-8
    "\xff\xfe not UTF-8 at all",
    "C:\\Pictures\\Studio 2\\",
    "..\\other folder",
};

// The names must stay distinct: ManyRecords takes runs of neighbours from this list, and a
// repeated name within a record would replace the earlier entry instead of adding one.
constexpr const char* kAwkwardNames[] = {
    "#0",
    "#1",
    "<Default>",
    "_ItemType_",
    "PixelSizeMCM",
    "Nikkor 50mm f/1.4",
    "",
    "[x",
    ";x",
    "a=b",
    "q\"uote",
    "tab\there",
    "\xe5\x90\x8d\xe5\x89\x8d",
    "x]",
    "new\nline",
    "back\\slash",
};

// The text must give back exactly the same double. 0.1 has no exact binary form, and
// 123456789012345678.0 is beyond the range where each whole number has its own double, so rounding
// to few digits would show.
const double kAwkwardFloats[] = {
    0.0,
    -0.0,
    9.0,
    4.65,
    -1,
    0.1,
    1e21,
    123456789012345678.0,
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
};

// Record i mixes awkward names with awkward values; every record has at least one entry.
std::vector<std::pair<std::string, SymTab>> ManyRecords() {
    // The choices are pure arithmetic on i and j, so each run builds the same records. For i = 10
    // there are two entries: the name q"uote with the float 0.1, then the name with a tab with the
    // bool false. The title is the string with leading and trailing blanks.
    std::vector<std::pair<std::string, SymTab>> records;
    const size_t nNames = std::size(kAwkwardNames);
    for (size_t i = 0; i < 60; ++i) {
        SymTab t;
        // Gives 1 to 9 entries. At least one is needed because a record without entries reads as
        // the end of the file, and 9 stays below the 16 names, so none repeats.
        for (size_t j = 0; j <= i % 9; ++j) {
            std::string name = kAwkwardNames[(i + j) % nNames];  // distinct for j < nNames
            switch ((i + j) % 3) {
                case 0:
                    t.setstr(name, kAwkwardStrings[(i * 7 + j) % std::size(kAwkwardStrings)]);
                    break;
                case 1:
                    t.setfloat(name, kAwkwardFloats[(i * 5 + j) % std::size(kAwkwardFloats)]);
                    break;
                default:
                    t.setbool(name, (i + j) % 2 == 0);
            }
        }
        // Every fourth record has no title. Records 15, 30 and 45 have an empty one as well,
        // because their index wraps round to the empty first string.
        std::string title = i % 4 == 0 ? "" : kAwkwardStrings[i % std::size(kAwkwardStrings)];
        records.emplace_back(title, std::move(t));
    }
    return records;
}

TEST(SymTabText, ManyRecordsReadBackOneAfterAnotherThroughAFile) {
    lumora::test::TempDir dir;
    auto records = ManyRecords();
    const auto path = dir / "MasterCameraList.dat";
    {
        // The inner block destroys the stream, which flushes and closes the file before it is
        // opened for reading.
        std::ofstream out(path, std::ios::binary);
        for (auto& [title, table] : records) ASSERT_TRUE(brx::SaveSymTab(table, out, title));
        ASSERT_TRUE(brx::SaveSymTab(SymTab(), out));  // the empty record ends the file
    }
    std::ifstream in(path, std::ios::binary);
    cstring title;
    // CreateSymTab and read() are mixed on one stream on purpose: each has to stop where the next
    // record begins, or the following read would lose or repeat entries.
    auto first = brx::CreateSymTab(in, &title);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(title.str(), records[0].first);
    ExpectSameEntries(records[0].second, *first);
    SymTab t;
    for (size_t i = 1; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        // The same table is used for all the remaining records, so entries left over from the
        // previous one would show up as a wrong count or name.
        ASSERT_TRUE(t.read(in, &title));
        EXPECT_EQ(title.str(), records[i].first);
        ExpectSameEntries(records[i].second, t);
    }
    // The closing empty record answers false and also clears the table, which still held the last
    // real record.
    EXPECT_FALSE(t.read(in));
    EXPECT_TRUE(t.empty());
}

TEST(SymTabText, WriterOutputIsPlainReadableText) {
    SymTab t;
    t.setstr("_ItemType_", "Camera_models");
    t.setstr("#0", "..\\other folder");
    t.setfloat("PixelSizeMCM", 4.65);
    t.setfloat("Nikkor 50mm", 50);
    t.setbool("UseLens", true);
    t.setstr("Note", "say \"hi\"\n");
    std::ostringstream out;
    ASSERT_TRUE(brx::SaveSymTab(t, out, "Camera"));
    // Entries come out in the order they were set. Only the name with a space is quoted,
    // backslashes, quotes and newlines in strings are escaped, a whole number has no decimal
    // point, and a blank line closes the record.
    EXPECT_EQ(out.str(),
              "[Camera]\n"
              "_ItemType_ = \"Camera_models\"\n"
              "#0 = \"..\\\\other folder\"\n"
              "PixelSizeMCM = 4.65\n"
              "\"Nikkor 50mm\" = 50\n"
              "UseLens = true\n"
              "Note = \"say \\\"hi\\\"\\n\"\n"
              "\n");
    std::ostringstream empty;
    ASSERT_TRUE(brx::SaveSymTab(SymTab(), empty));
    // The empty record is just its title line, without the blank line that follows a record with
    // entries.
    EXPECT_EQ(empty.str(), "[]\n");
}

struct HandWritten {
    const char* text;
    const char* name;
    SymType type;
    // Compared only when type is String; the other rows leave it empty.
    const char* str;
    // Holds the expected number for Float rows and stands for the truth value in Bool rows, where
    // anything but 0 means true.
    double num;
};

// Each text holds one record whose last entry is checked.
constexpr HandWritten kHandWritten[] = {
    {"#0 = \"../a\"\n", "#0", SymType::String, "../a", 0},
    {"; folders to show first\n#0 = \"/abs/path\"  ; the shared one\n", "#0", SymType::String,
     "/abs/path", 0},
    {"[r]\r\nx = 5\r\n", "x", SymType::Float, "", 5},
    {"   [r]\n\t  x\t=\t-1.5e3   \n", "x", SymType::Float, "", -1500},
    {"x = +2.25\n", "x", SymType::Float, "", 2.25},
    {"x = .5", "x", SymType::Float, "", 0.5},
    {"x = 1E2\n", "x", SymType::Float, "", 100},
    {"flag = false\n", "flag", SymType::Bool, "", 0},
    {"flag=true", "flag", SymType::Bool, "", 1},
    {"\"a lens\" = \"\\x41\\x62\"\n", "a lens", SymType::String, "Ab", 0},
    {"\"\" = \"empty name\"\n", "", SymType::String, "empty name", 0},
    {"x = \"tab\there\"\n", "x", SymType::String, "tab\there", 0},
    {"x = \"semi ; colon\" ; comment\n", "x", SymType::String, "semi ; colon", 0},
    {"<Default> = \"Lens=\\\"x\\\"\"\n", "<Default>", SymType::String, "Lens=\"x\"", 0},
    {"[\\]odd \"title\"]\nname = 1\n", "name", SymType::Float, "", 1},
};

TEST(SymTabText, HandWrittenRecordsRead) {
    for (const HandWritten& c : kHandWritten) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        auto t = brx::CreateSymTab(in);
        // A text without entries gives nullptr, so past this check the table has a last entry and
        // count() - 1 cannot wrap round.
        ASSERT_NE(t, nullptr);
        const SymEntry& e = t->entry(t->count() - 1);
        EXPECT_EQ(e.name, c.name);
        ASSERT_EQ(e.type, c.type);
        if (c.type == SymType::String) {
            EXPECT_EQ(e.s, c.str);
        } else if (c.type == SymType::Float) {
            EXPECT_EQ(e.f, c.num);
        } else {
            EXPECT_EQ(e.b, c.num != 0);
        }
    }
}

// Reading a record runs up to the next title but leaves that title for the following call, even
// when it is indented. Inside a title, \] stands for a plain bracket and does not close it.
TEST(SymTabText, TitlesComeBackAndRecordsEndAtTheNextTitle) {
    std::istringstream in("[first]\na = 1\n  [second \\] one]\nb = 2\n[third]\n[fourth]\nc = 3\n");
    SymTab t;
    cstring title;
    ASSERT_TRUE(t.read(in, &title));
    EXPECT_EQ(title, "first");
    EXPECT_EQ(Names(t), std::vector<std::string>{"a"});
    ASSERT_TRUE(t.read(in, &title));
    EXPECT_EQ(title, "second ] one");
    EXPECT_EQ(Names(t), std::vector<std::string>{"b"});
    // An empty record ends the stream for the readers; what follows it is left unread.
    EXPECT_FALSE(t.read(in, &title));
    // The title is delivered even though the call answers false.
    EXPECT_EQ(title, "third");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "[fourth]\nc = 3\n");
}

TEST(SymTabText, StreamsWithoutRecordsReadAsTheEnd) {
    // The last text does contain an entry, but the empty record before it already ends the stream.
    constexpr const char* kEmpty[] = {"",
                                      "\n\n",
                                      "; only a comment\n",
                                      "  \t \r\n",
                                      "[]",
                                      "[end]\n; after the end\n",
                                      "[]\n[]\nx = 1\n"};
    for (const char* text : kEmpty) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        EXPECT_EQ(brx::CreateSymTab(in), nullptr);
    }
    // The end of the stream also ends a file whose writer left out the empty record.
    std::istringstream in("[a]\nx = 1\n");
    SymTab t;
    EXPECT_TRUE(t.read(in));
    EXPECT_FALSE(t.read(in));
    // Asking again after the end keeps answering false and does not throw.
    EXPECT_FALSE(t.read(in));
}

struct Malformed {
    const char* text;
    // The exact text of the exception, including the line number but without any prefix.
    const char* message;
};

constexpr Malformed kMalformed[] = {
    {"[a]\nname\n", "line 2: expected '=' after name"},
    {"[a]\n\n; c\nname 5\n", "line 4: expected '=' after name"},
    {"= 5\n", "line 1: expected a name"},
    {"x =\n", "line 1: expected a value after '='"},
    {"x = ; nothing\n", "line 1: expected a value after '='"},
    {"x = \"abc\n", "line 1: unterminated string"},
    {"x = \"abc\\", "line 1: unterminated string"},
    {"\"abc = 1\n", "line 1: unterminated name"},
    {"x = 12abc\n", "line 1: expected a value (a quoted string, a number, true or false)"},
    {"x = TRUE\n", "line 1: expected a value (a quoted string, a number, true or false)"},
    {"x = ++1\n", "line 1: expected a value (a quoted string, a number, true or false)"},
    {"x = +-1\n", "line 1: expected a value (a quoted string, a number, true or false)"},
    {"x = folder\n", "line 1: expected a value (a quoted string, a number, true or false)"},
    {"x = 1e999\n", "line 1: number out of range"},
    {"x = 1 2\n", "line 1: unexpected text after value"},
    {"x = \"a\" \"b\"\n", "line 1: unexpected text after value"},
    {"x = \"a\\q\"\n", "line 1: unknown escape '\\q' in string"},
    {"x = \"a\\x4\"\n", "line 1: expected two hex digits after '\\x'"},
    {"x = \"bell\x07\"\n", "line 1: control character in string"},
    {"[abc\n", "line 1: unterminated title"},
    {"[abc] x = 1\n", "line 1: unexpected text after title"},
    {"x = 1\nx = 2\n", "line 2: duplicate name \"x\""},
    {"a\\b = 1\n", "line 1: expected '=' after name"},
    {"[ok]\nx = 1\n\n[next]\ny = oops\n",
     "line 5: expected a value (a quoted string, a number, "
     "true or false)"},
    {"[ok]\r\nx = 1\r\n[next]\r\ny = 1\r\ny = 2\r\n", "line 5: duplicate name \"y\""},
};

TEST(SymTabText, MalformedTextNamesItsLine) {
    for (const Malformed& c : kMalformed) {
        SCOPED_TRACE(c.text);
        // No expected message is empty, so a text that is wrongly accepted fails here through the
        // empty string from ErrorOf.
        EXPECT_EQ(ErrorOf(c.text), c.message);
    }
}

TEST(SymTabText, ErrorsKeepTheCallersPrefix) {
    // The prefix has to be a named object, alive while ErrorOf runs, since the message is built
    // during that call.
    brx::TempErrorPrefix prefix("redirect.bws: ");
    EXPECT_EQ(ErrorOf("x y\n"), "redirect.bws: line 1: expected '=' after name");
}

// Serves its text, then fails as a disk or network read would.
class FailingBuf : public std::streambuf {
  public:
    explicit FailingBuf(std::string text) : text_(std::move(text)) {
        // The read area points into the member, not the parameter, which has been moved from by
        // now and would not outlive the constructor.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

  protected:
    // Called only once the read area is used up, so the whole text is delivered first. Input
    // functions of std::istream catch such an exception and by default turn it into badbit, which
    // differs from a plain end of file.
    int_type underflow() override { throw std::runtime_error("read error"); }

  private:
    std::string text_;
};

TEST(SymTabText, AStreamThatFailsIsAnErrorNotTheEnd) {
    // In the first case x = 1 is complete, yet the record cannot be accepted, as more entries
    // might have followed. In the second the break falls inside a string and is still reported as
    // a read failure, not as an unterminated string.
    const Malformed cases[] = {
        {"[a]\nx = 1\n", "line 3: the text could not be read"},
        {"[a]\nx = 1\ny = \"cut sh", "line 3: the text could not be read"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.text);
        FailingBuf buf(c.text);
        std::istream in(&buf);
        SymTab t;
        try {
            t.read(in);
            FAIL() << "a failed stream read as the end";
        } catch (const brx::ErrorX& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Entries read before the failure are dropped too, so a caller never sees half a record.
        EXPECT_TRUE(t.empty());
    }
}

TEST(SymTabText, SaveAnswersFalseWhenTheStreamFails) {
    SymTab t;
    t.setfloat("x", 1);
    std::ofstream closed;  // never opened
    EXPECT_FALSE(brx::SaveSymTab(t, closed, "r"));
    std::ostringstream broken;
    // The string buffer itself could still take the text; the preset error state alone has to make
    // the save answer false.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(brx::SaveSymTab(t, broken));
}

}  // namespace
