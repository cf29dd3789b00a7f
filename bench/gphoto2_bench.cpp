// One picture of a tethered camera of today: the gPhoto2 driver's MakeShut and
// SaveRawImageToDisk (trigger, wait for the picture, download, write through a temporary file,
// delete from the card) beside the gphoto2 tool's --capture-image-and-download, against the
// same simulated PTP/IP camera (1920 x 1280 JPEG) on loopback. The tool also pays for its
// start, libgphoto2's camera list and the PTP/IP session each time: BM_GphotoToolSummary is
// that part alone.
//
//   bench_gphoto2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/gphoto2/gphoto2_driver.h"
#include "support/ptpip_camera.h"

// Compares capturing a picture through the driver in this process with running the gphoto2 tool
// once per picture. Both talk to one simulated camera held by World, which the first benchmark to
// run builds and the others share. The driver benchmark connects once and times only the shots,
// while Tool starts a new process in each iteration through RunTool. A failed step stops its
// benchmark with an error, so failures are not reported as timings.
extern char** environ;

namespace {

using namespace lumora;

struct World {
    World() {
        // HOME moves to a temporary directory before the camera is set up, which keeps the user's
        // own gphoto2 settings out of the runs; the spawned tool inherits it through environ.
        setenv("HOME", home.str().c_str(), 1);
        PtpipSimConfig config{};
        config.model = "Lumora Z9";
        config.width = 1920;
        config.height = 1280;
        sim = std::make_unique<test::SimCamera>(config);
        // Needs the simulator running, since its path is the port that the driver's camera entry
        // and the tool's --port both use.
        test::NameCamera("bench", "PTP/IP Camera", sim->path());
    }
    test::TempDir home, out;
    test::TempRegistry registry;
    std::unique_ptr<test::SimCamera> sim;
};

World& world() {
    static World w;
    return w;
}

void BM_DriverShutToSavedFile(benchmark::State& state) {
    World& w = world();
    auto* driver = MakeObject<gphoto2::Gphoto2Driver>();
    ICamera* camera = nullptr;
    // The order matters: GetCamera is tried only after Init succeeds, and the error text is read
    // before the driver is released.
    if (!driver->Init() || driver->GetCamera(&camera, 0) != S_OK || !camera) {
        state.SkipWithError(driver->ErrorText().c_str());
        driver->Release();
        return;
    }
    const std::string path = (w.out / "driver.jpg").string();
    for (auto _ : state) {
        if (camera->MakeShut(0) != S_OK || camera->SaveRawImageToDisk(0, path.c_str()) != S_OK) {
            state.SkipWithError("capture failed");
            break;
        }
    }
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    camera->Release();
    driver->Release();
}
BENCHMARK(BM_DriverShutToSavedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

int RunTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks the tool up on PATH and returns an error number rather than setting
    // errno. If the child starts but cannot run the tool, that may instead show as exit code 127,
    // which Tool also counts as a failure.
    int r = posix_spawnp(&pid, "gphoto2", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Tool(benchmark::State& state, bool capture) {
    World& w = world();
    std::vector<std::string> args = {"gphoto2", "--camera", "PTP/IP Camera", "--port",
                                     w.sim->path()};
    if (capture) {
        // Each iteration saves to the same name, so without --force-overwrite the tool would ask
        // about the existing file from the second one on.
        args.insert(args.end(), {"--capture-image-and-download", "--force-overwrite", "--filename",
                                 (w.out / "tool.jpg").string()});
    } else {
        args.push_back("--summary");
    }
    for (auto _ : state) {
        if (RunTool(args) != 0) {
            state.SkipWithError("the gphoto2 tool failed (is the gphoto2 package installed?)");
            break;
        }
    }
}

void BM_GphotoToolCaptureAndDownload(benchmark::State& state) {
    Tool(state, true);
}
BENCHMARK(BM_GphotoToolCaptureAndDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GphotoToolSummary(benchmark::State& state) {
    Tool(state, false);
}
BENCHMARK(BM_GphotoToolSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
