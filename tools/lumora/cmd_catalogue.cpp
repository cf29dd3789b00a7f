// lumora catalogue list|export|import|set-master DIR: the camera catalogue and its sharing
// through the master camera list, by the buttons of the All Cameras dialog.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/host_interaction.h"

namespace lumora::host {

// Hands a command to the All Cameras dialog: it is left in the shared Answers(), EditCameras opens
// the dialog, and the command gets the dialog's actions there. The entry is cleared as soon as
// EditCameras returns, so callers may pass lambdas that capture their locals by reference. The
// result is 0 or 1 and tells only how EditCameras ended; what the command itself achieved has to
// be carried out by the lambda, as ChangeCatalogue does.
int WithCatalogue(Library& lib, const std::function<void(AllCamerasActions&)>& command) {
    auto manager = ComPtr<ICalibrationManager>::Adopt(CalibrationManagerOf(lib));
    Answers().catalogueCommand = command;
    HRESULT hr = manager->EditCameras(nullptr, nullptr);
    Answers().catalogueCommand = nullptr;
    // Stricter than Pressed: a success code other than S_OK also counts as failure here and is
    // reported with the manager's last error.
    if (hr != S_OK) {
        brx::cstring error;
        manager->GetLastError(StringSink(error));
        std::fprintf(stderr, "lumora catalogue: %s\n", error.c_str());
    }
    return hr == S_OK ? 0 : 1;
}

namespace {

// The dialog's rows, split into their fields.
std::vector<std::vector<std::string>> CatalogueRows(AllCamerasActions& actions) {
    // The view taken below points into this string, so it has to outlive the loop; the fields are
    // copied out as strings.
    brx::cstring rows;
    actions.Rows(StringSink(rows));
    std::vector<std::vector<std::string>> table;
    std::string_view text = rows.view();
    // Rows end at a newline and fields at a tab: "A\tB\nC\tD\n" gives {A, B} and {C, D}. The last
    // newline adds no row, because the text is then empty. An empty line in the middle would give
    // a row with one empty field.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            // For the last field tab is npos, and tab - start is then a huge count that substr
            // cuts at the end of the line. Empty fields between two tabs are kept, so the columns
            // stay in place.
            fields.emplace_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        table.push_back(fields);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return table;
}

// "exported 12 cameras to PATH": what an export or import moved through the master file.
void ReportMasterFile(AllCamerasActions& actions, const char* what, const char* preposition) {
    brx::cstring master;
    actions.GetMasterDirectory(StringSink(master));
    // The rows are read anew, so after an import the count is that of the merged catalogue and not
    // of the cameras added.
    const size_t cameras = CatalogueRows(actions).size();
    // With --json this line goes to stderr, which leaves stdout to the JSON object that
    // PrintCatalogue prints next.
    std::fprintf(Answers().json ? stderr : stdout, "%s %zu camera%s %s %s\n", what, cameras,
                 cameras == 1 ? "" : "s", preposition,
                 (std::filesystem::path(master.str()) / "MasterCameraList.dat").c_str());
}

}  // namespace

void PrintCatalogue(AllCamerasActions& actions) {
    brx::cstring master;
    actions.GetMasterDirectory(StringSink(master));
    std::vector<std::vector<std::string>> table = CatalogueRows(actions);
    if (Answers().json) {
        // Matched to the fields by position, so the order must be that of the dialog's rows.
        // Fields beyond the fifth are dropped, and a shorter row simply lacks the later keys.
        static constexpr const char* kKeys[] = {"name", "model", "serial", "lens", "focal"};
        cli::Json cameras = cli::Json::Array();
        for (const auto& row : table) {
            cli::Json o = cli::Json::Object();
            for (size_t i = 0; i < row.size() && i < std::size(kKeys); ++i) o.Add(kKeys[i], row[i]);
            cameras.Push(std::move(o));
        }
        cli::Json all = cli::Json::Object();
        // No master directory is null in the JSON and "(none)" in the text.
        all.Add("master_directory", master.empty() ? cli::Json() : cli::Json::String(master.view()))
            .Add("cameras", std::move(cameras));
        all.Print();
        return;
    }
    std::printf("master directory: %s\n", master.empty() ? "(none)" : master.c_str());
    // The headings go in as an ordinary row so that they count towards the column widths and are
    // padded like the rest. From here on the table is never empty.
    table.insert(table.begin(), {"Name", "Model", "Serial number", "Lens", "Focal len (mm)"});
    std::vector<size_t> widths(5, 0);
    for (const auto& row : table)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : table) {
        std::string out;
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out += row[i];
            // Pads to the widest entry plus two spaces: under "Serial number" (13 characters) a
            // serial of 3 gets 13 - 3 + 2 = 12 spaces, if none is wider. The row's last field gets
            // none, so lines do not end in blanks.
            if (i + 1 < row.size())
                out += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("  %s\n", out.c_str());
    }
    // One row means the headings alone.
    if (table.size() == 1)
        std::printf("  (no cameras)\n");
}

