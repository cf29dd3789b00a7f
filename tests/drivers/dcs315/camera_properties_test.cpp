// The DCS315 camera's properties: the common map under either exposure-mode name, the sets,
// texts of every property type, reading and writing, and the value and list objects.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "drivers/dcs315/camera_fixture.h"
#include "drivers/dcs315/dcs315_camera.h"
#include "hardware/camera_property.h"
#include "pictures/time_zone.h"

namespace lumora::dcs315 {
namespace {

using CameraPropertiesTest = CameraFixture;

// The message a property operation raises ("" when it raises none).
template <class Work>
std::string Raised(Work&& work) {
    // Only brx::ErrorX becomes text. Any other exception passes through and fails the test, and ""
    // for no exception cannot match an expected message.
    try {
        work();
    } catch (const brx::ErrorX& e) {
        return e.what();
    }
    return "";
}

// The hardware id of a key name, by the camera's own listing.
uint32_t IdOf(IDcs315Camera* camera, ICameraProperties* props, const char* key) {
    // The position in this list is the hardware id, so the search returns the index itself. An
    // empty key is a valid search too: it finds the separator entry, whose name is empty.
    ComPtr<IDcs315PropertyList> list;
    EXPECT_EQ(camera->GetPropertyList(list.Out()), S_OK);
    uint32_t count = 0;
    list->GetCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<IDcs315PropertyValue> v;
        list->GetItem(int32_t(i), v.Out());
        // Starts as an empty text, so the comparison below has a string to read even if GetKeyName
        // stores nothing.
        const char* name = "";
        v->GetKeyName(&name);
        if (std::string(name) == key)
            return i;
    }
    (void)props;
    // The failure is recorded but the test goes on with 0, which is itself a valid id, so later
    // mismatches in the same test may only follow from this one.
    ADD_FAILURE() << key << " not listed";
    return 0;
}

TEST_F(CameraPropertiesTest, TheExposureModeGoesByEitherNameTheFirstListedWinning) {
    struct Case {
        int32_t style;
        const char* expected;  // null: the camera does not initialise
    };
    // The style selects which of the two names the simulated camera lists. With neither of them
    // the camera cannot be made at all, so a missing exposure mode is an error and not an absent
    // feature.
    constexpr Case kCases[] = {
        {0, "cameraExpMode"},
        {1, "cameraExposureMode"},
        {2, "cameraExposureMode"},  // both listed, this one first
        {3, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style);
        // Set before MakeCamera, because the property names are looked up while the camera is
        // being made.
        sim_set_property_style(cam_, c.style);
        bool made = MakeCamera();
        ASSERT_EQ(made, c.expected != nullptr);
        if (!made)
            continue;
        ICameraProperties* props = camera_->GetProperties();
        // PropertyId turns a common number (0 shutter, 2 ISO, 3 exposure mode) into the camera's
        // hardware id, which is then compared with the position found by name.
        EXPECT_EQ(props->PropertyId(3), IdOf(primary_.get(), props, c.expected));
        EXPECT_EQ(props->PropertyId(0), IdOf(primary_.get(), props, "cameraShutter"));
        // Starts at a value other than the one set, so the 2 below must come from GetExposureMode.
        uint32_t mode = 9;
        EXPECT_EQ(primary_->SetExposureMode(2), S_OK);
        EXPECT_EQ(primary_->GetExposureMode(&mode), S_OK);
        EXPECT_EQ(mode, 2u);
    }
}

TEST_F(CameraPropertiesTest, SetsAndIdsAndTheirErrors) {
    ASSERT_TRUE(MakeCamera());
    ICameraProperties* props = camera_->GetProperties();
    IntArray* all = nullptr;
    IntArray* capture = nullptr;
    ASSERT_EQ(props->GetPropertyIds(&all, 0), S_OK);
    ASSERT_EQ(props->GetPropertyIds(&capture, 1), S_OK);
    // The arrays are handed over to the caller, so they are put under unique_ptr before the first
    // check that could leave the test.
    std::unique_ptr<IntArray> a(all), c(capture);
    // Thirteen properties have the ids 0 to 12, which makes 13 the first id refused below.
    EXPECT_EQ(a->Count(), 13u) << "every property, and not the end record";
    EXPECT_EQ(c->Count(), 4u) << "shutter, aperture, ISO, exposure mode";
    // The common numbers are 0 to 3, so 4 is the first unknown one. In the same way the sets are 0
    // (all) and 1 (capture), and 2 is refused.
    EXPECT_EQ(Raised([&] { props->PropertyId(4); }), "Unknown common property 4");
    EXPECT_EQ(Raised([&] { props->GetPropertyIds(&all, 2); }), "Unknown Property Set type: 2");
    brx::cstring text;
    EXPECT_EQ(Raised([&] { props->GetPropertyText(StringSink(text), 13); }),
              "Invalid Hardware Property ID: 13");
    ComPtr<IUnknown> p;
    EXPECT_EQ(Raised([&] { props->GetProperty(p.Out(), 99); }), "Invalid Hardware Property ID: 99");

    // Holding the command flag makes GetProperties raise instead of wait. The props pointer was
    // fetched before, and the flag is given back straight after the check.
    primary_->TryBeginCommand();
    EXPECT_EQ(Raised([&] { camera_->GetProperties(); }), "Camera is busy");
    primary_->EndCommand();

    // A bare CameraControl, not made by a driver. The number 0 is valid, so the message is about
    // the missing initialisation and not the argument.
    auto fresh = ComPtr<CameraControl>::Adopt(MakeObject<CameraControl>());
    EXPECT_EQ(Raised([&] { fresh->PropertyId(0); }), "Camera not initialized");
}

TEST_F(CameraPropertiesTest, EachTypeHasItsText) {
    ASSERT_TRUE(MakeCamera());
    ICameraProperties* props = camera_->GetProperties();
    sim_set_property(cam_, "saveEnable", 1);
    struct Case {
        const char* key;
        const char* text;
    };
    // These texts differ from those of the value objects' ValueToText: saveEnable is "True" here
    // and "true" there, and powerOffDelay is "30 seconds" here and a calendar time there.
    constexpr Case kCases[] = {
        {"saveEnable", "True"},
        {"powerOffDelay", "30 seconds"},
        {"cameraOwner", "Studio"},
        {"toneCurve", "<Block of data>"},
        {"batteryLevel", "87"},
        {"cameraShutter", "1/60"},
        {"", "------------------------------"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        brx::cstring text;
        // The empty key in the table leads IdOf to the separator entry, which has a line of dashes
        // for its text.
        EXPECT_EQ(props->GetPropertyText(StringSink(text), IdOf(primary_.get(), props, c.key)),
                  S_OK);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(CameraPropertiesTest, ReadingAndWritingIntegralValues) {
    ASSERT_TRUE(MakeCamera());
    ICameraProperties* props = camera_->GetProperties();
    uint32_t iso = props->PropertyId(2);
    // The value is an index into the property's list, not the ISO number: index 1 is named "200"
    // and index 2 is "400".
    props->SetProperty(iso, 2);
    EXPECT_EQ(props->GetPropertyCurrent(iso), 2);
    brx::cstring text;
    props->GetPropertyText(StringSink(text), iso);
    EXPECT_EQ(text, "400");

    uint32_t battery = IdOf(primary_.get(), props, "batteryLevel");
    EXPECT_EQ(Raised([&] { props->SetProperty(battery, 50); }), "Property is ReadOnly");
    uint32_t owner = IdOf(primary_.get(), props, "cameraOwner");
    // The integer calls refuse a text property in both directions, before any conversion is tried.
    EXPECT_EQ(Raised([&] { props->SetProperty(owner, 1); }), "Property is not of integral type");
    EXPECT_EQ(Raised([&] { props->GetPropertyCurrent(owner); }),
              "Property is not of integral type");
    // Not checked here: the camera itself refuses a value outside the range.
    uint32_t max = IdOf(primary_.get(), props, "maxMemoryImages");
    // The count taken before the write shows that the value 99 did go out to the camera: one more
    // DCSetProperty call, and the error comes from its refusal.
    int calls = sim_call_count("DCSetProperty");
    EXPECT_EQ(Raised([&] { props->SetProperty(max, 99); }), "Can't write property to Camera");
    EXPECT_EQ(sim_call_count("DCSetProperty"), calls + 1);

    ComPtr<IUnknown> object;
    ASSERT_EQ(props->GetProperty(object.Out(), iso), S_OK);
    // A borrowed pointer: object holds the only reference taken here, so property may be used only
    // while object lives.
    auto* property = static_cast<ICameraProperty*>(object.get());
    brx::cstring name;
    property->GetName(StringSink(name));
    EXPECT_EQ(name, "ISO speed");
    EXPECT_FALSE(property->IsReadOnly());
    EXPECT_EQ(property->GetValueCount(), 3u);
    int32_t low = 0, high = 0;
    EXPECT_TRUE(property->GetRange(&low, &high));
    // Three values have the indices 0 to 2, so the upper end of the range is one less than the
    // count.
    EXPECT_EQ(high, 2);
    brx::cstring value;
    property->GetValueName(StringSink(value), 1);
    EXPECT_EQ(value, "200");
    // An index past the end gives a fixed text and raises nothing, unlike an unknown property id.
    property->GetValueName(StringSink(value), 5);
    EXPECT_EQ(value, "Invalid index");
    ComPtr<IUnknown> same;
    EXPECT_EQ(object->QueryInterface(IUnknown::IID, same.OutVoid()), S_OK);
}

TEST_F(CameraPropertiesTest, ValueObjectsByNameAndFromTheList) {
    ASSERT_TRUE(MakeCamera());
    ComPtr<IDcs315PropertyValue> shutter;
    ASSERT_EQ(primary_->GetPropertyObject("cameraShutter", shutter.Out()), S_OK);
    uint32_t count = 0, size = 0;
    EXPECT_EQ(shutter->GetValueCount(&count), S_OK);
    // Fourteen values have the indices 0 to 13. Below, -3 is raised to the first value while 14 is
    // refused, so the two ends are treated differently.
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(shutter->GetValueSize(&size), S_OK);
    EXPECT_EQ(size, 4u);
    const char* text = nullptr;
    // ValueToText reads through an untyped pointer, so the variable must have the property's own
    // size: four bytes here, and the single byte of saveEnable further down.
    int32_t six = 6;
    EXPECT_EQ(shutter->ValueToText(&six, &text), S_OK);
    EXPECT_STREQ(text, "1/60");
    EXPECT_EQ(shutter->GetValueName(-3, &text), S_OK);
    EXPECT_STREQ(text, "1/4000") << "an index of 0 or below gives the first";
    EXPECT_EQ(shutter->GetValueName(14, &text), E_FAIL);

    ComPtr<IDcs315PropertyValue> none;
    EXPECT_EQ(primary_->GetPropertyObject("noSuchProperty", none.Out()), E_FAIL);
    EXPECT_FALSE(none);

    ComPtr<IDcs315PropertyList> list;
    ASSERT_EQ(primary_->GetPropertyList(list.Out()), S_OK);
    ASSERT_EQ(list->GetCount(&count), S_OK);
    EXPECT_EQ(count, 13u) << "the separator's empty name ends nothing";
    ComPtr<IDcs315PropertyValue> item;
    // The list holds the indices 0 to 12. Unlike GetValueName, GetItem refuses a negative index as
    // well.
    EXPECT_EQ(list->GetItem(13, item.Out()), E_FAIL);
    EXPECT_EQ(list->GetItem(-1, item.Out()), E_FAIL);
    // IdOf makes no use of its second argument, so null will do here.
    ASSERT_EQ(list->GetItem(int32_t(IdOf(primary_.get(), nullptr, "saveEnable")), item.Out()),
              S_OK);
    uint8_t yes = 1;
    EXPECT_EQ(item->ValueToText(&yes, &text), S_OK);
    EXPECT_STREQ(text, "true");
    EXPECT_EQ(item->GetValueSize(&size), S_OK);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(list->GetItem(int32_t(IdOf(primary_.get(), nullptr, "cameraOwner")), item.Out()),
              S_OK);
    EXPECT_EQ(item->GetValueSize(&size), S_OK);
    // The SDK's 32 characters plus one.
    EXPECT_EQ(size, 33u) << "a text's size is one more than the SDK says";
    // For a text property the pointer is to the characters themselves, not to a variable that
    // holds a pointer.
    EXPECT_EQ(item->ValueToText("Quillon", &text), S_OK);
    EXPECT_STREQ(text, "Quillon");
}

// A seconds value as a calendar time: formatted in the user's locale without switching the
// process's, which belongs to the host (and to the scan threads formatting meanwhile).
TEST_F(CameraPropertiesTest, ASecondsValueTextLeavesTheProcessLocaleAlone) {
    ASSERT_TRUE(MakeCamera());
    ComPtr<IDcs315PropertyValue> delay;
    ASSERT_EQ(primary_->GetPropertyObject("powerOffDelay", delay.Out()), S_OK);
    // The expected text is a wall-clock time. With the zone at UTC, 30 seconds after the epoch is
    // 00:00:30 on 1 January 1970.
    test::ScopedTimeZone zone("UTC0");
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string hostLocale = std::setlocale(LC_ALL, nullptr);
    // If this locale is not available, setlocale returns null and changes nothing, so leaving the
    // test here needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::string chosen = std::setlocale(LC_ALL, nullptr);
    const char* text = nullptr;
    int32_t thirty = 30;
    EXPECT_EQ(delay->ValueToText(&thirty, &text), S_OK);
    EXPECT_STREQ(text, "Thu Jan  1 00:00:30 1970\n");
    // A null second argument only asks for the name. Had ValueToText switched the locale and not
    // put it back, the name would differ from chosen.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), chosen);
    std::setlocale(LC_ALL, hostLocale.c_str());
}

}  // namespace
}  // namespace lumora::dcs315
