// lumora-scan DIR [--watch] [--page N]: a full refresh of the browser model on DIR with the
// first page of rows visible, progress while the scan runs and a summary; with --watch it
// then prints each row that appears ("+ path") or goes ("- path") until interrupted.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "browser/browser_model.h"
#include "brx/path.h"
#include "frame/log_categories.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;
void OnSignal(int) {
    gInterrupted = 1;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Counts {
    int rows = 0;
    int loaded = 0;
    bool pageLoaded = false;
};

Counts Count(lumora::BrowserModel& m, int page) {
    Counts c;
    c.rows = m.ItemCount();
    int pageRows = std::min(page, c.rows), pageDone = 0;
    for (int r = 0; r < c.rows; ++r) {
        if (m.ItemState(r, kStateThumbnailLoaded) == 1) {
            ++c.loaded;
            if (r < pageRows)
                ++pageDone;
        }
    }
    c.pageLoaded = pageRows > 0 && pageDone == pageRows;
    return c;
}

std::set<std::string> Rows(lumora::BrowserModel& m) {
    std::set<std::string> rows;
    for (int r = 0, n = m.ItemCount(); r < n; ++r) rows.insert(m.ItemText(r, 0).str());
    return rows;
}

int Usage() {
    std::fprintf(stderr, "usage: lumora-scan DIR [--watch] [--page N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool watch = false;
    int page = 20;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--watch")) {
            watch = true;
        } else if (!std::strcmp(argv[i], "--page") && i + 1 < argc) {
            page = std::atoi(argv[++i]);
            if (page < 1)
                return Usage();
        } else if (argv[i][0] == '-' || !dir.empty()) {
            return Usage();
        } else {
            dir = argv[i];
        }
    }
    if (dir.empty())
        return Usage();
    dir = brx::GetFullPath(dir).str();
    if (!brx::DirectoryQ(dir)) {
        std::fprintf(stderr, "lumora-scan: %s is not a folder\n", dir.c_str());
        return 1;
    }
    lumora::InitLogCategories();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    lumora::BrowserModel model;
    lumora::IntArray visible;
    for (int r = 0; r < page; ++r) visible.Append(r);
    model.SetVisibleItems(visible);
    model.SetDirectory(dir);

    std::printf("scanning %s\n", dir.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    model.Refresh(true);
    double firstPage = -1, lastReport = 0;
    Counts c;
    while (model.ScanningQ() && !gInterrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c = Count(model, page);
        if (c.pageLoaded && firstPage < 0)
            firstPage = Seconds(start);
        if (Seconds(start) - lastReport >= 0.5) {
            lastReport = Seconds(start);
            std::printf("  %6.2f s: %d rows listed, %d thumbnails loaded\n", lastReport, c.rows,
                        c.loaded);
            std::fflush(stdout);
        }
    }
    model.WaitForScan();
    const double all = Seconds(start);
    c = Count(model, page);
    if (firstPage < 0 && c.pageLoaded)
        firstPage = all;
    std::printf(
        "%d rows, %d thumbnails loaded (%d without), first page of %d in %.2f s, "
        "all in %.2f s\n",
        c.rows, c.loaded, c.rows - c.loaded, std::min(page, c.rows),
        firstPage < 0 ? 0.0 : firstPage, all);
    std::fflush(stdout);
    if (!watch || gInterrupted)
        return 0;

    std::printf("watching %s (%d folder%s); interrupt to stop\n", dir.c_str(),
                model.WatchingCount(), model.WatchingCount() == 1 ? "" : "s");
    std::fflush(stdout);
    std::set<std::string> shown = Rows(model);
    while (!gInterrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (model.ScanningQ())
            continue;  // report what a finished scan shows
        std::set<std::string> now = Rows(model);
        for (const auto& p : now)
            if (!shown.count(p))
                std::printf("+ %s\n", p.c_str());
        for (const auto& p : shown)
            if (!now.count(p))
                std::printf("- %s\n", p.c_str());
        std::fflush(stdout);
        shown.swap(now);
    }
    std::printf("stopped\n");
    return 0;
}
