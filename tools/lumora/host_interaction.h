// The host's answerer for the library's questions. The command line has no windows and
// nobody to wait for: every message and question is printed, and answered from the options
// given (--yes, --lens-name NAME, --add, --pixel-size MCM, --focal MM); anything else is
// refused (No, Cancel) at once.
//
// The library finds this answerer through the exported function LumoraHostInteraction.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/frame/interaction.h>
#include "tools/lumora/host.h"

namespace lumora::host {

struct HostAnswers {
    bool yes = false;                     // --yes: every Yes/No question answered Yes
    std::optional<std::string> lensName;  // --lens-name: the name prompt, the lens picked
    bool addCamera = false;               // --add: All Cameras adds the picture's camera
    std::optional<float> pixelSize;       // --pixel-size: ... with this pixel size (um)
    std::optional<float> focal;           // --focal: ... and this focal length (mm)
    std::optional<std::string> file;      // the file picker's answer
    bool json = false;                    // --json: results as JSON, questions on stderr
    // What a catalogue command does with the All Cameras dialog's buttons.
    std::function<void(AllCamerasActions&)> catalogueCommand;
};

HostAnswers& Answers();

// The answer options, for a command's Spec.
const std::vector<cli::Option>& AnswerOptions();
// A command's own options followed by the answer options.
std::vector<cli::Option> WithAnswerOptions(std::vector<cli::Option> own);

// Sets the answers from the options given. false with a message for a malformed value.
bool TakeAnswerOptions(const cli::Parsed& args, std::string& error);

// For commands that walk their arguments themselves: takes the answer options out of args
// (they may stand anywhere; other arguments stay). false with a message for a malformed one.
bool TakeAnswerOptions(Args& args, std::string& error);
// The usage text of the answer options.
const char* AnswerOptionsUsage();

}  // namespace lumora::host
