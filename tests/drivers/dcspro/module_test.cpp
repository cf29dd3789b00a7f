// The DCS Pro parts inside the real plug-in library, loaded as a host loads it, over the
// stand-ins it finds beside itself; and without them (an empty LUMORA_LIBRARY_PATH).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include "pictures/test_sinks.h"
#include "pictures/time_zone.h"
#include "support/camera_lookup.h"
#include "support/image_compare.h"
#include "support/loaded_module.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora {
namespace {

// Loads the plug-in library and reaches it only through its exported symbols and the object
// factory, so the tests see pictures, cameras and drivers as a host does. AllocGlobalData has to
// run before the factory is read, and FreeGlobalData before the library is unloaded. The tests
// therefore declare the library ahead of the ComPtrs that hold its objects, so those are released
// first. A typical test writes or captures a raw file, opens it through the factory's opener, then
// asks the picture for further interfaces to read its details and change its settings.
class PluginLibrary {
  public:
    PluginLibrary() : module_(test::BuiltLibrary("libLumora.so")) {
        module_.Function<void (*)()>("AllocGlobalData")();
        // The symbol is a variable that holds the factory pointer, so its address is dereferenced
        // once.
        factory_ = *static_cast<IObjectFactory**>(module_.Symbol("StaticIObjectFactory"));
    }
    // A destructor's body runs before the members are destroyed, so module_ still has the library
    // loaded during this call.
    ~PluginLibrary() { module_.Function<int32_t (*)()>("FreeGlobalData")(); }

    // The opener is released on return, while the picture lives on in out. The opening result is
    // handed back unchecked, so callers assert it before they use the picture.
    HRESULT Open(const std::string& path, ComPtr<IPicture>& out) {
        ComPtr<IPictureOpener> opener;
        EXPECT_EQ(factory_->CreateInstance(IPictureOpener::IID, opener.OutVoid()), S_OK);
        return opener->OpenPicture(path.c_str(), out.Out());
    }
    // The tests use the registries as plain pointers and do not release them.
    ICameraRegistry* cameras() {
        return static_cast<ICameraRegistry*>(factory_->GetStaticObject(ICameraRegistry::IID));
    }
    IDriverRegistry* drivers() {
        return static_cast<IDriverRegistry*>(factory_->GetStaticObject(IDriverRegistry::IID));
    }

