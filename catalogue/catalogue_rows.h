// The texts the catalogue shows for its values, and the rows of the All Cameras list.
#pragma once

#include <string_view>
#include <vector>

#include "brx/cstring.h"
#include "catalogue/camera_list.h"

namespace lumora {

// A pixel size or focal length: the number when it is > 0, else "?".
brx::cstring ValueText(double value);
// A lens: "name (35mm)" when the lens table holds it, "<Unknown>" otherwise; an inherited
// lens (the model's default shown for a camera) is wrapped in "<" and ">".
brx::cstring LensText(const CameraList& list, std::string_view lens, bool inherited);

struct CameraRow {
    brx::cstring name;
    brx::cstring model;
    brx::cstring serial;
    brx::cstring lens;
    brx::cstring focal;
};

// The rows of the All Cameras list: every camera entry but the default ones, in map order;
// with onlyModel just the filter model's, with onlySerial as well just the filter camera.
std::vector<CameraRow> CameraRows(const CameraList& list, std::string_view filterModel,
                                  std::string_view filterSerial, bool onlyModel, bool onlySerial);

}  // namespace lumora
