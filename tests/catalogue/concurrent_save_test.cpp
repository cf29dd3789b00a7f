// Two processes saving the catalogue into one registry store at once: each loads, adds its
// own models, cameras and lenses, and saves, over and over; afterwards every committed record
// of both is there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "brx/error.h"
#include "catalogue/camera_list.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

// Forks two children that run SaveRounds against the one store TwoSavers has set up, then reloads
// that store in the parent and looks up what they wrote. Names are built from process and round,
// so each child's own records never collide, while the model "Shared" is changed by both. A pipe
// holds the children back until both exist, and their exit statuses are checked before the
// catalogue is read.
constexpr int kRounds = 25;

std::string ModelName(int process, int round) {
    return "Process " + std::to_string(process) + " model " + std::to_string(round);
}
std::string LensName(int process, int round) {
    return "Process " + std::to_string(process) + " lens " + std::to_string(round);
}

// The body of one saving process; its exit status says how it went.
int SaveRounds(int process, int startFd) {
    // Blocks until the parent writes. End of file, as when the parent ends without writing, gives
    // exit status 2 instead of a run.
    char go = 0;
    if (read(startFd, &go, 1) != 1)
        return 2;
    try {
        for (int round = 0; round < kRounds; ++round) {
            // A fresh list each round makes every save start from the store's present content,
            // including what the other process has committed since.
            CameraList list(kDefaultRegistryRoot, "");
            list.LoadFromRegistry();
            CameraModel& model = *list.FindOrAddModel(ModelName(process, round)).first;
            CameraEntry& cam = *CameraList::FindOrAddCamera(model, std::to_string(round)).first;
            cam.properties.setstr(kLens, LensName(process, round));
            list.lenses.setfloat(LensName(process, round), 10 + round);
            // Both processes also touch one shared model.
            CameraModel& shared = *list.FindOrAddModel("Shared").first;
            // The serial carries process and round, such as "p1-7", so the two add different
            // cameras under the same model.
            CameraList::FindOrAddCamera(
                shared, "p" + std::to_string(process) + "-" + std::to_string(round));
            list.SaveToRegistry();
        }
    } catch (const brx::ErrorX& e) {
        fprintf(stderr, "process %d: %s\n", process, e.what());
        return 1;
    }
    return 0;
}

void TwoSavers(bool storeExists) {
    test::TempRegistry registry;
    if (storeExists) {
        // This list is gone before the forks, so the children inherit none.
        CameraList list(kDefaultRegistryRoot, "");
        list.LoadFromRegistry();
    }
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // While a child held a write end itself, its read could never see end of file.
            close(start[1]);
            // _exit keeps the child from returning into the test body, whose TempRegistry belongs
            // to the parent.
            _exit(SaveRounds(p, start[0]));
        }
    }
    close(start[0]);
    // One byte for each child, as each reads exactly one.
    ASSERT_EQ(write(start[1], "gg", 2), 2);  // both go at once
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    CameraList list(kDefaultRegistryRoot, "");
    list.LoadFromRegistry();
    for (int p = 0; p < 2; ++p) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(ModelName(p, round));
            CameraModel* model = list.FindModel(ModelName(p, round));
            ASSERT_NE(model, nullptr);
            CameraEntry* cam = CameraList::FindCamera(*model, std::to_string(round));
            ASSERT_NE(cam, nullptr);
            EXPECT_EQ(cam->properties.xgetstr(kLens, ""), LensName(p, round));
            EXPECT_DOUBLE_EQ(list.LensFocal(LensName(p, round)), 10 + round);
            EXPECT_NE(CameraList::FindCamera(*list.FindModel("Shared"),
                                             "p" + std::to_string(p) + "-" + std::to_string(round)),
                      nullptr);
        }
    }
}

TEST(CatalogueConcurrentSave, TwoProcessesLoseNeitherOnesCommittedData) {
    for (bool storeExists : {false, true}) {
        SCOPED_TRACE(storeExists ? "existing store" : "new store");
        TwoSavers(storeExists);
    }
}

}  // namespace
}  // namespace lumora
