/*
 * Tests string lookup by numeric id and the CMake script that generates such tables. The fixture
 * registers the test table before each test and unregisters it afterwards, because registration is
 * shared state that would otherwise leak into the next test. Lookups go through the registered
 * tables, newest first. The generator test runs the script as a separate process and inspects its
 * exit status, log and output file.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brx/strings.h"
#include "support/temp_dir.h"

// Returns the first entry and stores the number of entries in count; the table carries no end
// marker that the tests rely on.
const brx::StringTableEntry* TestStringTable(size_t* count);

namespace {

using lumora::test::TempDir;

// Registers the test table for one test.
class StringTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table = TestStringTable(&count);
        brx::RegisterStringTable(table, count);
    }
    // The table's address identifies it, so the pointer given to RegisterStringTable must be kept
    // for this call.
    void TearDown() override { brx::UnregisterStringTable(table); }

    const brx::StringTableEntry* table = nullptr;
    size_t count = 0;
};

TEST_F(StringTableTest, EntriesKeepTheirEscapesAndSpecialCharacters) {
    struct Case {
        unsigned id;
        const char* text;
    };
    // Listed out of order, since lookup must not depend on it. 4000000000 does not fit a signed
    // int, and 12 has an empty text yet must count as present.
    const Case cases[] = {
        {2033, "/srv/studio/master"},
        {7, "Line one\nLine two\t(tabbed) \"quoted\" back\\slash"},
        {1, "semi;colon [brackets] %1 and %2"},
        {4000000000u, "big id"},
        {12, ""},
        {3, "ABC"},
    };
    EXPECT_EQ(count, std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(brx::HasString(c.id));
        EXPECT_EQ(brx::LoadString(c.id), c.text);
        char buf[128];
        EXPECT_EQ(brx::LoadStringA(c.id, buf, sizeof buf), int(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
    // Ids must rise strictly, which also rules out duplicates.
    for (size_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].id, table[i].id);
}

TEST_F(StringTableTest, CopiesAreCutToTheBuffer) {
    char buf[6] = "xxxxx";
    // Six bytes hold five characters and the terminator, so the text is cut to "/srv/" and 5 is
    // returned, not the full length.
    EXPECT_EQ(brx::LoadStringA(2033, buf, 6), 5);
    EXPECT_STREQ(buf, "/srv/");
    EXPECT_EQ(brx::LoadStringA(2033, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'q';
    EXPECT_EQ(brx::LoadStringA(2033, buf, 0), 0);
    EXPECT_EQ(buf[0], 'q');  // size 0: nothing written
    EXPECT_EQ(brx::LoadStringA(2033, nullptr, 10), 0);
    // An unknown id still writes the terminator, so the caller does not read stale text.
    EXPECT_EQ(brx::LoadStringA(999, buf, 6), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(brx::HasString(999));
    EXPECT_EQ(brx::LoadString(999), "");
}

TEST_F(StringTableTest, LaterTablesComeFirstAndUnregisteringRemoves) {
    // Each entry gives id, text and length without the terminator: "overlaid" has 8 characters.
    static const brx::StringTableEntry overlay[] = {{3, "overlaid", 8}, {5000, "only here", 9}};
    brx::RegisterStringTable(overlay, 2);
    // One UnregisterStringTable call below must be enough to remove the overlay despite the second
    // registration.
    brx::RegisterStringTable(overlay, 2);  // counted once
    EXPECT_EQ(brx::LoadString(3), "overlaid");
    EXPECT_EQ(brx::LoadString(5000), "only here");
    // The overlay has no entry 7, so the search goes on to the older table.
    EXPECT_EQ(brx::LoadString(7).view().substr(0, 8), "Line one");
    brx::UnregisterStringTable(overlay);
    EXPECT_EQ(brx::LoadString(3), "ABC");
    EXPECT_FALSE(brx::HasString(5000));
}

TEST(StringTableGenerator, RefusesMalformedLines) {
    struct Case {
        const char* what;
        const char* line;
        const char* message;
    };
    // The last line ends in a single backslash once C++ has read the literal, so the escape has
    // nothing after it.
    constexpr Case cases[] = {
        {"no tab", "12 text", "expected \"ID<TAB>text\""},
        {"no id", "\ttext", "expected \"ID<TAB>text\""},
        {"bare quote", "12\tsay \"hi\"", "write a double quote as"},
        {"unfinished escape", "12\tends in \\", "unfinished escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        lumora::test::WriteFile(dir / "in.txt", std::string("1\tfine\n") + c.line + "\n");
        // CMake needs the definitions before -P. The error stream is redirected after the output,
        // so both end up in the log.
        std::string cmd = std::string("'") + CMAKE_COMMAND_PATH + "' -DINPUT='" +
                          (dir / "in.txt").string() + "' -DOUTPUT='" + (dir / "out.cpp").string() +
                          "' -DNAME=T -P '" + STRING_TABLE_SCRIPT + "' > '" +
                          (dir / "log").string() + "' 2>&1";
        EXPECT_NE(std::system(cmd.c_str()), 0);
        std::string log = lumora::test::ReadFile(dir / "log");
        EXPECT_NE(log.find("in.txt:2:"), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // A refused input must leave no partial source file for a build to pick up.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));
    }
}

}  // namespace
