// The command line's option layer and JSON writer, without a process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lumora/cli/json.h"
#include "tools/lumora/cli/options.h"

namespace lumora::cli {
namespace {

// Shared by the option tests below, so changing a field changes the messages they expect. A null
// third field marks a flag, while "PATH" is the value's name and reappears in the "needs a value
// (PATH)" message and in the help. One operand is the least and two the most, and negativeNumbers
// lets "-45" and "-.5" pass as operands.
const Spec kSpec{.name = "turntable",
                 .operands = "ACTION [VALUE]",
                 .summary = "turn it",
                 .options = {{"port", 'p', "PATH", "the port"},
                             {"simulate", 's', nullptr, "simulate"},
                             kJsonOption},
                 .minOperands = 1,
                 .maxOperands = 2,
                 .negativeNumbers = true};

TEST(CliOptions, ParsesOptionsAnywhere) {
    struct Case {
        std::vector<std::string> args;
        std::string port;  // "" : not given
        bool simulate;
        std::vector<std::string> operands;
    };
    // In "-sp/dev/y" the s takes no value, so reading goes on to p, whose value is the rest of the
    // word: "/dev/y". After "--" even "-x" and "--json" are operands.
    const Case kCases[] = {
        {{"--port", "/dev/x", "angle"}, "/dev/x", false, {"angle"}},
        {{"angle", "--port=/dev/x"}, "/dev/x", false, {"angle"}},
        {{"by", "-45", "-s"}, "", true, {"by", "-45"}},
        {{"-sp/dev/y", "goto", "1.5"}, "/dev/y", true, {"goto", "1.5"}},
        {{"-s", "-p", "/dev/z", "by", "-.5"}, "/dev/z", true, {"by", "-.5"}},
        {{"--port", "a", "--port", "b", "angle"}, "b", false, {"angle"}},  // the last one wins
        {{"--simulate", "--", "-x", "--json"}, "", true, {"-x", "--json"}},
    };
    for (const Case& c : kCases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Parsed p = Parse(kSpec, c.args);
        const std::string* port = p.Value("port");
        // Value() gives null for an option that was not given, and this turns it into the table's
        // "".
        EXPECT_EQ(port ? *port : "", c.port);
        EXPECT_EQ(p.Has("simulate"), c.simulate);
        EXPECT_EQ(p.operands(), c.operands);
        // given() keeps the arguments as typed, with a repeated option and the "--" still in it,
        // unlike Value() and operands().
        EXPECT_EQ(p.given(), c.args);
    }
}

TEST(CliOptions, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // "-45x" is not a number, so it is read as a cluster of short options and the message names
    // its first letter, '4'.
    const Case kCases[] = {
        {{"--frob", "angle"}, "unknown option '--frob'"},
        {{"-x", "angle"}, "unknown option '-x'"},
        {{"angle", "-45x"}, "unknown option '-4'"},
        {{"angle", "--port"}, "option '--port' needs a value (PATH)"},
        {{"angle", "-p"}, "option '-p' needs a value (PATH)"},
        {{"--json=yes", "angle"}, "option '--json' takes no value"},
        {{"--simulate"}, "missing ACTION"},
        {{"a", "b", "c"}, "unexpected argument 'c'"},
        {{"-", "angle"}, "'-' (standard input) is not read by this command"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        try {
            Parse(kSpec, c.args);
            // Reached only when Parse() returns; without it a row that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Help wins over a wrong number of operands.
    EXPECT_TRUE(Parse(kSpec, {"-h"}).help());
    // Three operands are one over the limit, and the bare "-h" above has one too few.
    EXPECT_TRUE(Parse(kSpec, {"a", "b", "c", "--help"}).help());
}

TEST(CliOptions, HelpListsEveryOption) {
    std::string help = HelpText(kSpec);
    EXPECT_TRUE(help.starts_with("usage: lumora turntable [OPTIONS] ACTION [VALUE]\n\nTurn it.\n"))
        << help;
    // The space after each label stops a longer name from matching. An option with no short letter
    // is indented by six, which lines its long name up with the others.
    for (const char* line :
         {"  -h, --help ", "  -p, --port PATH ", "  -s, --simulate ", "      --json "})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
}

TEST(CliJson, WritesValidJson) {
    struct Case {
        Json value;
        const char* text;
    };
    // Each byte that is not part of valid UTF-8 becomes its own U+FFFD, so C0 AF gives two and the
    // encoded surrogate three. 6.8f must print as 6.8, not with the extra digits it gains as a
    // double, and NaN, which JSON cannot express, becomes null.
    const Case kCases[] = {
        {Json(), "null"},
        {Json::String("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\""},
        {Json::String("\xc2\xb5m \xe2\x82\xac"), "\"\xc2\xb5m \xe2\x82\xac\""},  // kept as UTF-8
        {Json::String("bad \xff \xc0\xaf end"),
         "\"bad \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd end\""},
        {Json::String("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {Json::Number(6.8f), "6.8"},
        {Json::Number(0.1), "0.1"},
        {Json::Number(__builtin_nanf("")), "null"},
        {Json::Int(-2147483648LL), "-2147483648"},
        {Json::Bool(false), "false"},
        {Json::Array(), "[]"},
        {Json::Object(), "{}"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.Text(), c.text);
    }
    // Push() and Add() can be chained, members keep the order they were added in, and keys are
    // escaped like strings.
    Json o = Json::Object();
    Json list = Json::Array();
    list.Push(Json::Int(1)).Push(Json::String("two"));
    o.Add("list", std::move(list)).Add("k\"ey", "v");
    EXPECT_EQ(o.Text(), "{\"list\":[1,\"two\"],\"k\\\"ey\":\"v\"}");
}

}  // namespace
}  // namespace lumora::cli
