// Messages with "%1" ... "%4": each argument list the library uses, substitution order,
// repeated and missing placeholders.
#include <gtest/gtest.h>

#include <string>

#include <lumora/frame/result_text.h>
#include "frame/format.h"

namespace lumora {
namespace {

// Compares the text that Format builds with a literal, row by row. Both tests fill a table of
// Case, whose rows are formatted while the table is built, and then loop over it. The first table
// covers the kinds and numbers of arguments, the second the rules of substitution. got is a
// std::string, so it keeps its own copy after the temporary Format result is gone.
struct Case {
    std::string got;
    const char* expected;
};

// Numbers appear in their shortest plain form: 35.0 gives "35" and 35.5 gives "35.5". The unsigned
// 4294967295 must not turn into -1.
TEST(Format, FillsEachArgumentList) {
    const Case cases[] = {
        {Format("Camera Hardware driver for device \"%1\" not registered.", "Nikon D1X").str(),
         "Camera Hardware driver for device \"Nikon D1X\" not registered."},
        {Format("%1 cameras", 3).str(), "3 cameras"},
        {Format("%1 cameras", -2).str(), "-2 cameras"},
        {Format("Found new lens with focal len %1mm.", 35.0).str(),
         "Found new lens with focal len 35mm."},
        {Format("Found new lens with focal len %1mm.", 35.5).str(),
         "Found new lens with focal len 35.5mm."},
        {Format("%1 must be at least %2 letters", "Name", 3).str(),
         "Name must be at least 3 letters"},
        {Format("Camera #%1 don't exist (Number of Cameras = %2)", 4, 2).str(),
         "Camera #4 don't exist (Number of Cameras = 2)"},
        {Format("Camera model '%1', serial number '%2'", "DCS Pro", "K1234").str(),
         "Camera model 'DCS Pro', serial number 'K1234'"},
        {Format("Camera reports lens focal distance %1mm.\nAre you sure you want to ignore it "
                "and use focal distance %2mm instead?\n\n",
                28.0, 28.5)
             .str(),
         "Camera reports lens focal distance 28mm.\nAre you sure you want to ignore it and use "
         "focal distance 28.5mm instead?\n\n"},
        {Format("Are you sure you want to delete camera '%1' Model '%2' Serial number '%3')",
                "Left", "DCS315", "315-1")
             .str(),
         "Are you sure you want to delete camera 'Left' Model 'DCS315' Serial number '315-1')"},
        {Format("Device '%1': Network '%2', Error code %3, Error: %4", "M:", "\\\\srv\\share",
                4294967295u, "The network path was not found.")
             .str(),
         "Device 'M:': Network '\\\\srv\\share', Error code 4294967295, Error: The network path "
         "was not found."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Arguments are applied one after another, each to the whole text so far. With "%1|%2" and "%3",
// "%1", "C" the text becomes "%3|%2", then "%3|%1", then "C|%1". The last "%1" stays because the
// first argument's turn is over by the time it arrives.
TEST(Format, SubstitutesInArgumentOrderOnThePreviousResult) {
    const Case cases[] = {
        // Every occurrence is replaced.
        {Format("%1 and %1 again", "x").str(), "x and x again"},
        // A "%2" carried in by the first argument is filled by the second.
        {Format("<%1>", "a%2b", "Z").str(), "<aZb>"},
        {Format("%1|%2", "%3", "%1", "C").str(), "C|%1"},
        // Placeholders without an argument stay.
        {Format("%1 of %2", 1).str(), "1 of %2"},
        {Format("no placeholders", "x").str(), "no placeholders"},
        // An empty or null text removes the placeholder.
        {Format("[%1]", "").str(), "[]"},
        {Format("[%1]", static_cast<const char*>(nullptr)).str(), "[]"},
        // Any string form is a text.
        {Format("%1-%2", std::string("s"), brx::cstring("c")).str(), "s-c"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// The words a host prints for a result code: every code the interfaces answer has its own,
// anything else is told failure or result by its sign, in hex.
TEST(ResultText, NamesEveryCodeInWords) {
    const Case cases[] = {
        {ResultText(S_OK), "success (S_OK)"},
        {ResultText(S_FALSE), "nothing to answer (S_FALSE)"},
        {ResultText(E_NOTIMPL), "not implemented (E_NOTIMPL)"},
        {ResultText(E_OUTOFMEMORY), "out of memory (E_OUTOFMEMORY)"},
        {ResultText(E_INVALIDARG), "invalid argument (E_INVALIDARG)"},
        {ResultText(E_NOINTERFACE), "interface not supported (E_NOINTERFACE)"},
        {ResultText(E_POINTER), "null pointer (E_POINTER)"},
        {ResultText(E_FAIL), "the operation failed (E_FAIL)"},
        {ResultText(E_UNEXPECTED),
         "unexpected call, or the part it needs is missing (E_UNEXPECTED)"},
        {ResultText(HRESULT(0x80001234u)), "failure 0x80001234"},
        {ResultText(2), "result 0x00000002"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace lumora
