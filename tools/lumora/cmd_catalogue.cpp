// lumora catalogue list|export|import|set-master DIR: the camera catalogue and its sharing
// through the master camera list, by the buttons of the All Cameras dialog.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/string_sink.h"
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/host_interaction.h"

namespace lumora::host {

int WithCatalogue(Library& lib, const std::function<void(AllCamerasActions&)>& command) {
    ICalibrationManager* manager = CalibrationManagerOf(lib);
    Answers().catalogueCommand = command;
    HRESULT hr = manager->EditCameras(nullptr, nullptr);
    Answers().catalogueCommand = nullptr;
    if (hr != S_OK) {
        brx::cstring error;
        manager->GetLastError(StringSink(error));
        std::fprintf(stderr, "lumora catalogue: %s\n", error.c_str());
    }
    manager->Release();
    return hr == S_OK ? 0 : 1;
}

void PrintCatalogue(AllCamerasActions& actions) {
    brx::cstring master, rows;
    actions.GetMasterDirectory(StringSink(master));
    actions.Rows(StringSink(rows));
    std::printf("master directory: %s\n", master.empty() ? "(none)" : master.c_str());
    std::vector<std::vector<std::string>> table{
        {"Name", "Model", "Serial number", "Lens", "Focal len (mm)"}};
    std::string_view text = rows.view();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.emplace_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        table.push_back(fields);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    std::vector<size_t> widths(5, 0);
    for (const auto& row : table)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : table) {
        std::string out;
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out += row[i];
            if (i + 1 < row.size())
                out += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("  %s\n", out.c_str());
    }
    if (table.size() == 1)
        std::printf("  (no cameras)\n");
}

bool Pressed(AllCamerasActions& actions, HRESULT hr, const char* what) {
    if (SUCCEEDED(hr))
        return true;
    brx::cstring error;
    actions.GetLastError(StringSink(error));
    std::fprintf(stderr, "lumora catalogue: %s failed: %s\n", what,
                 error.empty() ? ResultText(hr).c_str() : error.c_str());
    return false;
}

int ChangeCatalogue(Library& lib, const std::function<bool(AllCamerasActions&)>& command) {
    bool ok = false;
    const int rc = WithCatalogue(
        lib, [&](AllCamerasActions& a) { ok = command(a) && Pressed(a, a.Save(), "save"); });
    return rc != 0 ? rc : ok ? 0 : 1;
}

namespace {

int RunCatalogue(Library& lib, const Args& given) {
    Args args = given;
    std::string error;
    if (!TakeAnswerOptions(args, error)) {
        std::fprintf(stderr, "lumora catalogue: %s\n", error.c_str());
        return 2;
    }
    const std::string what = args.empty() ? "" : args[0];
    if (what == "list" && args.size() == 1)
        return WithCatalogue(lib, [](AllCamerasActions& a) { PrintCatalogue(a); });
    if (what == "export" && args.size() == 1)
        return ChangeCatalogue(lib, [](AllCamerasActions& a) {
            if (!Pressed(a, a.Export(), "export"))
                return false;
            PrintCatalogue(a);
            return true;
        });
    if (what == "import" && args.size() == 1)
        return ChangeCatalogue(lib, [](AllCamerasActions& a) {
            if (!Pressed(a, a.Import(), "import"))
                return false;
            PrintCatalogue(a);
            return true;
        });
    if (what == "set-master" && args.size() == 2) {
        // The picker is answered with the master file in DIR; its folder is what counts.
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::absolute(args[1], ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            std::fprintf(stderr, "lumora catalogue: '%s' is not a folder\n", args[1].c_str());
            return 1;
        }
        Answers().file = (dir.lexically_normal() / "MasterCameraList.dat").string();
        int rc = ChangeCatalogue(lib, [&](AllCamerasActions& a) {
            const HRESULT hr = a.ChooseMasterDirectory();
            brx::cstring master;
            a.GetMasterDirectory(StringSink(master));
            std::printf("master directory: %s%s\n", master.c_str(),
                        hr == S_OK ? "" : " (unchanged)");
            return Pressed(a, hr, "set-master");
        });
        Answers().file.reset();
        return rc;
    }
    std::fprintf(stderr, "usage: lumora catalogue list|export|import|set-master DIR [--yes]\n");
    return 2;
}

const Command catalogue{"catalogue", "list|export|import|set-master DIR [--yes]",
                        "show the camera catalogue and share it through the master list",
                        RunCatalogue};

}  // namespace
}  // namespace lumora::host
