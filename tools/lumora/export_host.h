// The series export from the command-line host: the pictures made JPEG through the library
// (camera JPEGs copied as they are, raws developed as "lumora develop" does, upright), shared by
// "lumora export" and "lumora series --export".
#pragma once

#include "tools/lumora/host.h"
#include "tools/series/series_export.h"

namespace lumora::host {

// Runs the export, printing its notes (what it could not give) on stderr; raises
// std::runtime_error with the reason.
series::ExportSummary ExportWithNotes(Library& lib, const series::ExportRequest& request);

}  // namespace lumora::host
