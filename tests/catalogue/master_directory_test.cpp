// Choosing the master directory: mapped drive letters become their network path, every
// outcome of the network lookup has its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brx/registry.h"
#include "catalogue/master_file.h"
#include "platform/network_drives.h"
#include "support/scripted_interaction.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

using test::ScriptedInteraction;
using test::TempRegistry;

// Drives are described as values under the registry's Network key, and the tests check what the
// lookup and the choice of master directory make of them. MapDrive writes a drive,
// WNetGetConnection answers from it, and SetMasterDirectory turns the answer into a network path
// or a question. ScriptedInteraction supplies the answers and records each question, so a test can
// also prove that none was asked. Every test has its own TempRegistry, which must exist before a
// drive is mapped.
struct Drive {
    const char* letter;
    const char* remote;  // null: no RemotePath
    const char* state;   // null: connected
};

// Writes one drive under HKEY_CURRENT_USER. A null field leaves its value absent rather than
// empty, which is how a drive without RemotePath or State is set up.
void MapDrive(const Drive& d) {
    brx::RegKey key(brx::HKEY_CURRENT_USER, std::string("Network\\") + d.letter);
    if (d.remote)
        key.SetString("RemotePath", d.remote);
    if (d.state)
        key.SetString("State", d.state);
}

TEST(NetworkDrives, AnswersTheRemoteNameAndGrowsTheBuffer) {
    TempRegistry registry;
    const std::string share = "//studio-server/" + std::string(300, 's');
    MapDrive({"S", share.c_str(), nullptr});
    // Too small on purpose: the share has 16 + 300 = 316 characters, so the call must report 317,
    // the terminating null included, and the second call succeeds with exactly that size.
    std::vector<char> buffer(260);
    uint32_t length = uint32_t(buffer.size());
    ASSERT_EQ(WNetGetConnection("s:", buffer.data(), &length), ERROR_MORE_DATA);
    EXPECT_EQ(length, share.size() + 1);
    buffer.resize(length);
    ASSERT_EQ(WNetGetConnection("S:", buffer.data(), &length), NO_ERROR);
    EXPECT_EQ(std::string(buffer.data()), share);

    struct Case {
        const char* device;
        uint32_t result;
    };
    // "q:" is well formed but has no key, so it is merely not connected. The others are not
    // exactly one letter and a colon, which makes the name itself bad.
    constexpr Case cases[] = {{"q:", ERROR_NOT_CONNECTED},
                              {"1:", ERROR_BAD_DEVICE},
                              {"s", ERROR_BAD_DEVICE},
                              {"s:/", ERROR_BAD_DEVICE},
                              {"", ERROR_BAD_DEVICE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Set anew for each case because the call may write a length back through the pointer.
        uint32_t n = 260;
        EXPECT_EQ(WNetGetConnection(c.device, buffer.data(), &n), c.result);
    }
    uint32_t code = 0;
    char text[8], name[8];
    EXPECT_EQ(WNetGetLastError(&code, text, 8, name, 8), ERROR_INVALID_PARAMETER);
}

TEST(SetMasterDirectoryTest, MapsDriveLettersAndExplainsEveryOutcome) {
    TempRegistry registry;
    MapDrive({"M", "//studio-server/catalogue", nullptr});
    MapDrive({"U", "//studio-server/away", "unavailable"});
    MapDrive({"N", "//studio-server/x", "no-network"});
    MapDrive({"B", "//studio-server/x", "bad-path"});
    // E and F both report an extended error, but only E gets the provider, code and text below. F
    // therefore covers the fallback message.
    MapDrive({"E", nullptr, "extended"});
    MapDrive({"F", nullptr, "extended"});
    MapDrive({"D", "//studio-server/x", "bad-device"});
    MapDrive({"G", "//studio-server/x", "unsupported"});
    {
        brx::RegKey e(brx::HKEY_CURRENT_USER, "Network\\E");
        e.SetString("ProviderName", "Studio Network");
        e.SetFloat("ErrorCode", 53);
        e.SetString("ErrorText", "The network path was not found.");
    }

    struct Case {
        const char* path;
        const char* message;  // null: mapped without a question
        const char* result;   // with Yes
    };
    // The file name is dropped and a mapped drive replaced: "M:/studio/list/MasterCameraList.dat"
    // gives "//studio-server/catalogue" plus "/studio/list". Where no mapping is found, the result
    // keeps the drive but with its letter in lower case.
    constexpr Case cases[] = {
        {"M:/studio/list/MasterCameraList.dat", nullptr, "//studio-server/catalogue/studio/list"},
        {"m:/MasterCameraList.dat", nullptr, "//studio-server/catalogue"},
        {"C:/local/cameras/file.dat", "'c:' is not a network device", "c:/local/cameras"},
        {"U:/x/a.dat", "Network connection unavailable for device 'u:'", "u:/x"},
        {"N:/x/a.dat", "Network unavailable", "n:/x"},
        {"B:/x/a.dat", "Device 'b:': no network or bad path", "b:/x"},
        {"E:/x/a.dat",
         "Device 'e:': Network 'Studio Network', Error code 53, Error: The network path was not "
         "found.",
         "e:/x"},
        {"F:/x/a.dat", "Device 'f:': unknown network error", "f:/x"},
        {"D:/x/a.dat", "Device name 'd:' is bad", "d:/x"},
        // A failure without a message of its own.
        {"G:/x/a.dat", "Device 'g:': can't map to network", "g:/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (bool yes : {true, false}) {
            // The object is never passed to SetMasterDirectory, so it has to be alive before the
            // call for its answers to be used.
            ScriptedInteraction ui;
            ui.yesNo = {yes};
            // Starting from "/old" each time makes a refused change visible as an untouched
            // directory.
            CameraList list(kDefaultRegistryRoot, "/old");
            const bool changed = SetMasterDirectory(list, c.path, true, nullptr);
            if (!c.message) {
                EXPECT_TRUE(changed);
                EXPECT_EQ(list.masterDirectory, c.result);
                EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
                // With no question asked, the answer No would only repeat the same run.
                break;
            }
            ASSERT_EQ(ui.Of("yesno").size(), 1u) << ui.Transcript();
            // The question quotes the folder as typed, so "U:/x/a.dat" is asked about as "U:/x"
            // although Yes stores "u:/x".
            const std::string folder =
                std::string(c.path).substr(0, std::string(c.path).rfind('/'));
            EXPECT_EQ(ui.Of("yesno")[0].text, std::string(c.message) +
                                                  "\n\nDo you want to use path '" + folder +
                                                  "' as is ?\n\n");
            EXPECT_EQ(ui.Of("yesno")[0].caption, "Set master directory");
            EXPECT_EQ(changed, yes);
            EXPECT_EQ(list.masterDirectory, yes ? c.result : "/old");
        }
        // Not interactive: the path is taken as it is, without a question.
        ScriptedInteraction ui;
        CameraList list(kDefaultRegistryRoot, "/old");
        // Only the question is skipped: M: still becomes its network path, and the other drives
        // give the same result as Yes.
        EXPECT_TRUE(SetMasterDirectory(list, c.path, false, nullptr));
        EXPECT_EQ(list.masterDirectory, c.result);
        EXPECT_TRUE(ui.events.empty());
    }
}

TEST(SetMasterDirectoryTest, PlainPathsAndTheCurrentDirectory) {
    TempRegistry registry;
    ScriptedInteraction ui;
    CameraList list(kDefaultRegistryRoot, "/srv/Studio/Master");
    // Byte for byte the current directory: nothing changes.
    EXPECT_FALSE(SetMasterDirectory(list, "/srv/Studio/Master", true, nullptr));
    // An empty path counts as no choice and leaves the directory alone.
    EXPECT_FALSE(SetMasterDirectory(list, "", true, nullptr));
    EXPECT_EQ(list.masterDirectory, "/srv/Studio/Master");
    // A path without a drive letter keeps its case: it is part of the name here.
    EXPECT_TRUE(SetMasterDirectory(list, "/Volumes/Share/MasterCameraList.dat", true, nullptr));
    EXPECT_EQ(list.masterDirectory, "/Volumes/Share");
    EXPECT_TRUE(SetMasterDirectory(list, "//Server/Share/MasterCameraList.dat", true, nullptr));
    EXPECT_EQ(list.masterDirectory, "//Server/Share");
    EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
}

TEST(ChooseMasterDirectoryTest, AsksWithTheFilePickerAndCancelKeepsTheDirectory) {
    TempRegistry registry;
    ScriptedInteraction ui;
    CameraList list(kDefaultRegistryRoot, "/srv/master");
    // No file is scripted yet, so the picker returns as if cancelled.
    EXPECT_FALSE(ChooseMasterDirectory(list, nullptr));
    ASSERT_EQ(ui.Of("file").size(), 1u);
    EXPECT_EQ(ui.Of("file")[0].text, "/srv/master");  // starts in the current directory
    EXPECT_EQ(list.masterDirectory, "/srv/master");
    // The picker yields a file, and the directory stored is the folder that holds it.
    ui.files = {std::string("/srv/elsewhere/MasterCameraList.dat")};
    EXPECT_TRUE(ChooseMasterDirectory(list, nullptr));
    EXPECT_EQ(list.masterDirectory, "/srv/elsewhere");
}

}  // namespace
}  // namespace lumora
