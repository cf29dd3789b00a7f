/*
 * Answers the library's messages and questions from the command line's options, without waiting
 * for anybody. TakeAnswerOptions fills the one HostAnswers object behind Answers(), and
 * CommandLineInteraction reads it whenever the library asks, prints the question with its outcome
 * through Show and returns. The library reaches that object through LumoraHostInteraction. The
 * options must therefore be taken before the library is made to ask.
 */
#include "tools/lumora/host_interaction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <lumora/frame/string_sink.h>

namespace lumora::host {

namespace {

// Prints a message box or question, indented, one line per line of text.
void Show(const char* what, std::string_view caption, std::string_view text) {
    std::string body(text);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    // With --json, stdout carries only the result.
    std::FILE* out = Answers().json ? stderr : stdout;
    // The views need not end in a null, so their lengths are passed along. No newline follows yet:
    // each text line brings its own in front, and the last call ends the output even when there is
    // no text.
    std::fprintf(out, "  [%.*s] %s", int(caption.size()), caption.data(), what);
    size_t start = 0;
    for (;;) {
        size_t end = body.find('\n', start);
        // On the last line end is npos, and end - start is still larger than what remains, so
        // substr takes the rest.
        std::string_view line = std::string_view(body).substr(start, end - start);
        if (!line.empty())
            std::fprintf(out, "\n    %.*s", int(line.size()), line.data());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::fprintf(out, "\n");
}

class CommandLineInteraction final : public Interaction {
  public:
    void Message(WindowHandle, const brx::cstring& text, const brx::cstring& caption) override {
        Show("", caption.view(), text.view());
    }

    bool AskYesNo(WindowHandle, const brx::cstring& text, const brx::cstring& caption) override {
        const bool yes = Answers().yes;
        Show(yes ? "answered Yes (--yes):" : "answered No (--yes answers Yes):", caption.view(),
             text.view());
        return yes;
    }

    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        // Neither form of TakeAnswerOptions sets file; a caller that expects this question has to
        // put it into Answers() itself.
        if (!Answers().file) {
            Show("refused", request.title.view(), {});
            return std::nullopt;
        }
        Show("answered:", request.title.view(), *Answers().file);
        return Answers().file;
    }

    // Any prompt is answered with the lens name; title and label are only printed.
    bool Prompt(PromptRequest& request) override {
        if (!Answers().lensName) {
            Show("refused (--lens-name NAME answers it):", request.title.view(),
                 request.label.view());
            return false;
        }
        brx::cstring value(*Answers().lensName), error;
        // A rejected name is not asked for again, and request.value keeps what it held.
        if (request.validator && !request.validator->Validate(error, value)) {
            Show("refused:", request.title.view(), error.view());
            return false;
        }
        request.value = value;
        Show("answered:", request.title.view(), value.view());
        return true;
    }

    bool AllCameras(AllCamerasRequest& request) override {
        AllCamerasActions* actions = request.actions;
        if (!actions)
            return false;
        const HostAnswers& answers = Answers();
        // A catalogue command takes precedence over --add and works the dialog's actions itself;
        // the result is then true whatever it did.
        if (answers.catalogueCommand) {
            answers.catalogueCommand(*actions);
            actions->Save();  // the dialog saves when it closes
            return true;
        }
        if (!answers.addCamera) {
            Show("refused (--add adds the camera):", "All Cameras",
                 request.filterModel.str() + " " + request.filterSerial.str());
            return false;
        }
        Show("adding the camera:", "All Cameras",
             request.filterModel.str() + " " + request.filterSerial.str());
        // The camera is added first, then given its values. A value that was not supplied is not
        // set, and Ok decides whether the data suffices.
        actions->AddFilteredCamera();
        if (answers.pixelSize)
            actions->SetPixelSize(*answers.pixelSize);
        if (answers.focal)
            actions->SetCameraFocalLength(*answers.focal);
        if (actions->Ok() == S_OK)
            return true;
        actions->Save();  // left with the data incomplete: Cancel
        return false;
    }

    bool AllLenses(AllLensesRequest& request) override {
        const HostAnswers& answers = Answers();
        // A named lens wins over --yes. It is handed over as typed, without a check here.
        if (answers.lensName) {
            request.selectedLens = *answers.lensName;
            Show("picked (--lens-name):", "All lenses", request.selectedLens.view());
            return true;
        }
        if (answers.yes) {
            Show("kept the suggested lens (--yes):", "All lenses", request.selectedLens.view());
            return true;
        }
        Show("refused (--yes keeps the suggestion):", "All lenses", request.selectedLens.view());
        request.selectedLens.Flush();
        return false;
    }
};

// The whole text must be a number: "9.5" passes, while "9um" stops at the u and fails, as does an
// empty text. Sign and range are left to the callers.
bool ParseFloat(const std::string& text, float& out) {
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

}  // namespace

// One object for the whole process, handed out by reference. Answers stay until they are
// overwritten, so a caller that sets them for one job, as the series demo does, resets them
// afterwards.
HostAnswers& Answers() {
    static HostAnswers answers;
    return answers;
}

const std::vector<cli::Option>& AnswerOptions() {
    // The order matters for the help: the texts that begin with dots read on from the one for
    // "add".
    static const std::vector<cli::Option> options = {
        {"yes", 'y', nullptr, "answer Yes to every question, keep the suggested lens"},
        {"lens-name", 0, "NAME", "answer the lens name prompt, pick this lens"},
        {"add", 0, nullptr, "add the picture's camera to the catalogue when it is missing"},
        {"pixel-size", 0, "UM", "... with this pixel size in micrometres (\u00b5m)"},
        {"focal", 0, "MM", "... and this focal length in millimetres"},
        cli::kJsonOption,
    };
    return options;
}

std::vector<cli::Option> WithAnswerOptions(std::vector<cli::Option> own) {
    for (const cli::Option& a : AnswerOptions()) own.push_back(a);
    return own;
}

bool TakeAnswerOptions(const cli::Parsed& args, std::string& error) {
    // The three flags are overwritten on each call, also with false, while the lens name and the
    // two numbers keep an earlier value when their option is absent.
    HostAnswers& answers = Answers();
    answers.yes = args.Has("yes");
    answers.addCamera = args.Has("add");
    answers.json = args.json();
    if (const std::string* v = args.Value("lens-name"))
        answers.lensName = *v;
    for (const char* name : {"pixel-size", "focal"}) {
        const std::string* v = args.Value(name);
        if (!v)
            continue;
        float f = 0;
        // Written as !(f > 0) so that "nan" is refused along with 0 and negative numbers. isfinite
        // refuses "inf" and also "1e99", which strtof turns into infinity.
        if (!ParseFloat(*v, f) || !(f > 0) || !std::isfinite(f)) {
            error = std::string("--") + name + " needs a positive number, not '" + *v + "'";
            return false;
        }
        (std::string_view(name) == "focal" ? answers.focal : answers.pixelSize) = f;
    }
    return true;
}

bool TakeAnswerOptions(Args& args, std::string& error) {
    // Collects what is not an answer option: from "a.tif --focal 50 --yes" only "a.tif" remains.
    // args is replaced at the very end, so after a failure it is unchanged, though answers read
    // before the bad one are already set.
    Args rest;
    HostAnswers& answers = Answers();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value, so the loop does not see it as an argument. Whatever comes next
        // is taken, even "--yes" after --lens-name. The reference a still names the option for the
        // error texts.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--yes") {
            answers.yes = true;
        } else if (a == "--add") {
            answers.addCamera = true;
        } else if (a == "--lens-name") {
            if (!value(v))
                return false;
            answers.lensName = v;
        } else if (a == "--pixel-size" || a == "--focal") {
            if (!value(v))
                return false;
            float f = 0;
            if (!ParseFloat(v, f) || !(f > 0)) {
                error = a + " needs a positive number, not '" + v + "'";
                return false;
            }
            (a == "--focal" ? answers.focal : answers.pixelSize) = f;
        } else {
            rest.push_back(a);
        }
    }
    args = rest;
    return true;
}
// Matches the form that walks Args, which leaves --json among the other arguments.
const char* AnswerOptionsUsage() {
    return "[--yes] [--lens-name NAME] [--add [--pixel-size MCM] [--focal MM]]";
}

}  // namespace lumora::host

// C linkage keeps the name findable as written, and the attribute keeps it visible in a build that
// hides symbols by default. The object is static: the receiver must not delete it, and it holds no
// answers of its own, so changes to Answers() count from the next question on.
extern "C" __attribute__((visibility("default"))) lumora::Interaction* LumoraHostInteraction() {
    static lumora::host::CommandLineInteraction interaction;
    return &interaction;
}