// A button that failed fails the command: its message on stderr, exit status 1.
bool Pressed(AllCamerasActions& actions, HRESULT hr, const char* what) {
    // Any success code passes, not just S_OK; set-master relies on this to let an unchanged
    // directory count as success.
    if (SUCCEEDED(hr))
        return true;
    brx::cstring error;
    actions.GetLastError(StringSink(error));
    // If the dialog has no message of its own, the text for the result code is shown.
    std::fprintf(stderr, "lumora catalogue: %s failed: %s\n", what,
                 error.empty() ? ResultText(hr).c_str() : error.c_str());
    return false;
}

// Runs a command that changes the catalogue: it fails unless every button it presses, and
// the save that keeps its result, worked.
int ChangeCatalogue(Library& lib, const std::function<bool(AllCamerasActions&)>& command) {
    // Starts as false, so if EditCameras returns without having run the command, the result is a
    // failure.
    bool ok = false;
    // The && keeps the order: Save is pressed only after the command has returned true, so a
    // failed export or import is not saved. Save must happen in here, while the dialog's actions
    // are at hand.
    const int rc = WithCatalogue(
        lib, [&](AllCamerasActions& a) { ok = command(a) && Pressed(a, a.Save(), "save"); });
    // A failure of the dialog itself comes first; otherwise ok decides between 0 and 1.
    return rc != 0 ? rc : ok ? 0 : 1;
}

namespace {

int RunCatalogue(Library& lib, const cli::Parsed& options) {
    std::string error;
    // Must run before any action, since the dialog and the printing functions read their answers,
    // the JSON choice among them, from the shared Answers().
    if (!TakeAnswerOptions(options, error))
        throw cli::UsageError(error);
    const Args& args = options.operands();
    const std::string what = args.empty() ? "" : args[0];
    // Each action also checks the operand count, so "list DIR" falls through to the usage error at
    // the end. Listing goes straight to WithCatalogue and presses no Save.
    if (what == "list" && args.size() == 1)
        return WithCatalogue(lib, [](AllCamerasActions& a) { PrintCatalogue(a); });
    if (what == "export" && args.size() == 1)
        return ChangeCatalogue(lib, [](AllCamerasActions& a) {
            if (!Pressed(a, a.Export(), "export"))
                return false;
            ReportMasterFile(a, "exported", "to");
            PrintCatalogue(a);
            return true;
        });
    if (what == "import" && args.size() == 1)
        return ChangeCatalogue(lib, [](AllCamerasActions& a) {
            // The button comes first and the printing after it, so the rows shown already include
            // what was merged in.
            if (!Pressed(a, a.Import(), "import"))
                return false;
            ReportMasterFile(a, "the catalogue holds", "after reading");
            PrintCatalogue(a);
            return true;
        });
    if (what == "set-master" && args.size() == 2) {
        // The picker is answered with the master file in DIR; its folder is what counts.
        std::error_code ec;
        // Made absolute so that the stored directory does not depend on the folder the command was
        // run from. The error_code form reports a failure through ec instead of throwing.
        const std::filesystem::path dir = std::filesystem::absolute(args[1], ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            std::fprintf(stderr, "lumora catalogue: '%s' is not a folder\n", args[1].c_str());
            return 1;
        }
        // Set before the dialog runs, because ChooseMasterDirectory asks for a file; it is reset
        // afterwards so that no later question gets this answer.
        Answers().file = (dir.lexically_normal() / "MasterCameraList.dat").string();
        int rc = ChangeCatalogue(lib, [&](AllCamerasActions& a) {
            // The directory is read back after the choice, so the line printed shows what the
            // dialog now holds. Any result but S_OK adds "(unchanged)", and Pressed then decides
            // whether it was a failure.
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
    throw cli::UsageError(what.empty()
                              ? "missing ACTION"
                              : "unknown action '" + what + "' or wrong number of arguments");
}

// The answers the catalogue's own questions take: adding a picture's camera is calibrate's.
std::vector<cli::Option> CatalogueOptions() {
    std::vector<cli::Option> options;
    // Copies the shared answer options except the three named here. The names are compared as
    // string_view because comparing the pointers would not compare the text.
    for (const cli::Option& o : AnswerOptions())
        if (std::string_view(o.name) != "add" && std::string_view(o.name) != "pixel-size" &&
            std::string_view(o.name) != "focal")
            options.push_back(o);
    return options;
}

const Command catalogue{
    {.name = "catalogue",
     .operands = "ACTION [DIR]",
     .summary = "show the camera catalogue and share it through the master list",
     .description =
         "Works on the camera catalogue through the calibration manager's All Cameras\n"
         "dialog, pressing its buttons as a user would. ACTION is one of:\n"
         "\n"
         "  list              the cameras of the catalogue and the master directory\n"
         "  export            merge the catalogue into the master camera list\n"
         "  import            merge the master camera list into the catalogue\n"
         "  set-master DIR    make DIR the master directory\n"
         "\n"
         "The master camera list is the file MasterCameraList.dat in the master directory,\n"
         "which studio machines share. With --json, list prints one object: the master\n"
         "directory and the cameras (name, model, serial, lens, focal).",
     .options = CatalogueOptions(),
     .minOperands = 1,
     .maxOperands = 2},
    RunCatalogue};

}  // namespace
}  // namespace lumora::host
