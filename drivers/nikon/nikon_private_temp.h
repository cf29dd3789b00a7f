// The process's own folder for the download's temporary file. A fixed name such as
// "tmpimg00.jpg" directly in the shared temporary folder could be planted or linked by
// another user; inside a folder that only this process's user may enter (mode 0700), it
// cannot.
//
// The folder is made only when a download needs it. While the process has it, it holds an
// advisory lock (flock) on the folder, so that another process can tell a folder in use from
// one left behind by a process that was killed; making a folder first removes those left
// behind by this user.
#pragma once

#include <string>

#include "brx/cstring.h"

namespace lumora::nikon {

// "<temporary directory>/lumora-nikon-XXXXXX", made on first use (and again should it have
// been removed). Raises brx::ErrorX when it cannot be made. The folder and what is in it are
// removed by RemovePrivateTempFolder and when the process ends normally.
brx::cstring PrivateTempFolder();

// Removes the folder now (nothing when none was made); the next PrivateTempFolder makes a new
// one. Safe to call before a process ends by a signal.
void RemovePrivateTempFolder();

// The folder made by this process, or empty.
std::string CurrentPrivateTempFolder();

// Removes the lumora-nikon-* folders of `parent` that belong to this user and that no
// process holds: left behind by a process killed before it could remove its own. Answers
// how many were removed.
int RemoveStalePrivateTempFolders(const std::string& parent);

}  // namespace lumora::nikon
