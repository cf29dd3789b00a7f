#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brx/autolib.h"
#include "brx/strings.h"

namespace {

struct Entry {
    unsigned id;
    std::string text;  // as written in the file
};

std::vector<Entry> ReadTable() {
    std::vector<Entry> entries;
    std::ifstream in(STRINGS_TXT);
    EXPECT_TRUE(in.is_open()) << "can't read " << STRINGS_TXT;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        entries.push_back({unsigned(std::stoul(line.substr(0, tab))), line.substr(tab + 1)});
    }
    return entries;
}

TEST(LibraryStrings, AvailableWhileThePlugInIsLoaded) {
    std::vector<Entry> entries = ReadTable();
    // An empty table would pass every check below without looking at one string.
    ASSERT_FALSE(entries.empty()) << STRINGS_TXT << " holds no entries";
    {
        brx::AutoLib lib(LUMORA_LIBRARY);
        ASSERT_TRUE(lib.LoadedQ()) << lib.LoadError().c_str();
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.id);
            EXPECT_TRUE(brx::HasString(e.id));
            // Texts without escapes read back exactly as written.
            if (e.text.find('\\') == std::string::npos) {
                EXPECT_EQ(brx::LoadString(e.id), e.text);
            }
        }
    }
    // Unloading takes the table away: nothing points into the unloaded library.
    for (const Entry& e : entries) {
        EXPECT_FALSE(brx::HasString(e.id)) << e.id;
    }
}

}  // namespace
