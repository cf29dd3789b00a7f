// Each vendor stand-in answers a failure inside itself (here running out of memory, injected
// through its sim_* calls) with its own status instead of throwing into the caller, and serves
// the next call as before.
#include <gtest/gtest.h>

#include <type_traits>

#include "dcspro/api.h"
#include "dcspro/sim.h"
#include "maid/api.h"
#include "maid/sim.h"
#include "pdc/api.h"
#include "pdc/sim.h"
#include "sprof/api.h"
#include "sprof/sim.h"
#include "support/maid_done.h"

namespace lumora {
namespace {

// The PDC SDK declares its entry points as pointer types only, for the binding's lookup.
extern "C" PdcStatus DCOpenDriver(const PdcDriverParams* params, uint32_t count);
extern "C" PdcStatus DCCloseDriver(void);
// With C linkage the parameter types are not part of the symbol, so a declaration that disagreed
// with the library would still link. These checks tie the declarations above to the SDK's pointer
// types at compile time.
static_assert(std::is_same_v<decltype(&DCOpenDriver), DCOpenDriver_t>);
static_assert(std::is_same_v<decltype(&DCCloseDriver), DCCloseDriver_t>);

TEST(StandInGuard, PdcAnswersGenericFailure) {
    // The simulation's state is shared by the whole process, so it is reset before and after, and
    // no armed failure reaches another test.
    sim_reset();
    const PdcDriverParams params{1, 7, 0, 27};
    // Arms a failure for the named call. Nothing disarms it, so the second open also shows that
    // the first one used it up.
    sim_out_of_memory_next("DCOpenDriver");
    EXPECT_EQ(DCOpenDriver(&params, 1), uint32_t(PDC_ERR_GENERIC));
    EXPECT_EQ(DCOpenDriver(&params, 1), uint32_t(PDC_OK)) << "the next call opens";
    EXPECT_EQ(DCCloseDriver(), uint32_t(PDC_OK));
    sim_reset();
}

TEST(StandInGuard, DcsProAnswersInternalFailure) {
    sim_dcspro_reset();
    sim_dcspro_set_capture_delay_ms(0);
    KPDCSession session = nullptr;
    ASSERT_EQ(KPDCInitialize(1, &session), kKpdcOk);
    KPDCRef iterator = nullptr, camera = nullptr;
    ASSERT_EQ(KPDCAllocCameraIterator(session, &iterator), kKpdcOk);
    ASSERT_EQ(KPDCIteratorNext(iterator, &camera), kKpdcOk);

    // Armed only after the session, iterator and camera were obtained, so that none of those calls
    // can meet the failure.
    sim_dcspro_fault(0, kSimOutOfMemory, 1);
    EXPECT_EQ(KPDCSendCommand(camera, kKpdcCommandCapture), kKpdcErrInternal);
    EXPECT_EQ(KPDCSendCommand(camera, kKpdcCommandCapture), kKpdcOk) << "the next capture starts";
    // The stored items are counted only after this wait, so a capture still under way is not
    // missed.
    EXPECT_EQ(sim_dcspro_wait_idle(30000), 1);
    // Two captures were asked for, but the refused one must have left nothing behind.
    EXPECT_EQ(sim_dcspro_count_items(0, "MEMORY"), 1) << "one capture stored";
    EXPECT_EQ(KPDCFreeRef(camera), kKpdcOk);
    EXPECT_EQ(KPDCFreeRef(iterator), kKpdcOk);
    sim_dcspro_reset();
}

using test::Done;
using test::OnDone;

TEST(StandInGuard, MaidModuleAnswersOutOfMemory) {
    sim_maid_reset();
    Done done;
    MaidObject module{};
    // Both opens go through this one lambda, so they differ only in the armed fault. The address
    // of done travels as the callback's reference.
    auto openModule = [&] {
        return MAIDEntryPoint(nullptr, kMaidOpen, 0, kMaidDataObjectPtr,
                              reinterpret_cast<intptr_t>(&module), OnDone,
                              reinterpret_cast<intptr_t>(&done));
    };
    sim_maid_set_fault(kMaidFaultOutOfMemory, kMaidOpen);
    EXPECT_EQ(openModule(), kMaidResultOutOfMemory);
    EXPECT_EQ(sim_maid_open_objects(), 0u) << "nothing half-opened";

    ASSERT_EQ(openModule(), kMaidResultOk) << "the next open opens";
    EXPECT_EQ(MAIDEntryPoint(&module, kMaidAsync, 0, 0, 0, nullptr, 0), kMaidResultOk);
    // The count covers both opens: together with the result below it shows that the refused one
    // did not report a completion as well.
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.result, kMaidResultOk);
    sim_maid_reset();
}

TEST(StandInGuard, ColourLibraryAnswersNoMemory) {
    sim_sprof_reset();
    SpCallerId caller = 0;
    sim_sprof_out_of_memory("SpInitialize");
    EXPECT_EQ(SpInitialize(&caller, nullptr, nullptr), kSpErrNoMemory);
    // A caller that was refused must not leave a part of itself allocated.
    EXPECT_EQ(sim_sprof_live_objects(), 0);
    ASSERT_EQ(SpInitialize(&caller, nullptr, nullptr), kSpOk) << "the next call starts a caller";
    EXPECT_EQ(SpTerminate(&caller), kSpOk);
    sim_sprof_reset();
}

}  // namespace
}  // namespace lumora
