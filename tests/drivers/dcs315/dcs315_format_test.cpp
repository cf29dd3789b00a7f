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
#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "browser/picture_list.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "drivers/dcs315/dcs315_picture.h"
#include "hardware/hardware_globals.h"
#include "pictures/picture_opener.h"
#include "plugin/builtin_drivers.h"

namespace lumora::test {
namespace {

class Dcs315FormatTest : public SimFixture {
  protected:
    // The raw file is written once and also read back whole into bytes_, so a test can open the
    // same picture by path or from memory.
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
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // "dcs315_temp_" + six characters of the name's own + "_.tif".
    static bool IsTempName(const std::string& name) {
        // The prefix has 12 characters, the unique part 6 and the ending 5, which makes 23, with
        // the ending at position 18.
        return name.size() == 23 && name.rfind("dcs315_temp_", 0) == 0 &&
               name.compare(18, 5, "_.tif") == 0;
    }

    TempDir temp_;
    // Declared after temp_, because members are initialised in order and this one needs that
    // folder's path.
    ScopedEnv tmpdir_{"TMPDIR", temp_.str()};
    std::string bytes_;
};

TEST_F(Dcs315FormatTest, PicturesFromMemoryGetPrivateFilesThatGoWithThem) {
    auto format = ComPtr<IPictureFormat>::Adopt(dcs315::NewDcs315TiffFormat());
    ASSERT_TRUE(format) << "the driver started over the stand-in";
    brx::cstring ext;
    format->GetExtension(StringSink(ext));
    EXPECT_EQ(ext, ".tif");
    EXPECT_EQ(format->Reserved5(0, 0), E_NOTIMPL);

    // The names a counter would give are all taken, by links to a file of someone else's
    // and by plain files: none of them blocks the open or is written through.
    WriteFile(dir_ / "victim.txt", "keep me");
    std::vector<std::string> planted;
    // Odd numbers become links to victim.txt and even ones plain files. These names are 18 to 21
    // characters long, so none can pass IsTempName, which asks for 23.
    for (int n = 0; n <= 1000; ++n) {
        planted.push_back("dcs315_temp_" + std::to_string(n) + "_.tif");
        auto at = temp_ / planted.back();
        if (n % 2)
            ASSERT_EQ(::symlink((dir_ / "victim.txt").c_str(), at.c_str()), 0);
        else
            WriteFile(at, "planted");
    }
    // binary_search below needs text order, in which "10" comes before "2", and not the counting
    // order of the loop.
    std::sort(planted.begin(), planted.end());
    auto ours = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Temps())
            if (!std::binary_search(planted.begin(), planted.end(), name))
                names.push_back(name);
        return names;
    };

    // Both pictures are open at the same time, so the two files must have different names although
    // their bytes are equal.
    ComPtr<IPicture> first, second;
    ASSERT_EQ(format->OpenMemory(bytes_.data(), uint32_t(bytes_.size()), first.Out()), S_OK);
    ASSERT_EQ(format->OpenMemory(bytes_.data(), uint32_t(bytes_.size()), second.Out()), S_OK);
    std::vector<std::string> names = ours();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsTempName(name));
        struct stat st {};
        // lstat looks at the entry itself. With stat, a link to a regular file would pass the
        // check below.
        ASSERT_EQ(::lstat((temp_ / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the user alone";
    }
    // An open that had followed one of the planted links would have overwritten this text.
    EXPECT_EQ(ReadFile(dir_ / "victim.txt"), "keep me");

    ComPtr<IPictureFile> file;
    second->QueryInterface(IPictureFile::IID, file.OutVoid());
    brx::cstring model;
    file->GetModel(StringSink(model));
    EXPECT_EQ(model, "DCS315C");
    // This interface also holds a reference to the second picture. Unless it is dropped first,
    // clearing second below would not end the picture or remove its file.
    file = nullptr;
    first = nullptr;
    EXPECT_EQ(ours().size(), 1u);
    second = nullptr;
    EXPECT_TRUE(ours().empty());
    // Comparing the total count shows that the cleanup removed only the pictures' own files and
    // none of the planted ones.
    EXPECT_EQ(Temps().size(), planted.size()) << "the planted names are left as they were";
}

TEST_F(Dcs315FormatTest, BytesThatAreNoPictureLeaveNoFileBehind) {
    auto format = ComPtr<IPictureFormat>::Adopt(dcs315::NewDcs315TiffFormat());
    ASSERT_TRUE(format);
    std::string junk(3000, 'j');
    ComPtr<IPicture> picture;
    EXPECT_EQ(format->OpenMemory(junk.data(), uint32_t(junk.size()), picture.Out()), E_UNEXPECTED);
    EXPECT_FALSE(picture);
    // The failed open has to clean up by itself, since there is no picture whose end could remove
    // the file.
    EXPECT_TRUE(Temps().empty());
    // The length of 10 is plausible, so the refusal is about the null pointer alone.
    EXPECT_EQ(format->OpenMemory(nullptr, 10, picture.Out()), E_POINTER);
}

TEST_F(Dcs315FormatTest, APictureListBuildOpensTifFilesAsDcs315Pictures) {
    IPictureList* list = NewPictureList();
    ASSERT_EQ(list->Build((dir_ / "*.tif").c_str(), nullptr, true, nullptr, false), S_OK);
    int32_t count = 0;
    list->GetCount(&count);
    // DCS0001.tif from SetUp is the one file in the folder that matches the pattern.
    ASSERT_EQ(count, 1);
    ComPtr<IPicture> picture;
    ASSERT_EQ(list->GetItem(0, picture.Out()), S_OK);
    // The DCS315 kind offers IExposureInfo and the generic kind does not, so asking for it tells
    // which format opened the file.
    ComPtr<IExposureInfo> exposure;
    EXPECT_EQ(picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid()), S_OK);
    picture = nullptr;
    exposure = nullptr;
    list->Release();
}

TEST_F(Dcs315FormatTest, WithoutTheSdkTifFilesAreGenericPictures) {
    // temp_ is empty here, so the search for the SDK finds nothing. The override stands before the
    // first use of the driver, which has not been started yet in this test.
    ScopedEnv none("LUMORA_LIBRARY_PATH", temp_.str());
    EXPECT_EQ(dcs315::NewDcs315TiffFormat(), nullptr);
    auto* opener = static_cast<IPictureOpener*>(NewPictureOpenerObject());
    // Takes the reference that the Release after the opening gives back.
    opener->AddRef();
    ComPtr<IPicture> picture;
    opener->OpenPicture((dir_ / "DCS0001.tif").c_str(), picture.Out());
    opener->Release();
    ComPtr<IExposureInfo> exposure;
    // The generic way may yield no picture for this file; exposure then stays empty, which is the
    // expected result too.
    if (picture)
        picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid());
    EXPECT_FALSE(exposure) << "not the DCS315 kind";
}

}  // namespace
}  // namespace lumora::test
