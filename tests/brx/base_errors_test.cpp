/*
 * Checks that an open TempErrorPrefix is put in front of errors constructed inside its scope, with
 * nested prefixes running from the outermost to the innermost. The prefix belongs to one thread
 * and is fixed in the error at construction. The last test covers errstr, which turns system error
 * numbers into text.
 */
#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "brx/error.h"

namespace {

// Answers the text of the error that ThrowError raises, copied because the exception ends with the
// handler. "(none)" would mean that nothing was thrown.
std::string Raise(const char* message) {
    try {
        brx::ThrowError(message);
    } catch (const brx::ErrorX& e) {
        EXPECT_STREQ(e.what(), e.message().c_str());
        return std::string(e.message().view());
    }
    return "(none)";
}

TEST(ErrorPrefix, NestsAndAppliesToEveryErrorInsideTheScope) {
    EXPECT_EQ(Raise("plain"), "plain");
    {
        brx::TempErrorPrefix outer("SaveRawImageToDisk: ");
        EXPECT_EQ(Raise("Invalid output file name"),
                  "SaveRawImageToDisk: Invalid output file name");
        {
            brx::TempErrorPrefix inner("MakeShut: ");
            EXPECT_EQ(brx::GetErrorPrefix(), "SaveRawImageToDisk: MakeShut: ");
            EXPECT_EQ(Raise("x"), "SaveRawImageToDisk: MakeShut: x");
        }
        EXPECT_EQ(Raise("y"), "SaveRawImageToDisk: y");
    }
    EXPECT_EQ(brx::GetErrorPrefix(), "");
    EXPECT_EQ(Raise("z"), "z");
}

TEST(ErrorPrefix, IsFixedWhenTheErrorIsRaised) {
    brx::ErrorX kept("message");
    {
        brx::TempErrorPrefix p("late: ");
        brx::ErrorX copy = kept;
        EXPECT_EQ(copy.message(), "message");  // copying does not pick up the open prefix
    }
    std::string caught;
    try {
        brx::TempErrorPrefix p("inside: ");
        throw brx::ErrorX("gone");  // the scope closes during unwinding
    } catch (const brx::ErrorX& e) {
        caught = e.what();
    }
    // By the time the handler ran, p was already destroyed, so the prefix must have been stored in
    // the error when it was built.
    EXPECT_EQ(caught, "inside: gone");
}

TEST(ErrorPrefix, BelongsToOneThread) {
    brx::TempErrorPrefix p("main: ");
    std::string other, otherPrefix;
    // The worker starts while the main thread's prefix is open and must still see an empty one.
    std::thread t([&] {
        otherPrefix = brx::GetErrorPrefix().str();
        other = Raise("worker");
    });
    t.join();
    EXPECT_EQ(otherPrefix, "");
    EXPECT_EQ(other, "worker");
}

TEST(Errstr, SystemErrorText) {
    EXPECT_EQ(brx::errstr(ENOENT), "No such file or directory");
    // errstr without an argument reads errno, so no other call may come between the two lines.
    errno = EACCES;
    EXPECT_EQ(brx::errstr(), "Permission denied");
    EXPECT_FALSE(brx::errstr(99999).empty());
}

}  // namespace
