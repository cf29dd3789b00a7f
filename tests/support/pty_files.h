// Looking at the process's own open files: how many descriptors refer to a device.
#pragma once

#include <string>

namespace lumora::test {

// The number of this process's descriptors open on path (a pty's device, say).
int OpenDescriptorsOf(const std::string& path);

}  // namespace lumora::test
