// Camera JPEG fixtures for the suites. The writer is the sample generator's (tools/samples,
// library lumora_samples, which a suite using these links), so that the demo and the tests
// make the same files.
#pragma once

#include "tools/samples/camera_jpeg_writer.h"

namespace lumora::test {
using samples::CameraDamage;
using samples::CameraJpeg;
using samples::PlainJpeg;
using samples::ThumbPixel;
}  // namespace lumora::test
