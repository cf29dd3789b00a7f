// The picture opener as a host gets it: from the factory of the built libLumora.so.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <lumora/frame/com.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include "support/camera_jpeg.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::BuiltLibrary;
using lumora::test::LoadedModule;

// Reaches the library through three exported symbols and its interfaces. The order is fixed: load
// the module, call alloc_, read the factory, and call free_ when the test is over.
class OpenerModule : public testing::Test {
  protected:
    void SetUp() override {
        alloc_ = module_.Function<void (*)()>("AllocGlobalData");
        free_ = module_.Function<int32_t (*)()>("FreeGlobalData");
        // The symbol is the address of a pointer variable, hence the second star. Its value is
        // read after alloc_() has run.
        auto** factory = static_cast<IObjectFactory**>(module_.Symbol("StaticIObjectFactory"));
        ASSERT_TRUE(alloc_ && free_ && factory);
        alloc_();
        factory_ = *factory;
        ASSERT_NE(factory_, nullptr);
    }
    // googletest calls TearDown even when an ASSERT in SetUp has failed, so free_ may still be
    // null here.
    void TearDown() override {
        if (free_)
            free_();
    }
    // The caller owns the one reference that comes back. On failure the EXPECT is recorded and p
    // is returned as it stands, so the tests check for null before use.
    IPictureOpener* NewOpener() {
        void* p = nullptr;
        EXPECT_EQ(factory_->CreateInstance(IPictureOpener::IID, &p), S_OK);
        return static_cast<IPictureOpener*>(p);
    }

    // As a member, the module outlives TearDown, which keeps free_ callable there.
    LoadedModule module_{BuiltLibrary("libLumora.so")};
    void (*alloc_)() = nullptr;
    int32_t (*free_)() = nullptr;
    IObjectFactory* factory_ = nullptr;
};

TEST_F(OpenerModule, EachCreateInstanceGivesAFreshOpenerWithOneReference) {
    IPictureOpener* a = NewOpener();
    IPictureOpener* b = NewOpener();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    void* same = nullptr;
    ASSERT_EQ(a->QueryInterface(IPictureOpener::IID, &same), S_OK);
    EXPECT_EQ(same, a) << "handed out as its IPictureOpener";
    // Release returns the references left: one from CreateInstance and one from QueryInterface
    // make two, so the calls give 1 and then 0.
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
}

TEST_F(OpenerModule, OpensACameraJpeg) {
    lumora::test::TempDir dir;
    auto path = dir / "IMG.JPG";
    lumora::test::WriteFile(path, lumora::test::CameraJpeg{}.Bytes());
    IPictureOpener* opener = NewOpener();
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->Reserved3(0, 0), E_NOTIMPL);
    IPicture* picture = nullptr;
    ASSERT_EQ(opener->OpenPicture(path.c_str(), &picture), S_OK);
    IPictureFile* file = nullptr;
    // Adds a reference of its own, so file and picture are released separately.
    ASSERT_EQ(picture->QueryInterface(IPictureFile::IID, reinterpret_cast<void**>(&file)), S_OK);
    brx::cstring model;
    file->GetModel(lumora::StringSink(model));
    EXPECT_EQ(model, "DCS620x");
    file->Release();
    picture->Release();
    // A marker instead of null, so that the null check below shows the failed call wrote to it.
    IPicture* none = reinterpret_cast<IPicture*>(0x1);
    EXPECT_EQ(opener->OpenPicture((dir / "missing.jpg").c_str(), &none), E_UNEXPECTED);
    EXPECT_EQ(none, nullptr);
    // A FIFO named like a JPEG is refused at once, as `lumora info` meets it.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    none = reinterpret_cast<IPicture*>(0x1);
    EXPECT_EQ(opener->OpenPicture((dir / "pipe.jpg").c_str(), &none), E_UNEXPECTED);
    EXPECT_EQ(none, nullptr);
    opener->Release();
}

}  // namespace
