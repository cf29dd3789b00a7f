// The calibration manager from the host's side, shared by the calibrate and catalogue
// commands and the demo.
#pragma once

#include <functional>
#include <string>

#include <lumora/catalogue/calibration_interfaces.h>
#include "tools/lumora/host.h"

namespace lumora::host {

// The library's calibration manager (release it when done; it is never freed).
ICalibrationManager* CalibrationManagerOf(Library& lib);

// The manager's reason for its last failure, in words.
std::string LastError(ICalibrationManager* manager);

// Opens file and prints its camera, pixel size and focal length in pixels; `serial` stands
// for the camera's serial number where the picture carries none. false when the picture
// could not be opened or calibrated.
bool CalibratePicture(Library& lib, ICalibrationManager* manager, const std::string& file,
                      const std::string& serial = {});

// Runs command on the All Cameras dialog's buttons (the manager opens the dialog on the
// whole catalogue, and it is saved when the command is done).
int WithCatalogue(Library& lib, const std::function<void(AllCamerasActions&)>& command);

// A button's result: a failure is reported on stderr with its message (what = the button's
// name) and answers false.
bool Pressed(AllCamerasActions& actions, HRESULT hr, const char* what);

// Runs a command that changes the catalogue: 0 only when the command answers true and the
// save that keeps its result worked, else 1.
int ChangeCatalogue(Library& lib, const std::function<bool(AllCamerasActions&)>& command);

// The catalogue's rows, printed as a table, and its master directory.
void PrintCatalogue(AllCamerasActions& actions);

}  // namespace lumora::host
