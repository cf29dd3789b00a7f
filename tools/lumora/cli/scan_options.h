// What "lumora scan" accepts. The host checks the command line with it before it runs
// lumora-scan (the tool that links the browser model), which parses the same Spec.
#pragma once

#include "tools/lumora/cli/options.h"

namespace lumora::cli {

const Spec& ScanSpec();

}  // namespace lumora::cli
