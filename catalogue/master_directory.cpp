// Choosing the master directory, with mapped drive letters turned into their network path
// so that every machine names the share the same way.
#include <algorithm>
#include <cctype>
#include <vector>

#include <lumora/frame/interaction.h>
#include "brx/path.h"
#include "catalogue/master_file.h"
#include "frame/format.h"
#include "platform/network_drives.h"

namespace lumora {

namespace {

// The folder part of a file path, without its trailing separator (the root stays "/").
brx::cstring FolderOf(std::string_view filePath) {
    // Either kind of slash ends the folder: "Z:\cams\list.dat" gives "Z:\cams", and a file
    // directly on the drive gives just "Z:". A bare file name has no folder and gives an empty
    // string.
    size_t cut = filePath.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return {};
    if (cut == 0)
        return brx::cstring("/");
    return brx::cstring(filePath.substr(0, cut));
}

// The remote name of drive and the message for a failure (none for success or an outcome
// without a message of its own).
brx::cstring RemoteName(const brx::cstring& drive, brx::cstring& message) {
    // The loop repeats only while the call reports that the buffer is too small. Doubling makes
    // sure that it grows on each turn, from 260 to at least 520, even if the returned length is no
    // larger than before.
    std::vector<char> buffer(260);
    uint32_t result;
    for (;;) {
        uint32_t length = uint32_t(buffer.size());
        result = WNetGetConnection(drive, buffer.data(), &length);
        if (result != ERROR_MORE_DATA)
            break;
        buffer.resize(std::max<size_t>(buffer.size() * 2, length));
    }
    switch (result) {
        case NO_ERROR:
            return brx::cstring(buffer.data());
        case ERROR_BAD_DEVICE:
            message = Format("Device name '%1' is bad", drive);
            break;
        case ERROR_CONNECTION_UNAVAIL:
            message = Format("Network connection unavailable for device '%1'", drive);
            break;
        case ERROR_NO_NET_OR_BAD_PATH:
            message = Format("Device '%1': no network or bad path", drive);
            break;
        // The network provider reports this failure in its own words, so its name, code and text
        // are fetched by a second call. Both buffers start zeroed and so hold valid empty strings
        // from the outset.
        case ERROR_EXTENDED_ERROR: {
            uint32_t code = 0;
            char text[400] = {}, provider[400] = {};
            if (WNetGetLastError(&code, text, sizeof text, provider, sizeof provider) == NO_ERROR)
                message = Format("Device '%1': Network '%2', Error code %3, Error: %4", drive,
                                 provider, code, text);
            else
                message = Format("Device '%1': unknown network error", drive);
            break;
        }
        case ERROR_NO_NETWORK:
            message = "Network unavailable";
            break;
        case ERROR_NOT_CONNECTED:
            message = Format("'%1' is not a network device", drive);
            break;
        // The message stays empty here, and SetMasterDirectory supplies a general one.
        default:
            break;
    }
    return {};
}

}  // namespace

bool ChooseMasterDirectory(CameraList& current, WindowHandle owner) {
    FileDialogRequest request;
    request.owner = owner;
    request.title = "Specify location of Master Camera List";
    request.defaultExtension = ".dat";
    request.initialName = kMasterFileName;
    request.filter = "DAT Files (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.initialFolder = current.masterDirectory;
    request.pathMustExist = true;
    // The file may be missing because only its folder is kept, and an import treats a missing
    // master file as one without records.
    request.fileMustExist = false;
    std::optional<std::string> chosen = CurrentInteraction().ChooseFile(request);
    if (!chosen)
        return false;
    return SetMasterDirectory(current, *chosen, true, owner);
}

// True means that list.masterDirectory was replaced in memory; on false it is unchanged.
bool SetMasterDirectory(CameraList& list, std::string_view filePath, bool interactive,
                        WindowHandle ownerWindow) {
    if (filePath.empty() || list.masterDirectory == filePath)
        return false;
    const brx::cstring dir = FolderOf(filePath);
    // The length is tested before the characters are read, and the cast matters because isalpha is
    // undefined for negative char values.
    const bool driveLetter = dir.length() >= 2 && dir.view()[1] == ':' &&
                             std::isalpha(static_cast<unsigned char>(dir.view()[0]));
    // Only a drive letter is lower-cased: elsewhere case is part of the path.
    if (!driveLetter) {
        list.masterDirectory = dir;
        return true;
    }
    // The drive and the rest are split so that the remote name can take the place of the drive
    // alone: for "Z:\cams" the drive is "z:" and the rest "\cams", which is appended to the remote
    // name.
    brx::cstring drive(dir.view().substr(0, 2));
    drive.MakeLower();
    const std::string_view rest = dir.view().substr(2);

    brx::cstring message;
    const brx::cstring remote = RemoteName(drive, message);
    if (!remote.empty() && message.empty()) {
        list.masterDirectory = remote;
        list.masterDirectory << rest;
        return true;
    }
    // Also covers a successful call that returned an empty remote name.
    if (message.empty())
        message = Format("Device '%1': can't map to network", drive);
    // A local drive ends up here too, as it has no remote name. The user may keep the path as it
    // is; without interaction it is accepted unasked, as "z:\cams" in the example above.
    if (interactive) {
        message << "\n\nDo you want to use path '" << dir.view() << "' as is ?\n\n";
        if (!CurrentInteraction().AskYesNo(ownerWindow, message, "Set master directory"))
            return false;
    }
    list.masterDirectory = drive;
    list.masterDirectory << rest;
    return true;
}

}  // namespace lumora
