// The DCS315 format made in this process, as the opener and the browser's scan make it: the
// built-in drivers installed as the library installs them, the format reaches the driver
// through the registry.
// Pictures made from memory live in temporary files exactly as long as the picture.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/string_sink.h>
#include "browser/picture_list.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "drivers/dcs315/dcs315_picture.h"
#include "frame/com_ptr.h"
#include "hardware/hardware_globals.h"
#include "pictures/picture_opener.h"
#include "plugin/builtin_drivers.h"

namespace lumora::test {
namespace {

class Dcs315FormatTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        InstallBuiltins();
        WriteRaw(dir_ / "DCS0001.tif");
        std::ifstream in(dir_ / "DCS0001.tif", std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // As an unload would: each case starts the drivers anew, over the libraries it offers.
    void TearDown() override {
        ShutdownHardwareGlobals();
        SimFixture::TearDown();
    }
    std::vector<std::string> Temps() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(temp_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string TempName(int n) { return "dcs315_temp_" + std::to_string(n) + "_.tif"; }

    TempDir temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_.str()};
    std::string bytes_;
};

TEST_F(Dcs315FormatTest, PicturesFromMemoryGetNumberedFilesThatGoWithThem) {
    auto format = ComPtr<IPictureFormat>::Adopt(NewDcs315TiffFormat());
    ASSERT_TRUE(format) << "the driver started over the stand-in";
    brx::cstring ext;
    format->GetExtension(StringSink(ext));
    EXPECT_EQ(ext, ".tif");
    EXPECT_EQ(format->Reserved5(0, 0), E_NOTIMPL);

    ComPtr<IPicture> first, second;
    ASSERT_EQ(format->OpenMemory(bytes_.data(), uint32_t(bytes_.size()), first.Out()), S_OK);
    std::vector<std::string> names = Temps();
    ASSERT_EQ(names.size(), 1u);
    int n = std::stoi(names[0].substr(12));
    EXPECT_EQ(names[0], TempName(n));
    struct stat st {};
    ASSERT_EQ(::stat((temp_ / names[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the user alone";

    // The next name is taken by a link to a file of someone else's: it is passed over, and
    // the file it points to is left as it was.
    WriteFile(dir_ / "victim.txt", "keep me");
    ASSERT_EQ(::symlink((dir_ / "victim.txt").c_str(), (temp_ / TempName(n + 1)).c_str()), 0);
    ASSERT_EQ(format->OpenMemory(bytes_.data(), uint32_t(bytes_.size()), second.Out()), S_OK);
    EXPECT_EQ(Temps(), (std::vector<std::string>{TempName(n), TempName(n + 1), TempName(n + 2)}));
    EXPECT_EQ(ReadFile(dir_ / "victim.txt"), "keep me");

    ComPtr<IPictureFile> file;
    second->QueryInterface(IPictureFile::IID, file.OutVoid());
    brx::cstring model;
    file->GetModel(StringSink(model));
    EXPECT_EQ(model, "DCS315C");
    file = nullptr;
    first = nullptr;
    EXPECT_EQ(Temps(), (std::vector<std::string>{TempName(n + 1), TempName(n + 2)}));
    second = nullptr;
    EXPECT_EQ(Temps(), (std::vector<std::string>{TempName(n + 1)})) << "only the link is left";
}

TEST_F(Dcs315FormatTest, BytesThatAreNoPictureLeaveNoFileBehind) {
    auto format = ComPtr<IPictureFormat>::Adopt(NewDcs315TiffFormat());
    ASSERT_TRUE(format);
    std::string junk(3000, 'j');
    ComPtr<IPicture> picture;
    EXPECT_EQ(format->OpenMemory(junk.data(), uint32_t(junk.size()), picture.Out()), E_UNEXPECTED);
    EXPECT_FALSE(picture);
    EXPECT_TRUE(Temps().empty());
    EXPECT_EQ(format->OpenMemory(nullptr, 10, picture.Out()), E_POINTER);
}

TEST_F(Dcs315FormatTest, APictureListBuildOpensTifFilesAsDcs315Pictures) {
    IPictureList* list = NewPictureList();
    ASSERT_EQ(list->Build((dir_ / "*.tif").c_str(), nullptr, true, nullptr, false), S_OK);
    int32_t count = 0;
    list->GetCount(&count);
    ASSERT_EQ(count, 1);
    ComPtr<IPicture> picture;
    ASSERT_EQ(list->GetItem(0, picture.Out()), S_OK);
    ComPtr<IExposureInfo> exposure;
    EXPECT_EQ(picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid()), S_OK);
    picture = nullptr;
    exposure = nullptr;
    list->Release();
}

TEST_F(Dcs315FormatTest, WithoutTheSdkTifFilesAreGenericPictures) {
    ScopedEnv none("LUMORA_LIBRARY_PATH", temp_.str());
    EXPECT_EQ(NewDcs315TiffFormat(), nullptr);
    auto* opener = static_cast<IPictureOpener*>(NewPictureOpenerObject());
    opener->AddRef();
    ComPtr<IPicture> picture;
    opener->OpenPicture((dir_ / "DCS0001.tif").c_str(), picture.Out());
    opener->Release();
    ComPtr<IExposureInfo> exposure;
    if (picture)
        picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid());
    EXPECT_FALSE(exposure) << "not the DCS315 kind";
}

}  // namespace
}  // namespace lumora::test
