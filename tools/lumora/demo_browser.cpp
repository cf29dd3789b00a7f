// Demo step: the browser's background scan of the sample folder, with progress, then the
// folder watcher: a picture copied in appears, and goes again when it is deleted.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lumora/host.h"
#include "tools/lumora/scan_host.h"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// Echoes the child's lines until one starts with `prefix`; false at the end of its output.
bool EchoUntil(ScanChild& child, const std::string& prefix) {
    for (std::string line; child.ReadLine(line);) {
        std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

int RunBrowserDemo(Library&, const fs::path& work) {
    fs::path folder = work / "pictures";
    if (!fs::is_directory(folder)) {
        std::printf("no sample folder %s (the pictures step makes it)\n", folder.c_str());
        return 1;
    }
    fs::path sample;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".jpg" || ext == ".JPG")) {
            sample = e.path();
            break;
        }
    }

    std::printf("background scan of %s:\n", folder.c_str());
    {
        ScanChild scan({folder.string()});
        EchoUntil(scan, "\x01");  // everything
        if (scan.Wait() != 0)
            return 1;
    }
    if (sample.empty()) {
        std::printf("no JPEG sample to copy\n");
        return 1;
    }

    std::printf("watching while a picture is copied in and deleted again:\n");
    ScanChild watch({folder.string(), "--watch"});
    if (!EchoUntil(watch, "watching "))
        return 1;
    fs::path copy = folder / ("copy-of-" + sample.filename().string());
    fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
    std::printf("  (copied %s in)\n", copy.filename().c_str());
    bool appeared = EchoUntil(watch, "+ ");
    fs::remove(copy);
    std::printf("  (deleted it)\n");
    bool went = appeared && EchoUntil(watch, "- ");
    watch.Interrupt();
    if (!appeared || !went) {
        std::printf("the watcher did not report the change\n");
        return 1;
    }
    return 0;
}

const DemoStep browser{30, "Browser", RunBrowserDemo};

}  // namespace
}  // namespace lumora::host