  private:
    test::LoadedModule module_;
    IObjectFactory* factory_ = nullptr;
};

// Gives a reference of its own to another interface of the same object and leaves the caller's
// pointer as it was. A refusal is reported as a test failure at this point, so this suits only
// interfaces that must be there.
template <class I>
ComPtr<I> Query(IUnknown* object) {
    ComPtr<I> r;
    EXPECT_EQ(object->QueryInterface(I::IID, r.OutVoid()), S_OK);
    return r;
}

TEST(DcsProModule, CameraCapturesAndItsPictureOpensAsADcsProRaw) {
    test::TempDir dir;
    PluginLibrary lib;
    EXPECT_NE(lib.drivers()->GetDriver("Kodak DCS7XX Camera"), nullptr);
    const int32_t index = test::FindCamera(lib.cameras(), "DCS 760");
    ASSERT_GE(index, 0);
    ICamera* camera = lib.cameras()->GetCamera(index);
    std::string raw = (dir / "shot.dcr").string();
    ASSERT_EQ(camera->MakeShut(0), S_OK);
    ASSERT_EQ(camera->SaveRawImageToDisk(0, raw.c_str()), S_OK);

    ComPtr<IPicture> picture;
    ASSERT_EQ(lib.Open(raw, picture), S_OK);
    ComPtr<IPictureFile> file = Query<IPictureFile>(picture.get());
    brx::cstring text;
    // The same string serves both getters: each one replaces the text that was there before.
    file->GetModel(StringSink(text));
    EXPECT_EQ(text, "DCS 760");
    file->GetSerialNumber(StringSink(text));
    EXPECT_EQ(text, "K760-01001");
    uint32_t date = 0;
    file->GetDate(&date);
    // The capture was made moments ago, so its date must lie within ten minutes of now. Both sides
    // become double first, because an unsigned difference would wrap when the date is the later
    // one.
    EXPECT_LT(std::abs(double(date) - double(std::time(nullptr))), 600.0);
    uint32_t geometry[3] = {};
    picture->GetGeometry(geometry);
    EXPECT_EQ(geometry[0], 600u);
    EXPECT_EQ(geometry[1], 400u);

    // The capture's white balance (daylight) is the picture's setting; developing there
    // gives the test card back.
    ComPtr<IWhiteBalanceSetting> wb = Query<IWhiteBalanceSetting>(picture.get());
    uint32_t value = 0;
    ChoicesOf(wb.get())->GetValue(&value);
    EXPECT_EQ(value, 1u);
    test::VectorSink sink;
    ImageDesc d;
    ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    // The picture comes as DIB pixels, so it is converted to the card's layout before the two are
    // compared byte for byte.
    std::vector<uint8_t> rgb = test::FromDib(sink.pixels.data(), 600, 400);
    std::vector<uint8_t> card = rawkit::TestCard(600, 400);
    EXPECT_GT(test::Psnr(rgb.data(), card.data(), rgb.size()), 30.0);

    ComPtr<IImageTypeSetting> type = Query<IImageTypeSetting>(picture.get());
    ChoicesOf(type.get())->SetValue(3);  // "Linear 16x16x3"
    // SetValue takes the 16-bit type without complaint, and the refusal comes only when an image
    // is asked for.
    EXPECT_EQ(picture->GetImage(&d, &sink), E_FAIL);
    EXPECT_EQ(picture->GetImage16(&d, &sink, nullptr, nullptr), E_NOTIMPL);

    ComPtr<IWhiteBalanceSampler> sampler = Query<IWhiteBalanceSampler>(picture.get());
    float r = 0, g = 0, b = 0;
    // The position is a fraction of the picture: 0.5 and 0.95 of 600 by 400 is the point (300,
    // 380), near the bottom edge.
    EXPECT_EQ(sampler->Sample(0.5f, 0.95f, &r, &g, &b), S_OK);  // the grey ramp
    // Only the ratio of red to blue is checked, about 1.33, so the scale of the multipliers does
    // not matter.
    EXPECT_NEAR(r / b, 2.0 / 1.5, 0.1);
    EXPECT_EQ(sampler->Sample(0.5f, 0.5f, nullptr, &g, &b), E_POINTER);
}

TEST(DcsProModule, ThumbnailAndCaptureDate) {
    test::TempDir dir;
    test::RawCard card(640, 480);
    std::string raw = card.Write(dir, "card.dcr", test::RawCard::kTungsten);
    PluginLibrary lib;
    ComPtr<IPicture> picture;
    ASSERT_EQ(lib.Open(raw, picture), S_OK);
    ImageDesc d;
    EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK);  // loaded at opening
    test::VectorSink sink;
    ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
    EXPECT_EQ(d.width, 160u);
    EXPECT_EQ(d.height, 120u);
    // 160 x 120 pixels of 3 bytes make 57600. A row is 480 bytes, already a multiple of four, so
    // the DIB has no padding.
    EXPECT_EQ(d.size, 57600u);
    std::vector<uint8_t> thumb = test::FromDib(sink.pixels.data(), 160, 120);
    test::Keep(thumb, 160, 120, "dcspro_thumbnail.png");

    std::tm tm{};
    // The fields count years from 1900 and months from 0, so this is 15 March 2002, 10:04:59.
    tm.tm_year = 102, tm.tm_mon = 2, tm.tm_mday = 15, tm.tm_hour = 10, tm.tm_min = 4,
    tm.tm_sec = 59;
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    uint32_t date = 0;
    Query<IPictureFile>(picture.get())->GetDate(&date);
    EXPECT_EQ(date, uint32_t(std::mktime(&tm)));
    // The file says tungsten at capture (1): the setting shows Tungsten (2).
    uint32_t value = 0;
    ChoicesOf(Query<IWhiteBalanceSetting>(picture.get()).get())->GetValue(&value);
    EXPECT_EQ(value, 2u);
}

