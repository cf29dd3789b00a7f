// The master camera list: "MasterCameraList.dat" in the master directory, through which
// several studio machines share one catalogue. Each machine merges it into its registry on
// import and writes the merged result back on export.
//
// The file is a sequence of symbol-table records, each with "_ItemType_" = "Lenses" (the
// lens table), "Camera_models" (one model; "_ItemName_" = its name) or "SerialNumber" (one
// camera entry of the model record before it, "<Default>" included; "_ItemName_" = its key).
#pragma once

#include <chrono>
#include <istream>
#include <memory>
#include <string_view>

#include "brx/cstring.h"
#include "catalogue/camera_list.h"
#include "catalogue/master_lock.h"
#include "platform/window.h"

namespace lumora {

inline constexpr const char* kMasterFileName = "MasterCameraList.dat";

// The master file of a master directory.
brx::cstring MasterFilePath(std::string_view masterDirectory);

// Merges records from the stream into list, then validates every model. A malformed record
// raises brx::ErrorX ("line N: ..."); the records before it stay merged, nothing from it on is.
void MergeMasterRecords(CameraList& list, std::istream& in);

// Merges the master file of list's master directory into list. A missing file reads as no
// records; a damaged one raises an error naming the file and the line, and so do a link that
// leads nowhere, anything but a regular file (without blocking on a FIFO) and a file larger
// than any camera list.
void ImportMasterFile(CameraList& list);

// Writes list to its master file under the file's lock (catalogue/master_lock.h): beside it
// under a temporary name first, flushed to disk, then renamed over it, so the other machines
// only ever see the old file or the whole new one (catalogue/master_io.h). Temporary files
// that a killed export left are removed first. Answers false when a record could not be
// written (the others are).
bool WriteMasterFile(const CameraList& list, std::chrono::milliseconds lockWait = kMasterLockWait);

// The export's write: under the master file's lock, the file is read again and merged with
// the registry (the same merge as ReloadWithMaster's, whose catalogue gives the root and the
// master directory), and the result written; so whatever another machine exported since
// ReloadWithMaster read the file is kept. Answers as WriteMasterFile.
bool ExportUnderLock(const CameraList& merged,
                     std::chrono::milliseconds lockWait = kMasterLockWait);

// A new, loaded catalogue holding the master file merged with the local registry (the
// registry's values win), or null when the user gives up; error then receives the message
// of the failure that was offered to the user.
std::unique_ptr<CameraList> ReloadWithMaster(CameraList& current, std::string_view caption,
                                             WindowHandle owner, brx::cstring* error = nullptr);

// The "Export", "Import" and "Master dir" buttons of the All Cameras dialog. Export and
// Import answer whether they did their work; when not, error receives the message of the
// failure (which the user has been shown).
bool ExportCommand(CameraList& current, WindowHandle owner, brx::cstring* error = nullptr);
bool ImportCommand(CameraList& current, WindowHandle owner, brx::cstring* error = nullptr);
bool ChooseMasterDirectory(CameraList& current, WindowHandle owner);

// Makes the folder of filePath list's master directory, translating a mapped drive letter
// into its network path. true when the master directory changed.
bool SetMasterDirectory(CameraList& list, std::string_view filePath, bool interactive,
                        WindowHandle ownerWindow);

}  // namespace lumora
