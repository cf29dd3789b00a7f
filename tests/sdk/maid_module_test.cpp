// The D1 module stand-in spoken to directly, as the driver speaks to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brx/image.h"
#include "maid/sim.h"
#include "support/maid_done.h"

namespace {

using lumora::test::Done;
using lumora::test::OnDone;

// The simulated module keeps its state outside the fixture, so it is reset before and after each
// test to keep objects, pictures and faults from leaking into the next one.
class MaidModuleTest : public ::testing::Test {
  protected:
    void SetUp() override { sim_maid_reset(); }
    void TearDown() override { sim_maid_reset(); }

    // Sends one command. The completion callback and its reference are passed only when the caller
    // gives a Done, so a plain call asks for no completion.
    int32_t Do(MaidObject* o, uint32_t command, uint32_t param, uint32_t type, intptr_t data,
               Done* done = nullptr) {
        return MAIDEntryPoint(o, command, param, type, data, done ? OnDone : nullptr,
                              reinterpret_cast<intptr_t>(done));
    }
    // A command with completion, Async'ed until it completes.
    int32_t Wait(MaidObject* o, uint32_t command, uint32_t param, uint32_t type, intptr_t data,
                 MaidObject* poll = nullptr) {
        Done done;
        int32_t r = Do(o, command, param, type, data, &done);
        // A command refused at once returns its error directly, and no completion is waited for.
        if (r != kMaidResultOk && r != kMaidResultPending)
            return r;
        // Async goes to poll when one is given: opening the module has no parent object, so the
        // object being opened is polled instead. The limit of 1000 turns a completion that never
        // comes into a failed check, not an endless loop.
        for (int i = 0; i < 1000 && done.count == 0; ++i) Do(poll ? poll : o, kMaidAsync, 0, 0, 0);
        EXPECT_EQ(done.count, 1);
        return done.result;
    }
    // The child's record belongs to the fixture, and its address travels as the command's data. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    void Open(MaidObject* parent, MaidObject* child, uint32_t id) {
        ASSERT_EQ(Wait(parent, kMaidOpen, id, kMaidDataObjectPtr, reinterpret_cast<intptr_t>(child),
                       child),
                  kMaidResultOk);
    }

    MaidObject module_{}, source_{}, item_{}, data_{};
};

TEST_F(MaidModuleTest, CompletionsComeOnlyInsideAsync) {
    Done done;
    ASSERT_EQ(
        Do(nullptr, kMaidOpen, 0, kMaidDataObjectPtr, reinterpret_cast<intptr_t>(&module_), &done),
        kMaidResultOk);
    // An accepted command has not completed yet: the callback must not have run inside the call,
    // and one completion is waiting for the next Async.
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(sim_maid_pending_completions(), 1u);
    ASSERT_EQ(Do(&module_, kMaidAsync, 0, 0, 0), kMaidResultOk);
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(Wait(&module_, kMaidClose, 0, 0, 0), kMaidResultOk);
    EXPECT_EQ(sim_maid_open_objects(), 0u);
    // A closed object's record is no longer one of the module's.
    EXPECT_EQ(Do(&module_, kMaidCapGet, kMaidCapName, 0, 0), kMaidResultInvalidObject);
}

TEST_F(MaidModuleTest, ACountThatChangedBeforeTheReadAnswersMinus124) {
    Open(nullptr, &module_, 0x8000);
    // Imitates capabilities that change between asking for their number and reading them. The read
    // with the old count is refused, and the caller has to ask again and resize its array, as the
    // second half of the test does.
    sim_maid_set_fault(kMaidFaultCapsChangedOnce, 0);
    uint32_t count = 0;
    ASSERT_EQ(Wait(&module_, kMaidGetCapCount, 0, kMaidDataUnsignedPtr,
                   reinterpret_cast<intptr_t>(&count)),
              kMaidResultOk);
    std::vector<MaidCapInfo> caps(count);
    EXPECT_EQ(Do(&module_, kMaidGetCapInfo, count, kMaidDataCapInfoPtr,
                 reinterpret_cast<intptr_t>(caps.data())),
              kMaidResultCapsChanged);
    ASSERT_EQ(Wait(&module_, kMaidGetCapCount, 0, kMaidDataUnsignedPtr,
                   reinterpret_cast<intptr_t>(&count)),
              kMaidResultOk);
    caps.resize(count);
    EXPECT_EQ(Wait(&module_, kMaidGetCapInfo, count, kMaidDataCapInfoPtr,
                   reinterpret_cast<intptr_t>(caps.data())),
              kMaidResultOk);
}

// Gathers one transfer. OnData finds it through the callback's reference, so it must outlive the
// acquire command.
struct Received {
    std::string bytes;
    uint32_t fileType = 0;
    int pieces = 0;
    bool final = false;
};

int32_t OnData(intptr_t ref, const MaidDataInfo* info, const void* data) {
    auto* r = reinterpret_cast<Received*>(ref);
    // Each piece must start where the last one ended, which proves that none is missing, repeated
    // or out of order.
    EXPECT_EQ(info->offset, r->bytes.size());
    r->bytes.append(static_cast<const char*>(data), info->length);
    r->fileType = info->fileType;
    // Overwritten by every piece, so in the end it tells whether the last one carried the flag.
    r->final = info->flags & kMaidDataFinal;
    ++r->pieces;
    return kMaidResultOk;
}

TEST_F(MaidModuleTest, PicturesArriveInPiecesAsFilesTheImageReaderTakes) {
    struct Case {
        uint32_t fileType;
    };
    constexpr Case kCases[] = {{kMaidFileJpeg}, {kMaidFileTiff}, {kMaidFileNef}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fileType);
        // Clears the previous round's picture and settings, so it has to come before the piece
        // size is set.
        sim_maid_reset();
        // Small enough that even a 50 x 40 picture arrives in more than one piece, which is
        // checked below.
        sim_maid_set_piece_size(700);
        uint32_t item = sim_maid_add_picture(1, c.fileType, 50, 40, 0);
        Open(nullptr, &module_, 0x8000);
        Open(&module_, &source_, 1);
        Open(&source_, &item_, item);
        Open(&item_, &data_, kMaidDataObjectImage);
        Received got;
        MaidCallback cb{reinterpret_cast<void*>(&OnData), reinterpret_cast<intptr_t>(&got)};
        ASSERT_EQ(Wait(&data_, kMaidCapSet, kMaidCapDataProc, kMaidDataCallbackPtr,
                       reinterpret_cast<intptr_t>(&cb)),
                  kMaidResultOk);
        EXPECT_EQ(Wait(&data_, kMaidCapStart, kMaidCapAcquire, 0, 0), kMaidResultOk);
        EXPECT_GT(got.pieces, 1);
        EXPECT_TRUE(got.final);
        EXPECT_EQ(got.fileType, c.fileType);
        brx::cstring error;
        auto image = brx::ReadImageMemory(got.bytes.data(), got.bytes.size(), &error);
        ASSERT_TRUE(image) << error.c_str();
        EXPECT_EQ(image->width(), 50);
        EXPECT_EQ(image->height(), 40);
        // Closing the module alone must also close the source, item and data objects beneath it,
        // as the count of open objects shows.
        EXPECT_EQ(Wait(&module_, kMaidClose, 0, 0, 0), kMaidResultOk);
        EXPECT_EQ(sim_maid_open_objects(), 0u);
    }
}

}  // namespace