// A picture taken with the camera's custom white balance shows "Calculate" with nothing
// sampled yet: it opens, and develops at the as-shot balance, as "None" does.
TEST(DcsProModule, ACustomBalanceAtCaptureOpensAndDevelopsAsShot) {
    test::TempDir dir;
    test::RawCard card(96, 64);
    // The file and the setting number the balances differently: "4" in the file shows as 6 in the
    // setting.
    card.captureBalance = "4";
    std::string raw = card.Write(dir, "custom.dcr", test::RawCard::kDaylight);
    PluginLibrary lib;
    ComPtr<IPicture> picture;
    ASSERT_EQ(lib.Open(raw, picture), S_OK);
    EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK) << "the thumbnail loaded";
    ComPtr<IWhiteBalanceSetting> wb = Query<IWhiteBalanceSetting>(picture.get());
    uint32_t value = 0;
    ChoicesOf(wb.get())->GetValue(&value);
    EXPECT_EQ(value, 6u);
    test::VectorSink custom, none;
    ImageDesc d;
    ASSERT_EQ(picture->GetImage(&d, &custom), S_OK);
    // Value 0 is "None". The same open picture is developed again, so the balance setting is the
    // one thing that differs between the two results.
    ChoicesOf(wb.get())->SetValue(0);
    ASSERT_EQ(picture->GetImage(&d, &none), S_OK);
    EXPECT_EQ(custom.pixels, none.pixels);
}

// The capture time is the moment the file's local date text names, in summer time as in
// winter, the same as for the DCS315 kind.
TEST(DcsProModule, TheCaptureDateIsTheLocalTimeOfTheFileInSummerAndWinter) {
    // The zone must be in force both while the file's date is read and while the expected moment
    // is worked out, so it is set first and lasts to the end of the test.
    test::ScopedTimeZone zone(test::kSummerTimeZone);
    test::TempDir dir;
    test::RawCard card(64, 48);
    PluginLibrary lib;
    for (const test::LocalDate& c : test::kSummerAndWinterDates) {
        SCOPED_TRACE(c.text);
        rawkit::DngSpec spec;
        spec.model = "DCS 760";
        spec.dateTime = c.text;
        std::string raw = (dir / "dated.dcr").string();
        // The row length is 64 pixels x 3 bytes = 192. Each turn overwrites the same file, and the
        // picture from the turn before has been released by then.
        rawkit::WriteDng(raw, {card.px.data(), 64, 48, 192}, spec);
        ComPtr<IPicture> picture;
        ASSERT_EQ(lib.Open(raw, picture), S_OK);
        uint32_t date = 0;
        Query<IPictureFile>(picture.get())->GetDate(&date);
        EXPECT_EQ(date, uint32_t(c.Moment()));
    }
}

TEST(DcsProModule, ACaptureDateOfFewerThanSixNumbersGivesDateZero) {
    test::TempDir dir;
    test::RawCard card(64, 48);
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    // Year, month and day alone give three numbers; the hour, minute and second are left out.
    spec.dateTime = "2002:03:15";
    std::string raw = (dir / "short-date.dcr").string();
    rawkit::WriteDng(raw, {card.px.data(), 64, 48, 192}, spec);
    PluginLibrary lib;
    ComPtr<IPicture> picture;
    ASSERT_EQ(lib.Open(raw, picture), S_OK);
    // The starting value is not zero, so a zero afterwards proves that GetDate wrote it. The "x"
    // in the serial number below does the same for the empty text.
    uint32_t date = 77;
    Query<IPictureFile>(picture.get())->GetDate(&date);
    EXPECT_EQ(date, 0u);
    brx::cstring serial("x");
    Query<IPictureFile>(picture.get())->GetSerialNumber(StringSink(serial));
    EXPECT_EQ(serial, "");  // no serial number in the file: the field stays empty
}

TEST(DcsProModule, WithoutTheStandInsDcrIsGenericAndTheDriverDoesNotStart) {
    test::TempDir dir, empty;
    test::LibraryPath path(empty.str());
    // A picture file any core reader opens, under the raw extension.
    brx::Snap snap(8, 8, 3);
    brx::write_png_snap((dir / "photo.dcr").c_str(), snap);
    PluginLibrary lib;
    EXPECT_EQ(lib.drivers()->GetDriver("Kodak DCS7XX Camera"), nullptr);
    EXPECT_EQ(lib.cameras()->GetCameraCount(), 0);
    ComPtr<IPicture> picture;
    ASSERT_EQ(lib.Open((dir / "photo.dcr").string(), picture), S_OK);
    // This asks directly instead of through Query, which would count the expected refusal as a
    // failure.
    void* setting = nullptr;
    EXPECT_EQ(picture->QueryInterface(IWhiteBalanceSetting::IID, &setting), E_NOINTERFACE);
}

}  // namespace
}  // namespace lumora
