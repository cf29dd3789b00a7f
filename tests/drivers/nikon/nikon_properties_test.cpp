// The camera's settings as properties.
#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "tests/drivers/nikon/nikon_fixture.h"

namespace lumora::nikon::test {
namespace {

// Runs work and returns the message of the brx::ErrorX it throws; other exceptions pass through.
// The fixed text for no exception lets a test ask for "some error" by comparing against it.
std::string Thrown(const std::function<void()>& work) {
    try {
        work();
    } catch (const brx::ErrorX& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

struct Read {
    std::string name;
    std::vector<std::string> values;
};

// Reads a property through its object, and checks on the way what holds for each one read here: it
// is read-only and has no range. An id without an object gives an empty Read.
Read ReadProperty(ICameraProperties& props, uint32_t id) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(props.GetProperty(unknown.Out(), id), S_OK);
    Read r;
    if (!unknown)
        return r;
    auto* p = static_cast<ICameraProperty*>(unknown.get());
    // One string serves the name and the values in turn, so each sink has to replace the previous
    // text rather than add to it.
    brx::cstring text;
    p->GetName(StringSink(text));
    r.name = text.str();
    for (uint32_t i = 0; i < p->GetValueCount(); ++i) {
        p->GetValueName(StringSink(text), i);
        r.values.push_back(text.str());
    }
    // Read-only concerns this object alone: settings such as 0x8111 are still changed through
    // SetProperty on the collection.
    EXPECT_TRUE(p->IsReadOnly());
    int32_t lo = 0, hi = 0;
    EXPECT_FALSE(p->GetRange(&lo, &hi));
    return r;
}

TEST_F(NikonTest, PropertyIdsAndLists) {
    ICameraProperties& props = *Start().GetProperties();
    // The order is part of the check, since PropertyId is asked by position. Positions on either
    // side of the list, -1 and 4, give the largest uint32_t.
    constexpr uint32_t kMain[] = {0x8112, 0x8113, 0x8117, 0x8111};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(props.PropertyId(i), kMain[i]);
    EXPECT_EQ(props.PropertyId(4), uint32_t(-1));
    EXPECT_EQ(props.PropertyId(-1), uint32_t(-1));
    struct Case {
        int32_t set;
        std::vector<int32_t> ids;
    };
    // Set 2 does not exist as a group of settings, yet the call succeeds with an empty array, not
    // a null pointer.
    const Case kCases[] = {
        {0, {0x8112, 0x8113, 0x8117, 0x8111}}, {1, {0x8118, 0x8157, 0x815e}}, {2, {}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.set);
        IntArray* ids = nullptr;
        ASSERT_EQ(props.GetPropertyIds(&ids, c.set), S_OK);
        // The array is allocated for the caller, who has to delete it.
        std::unique_ptr<IntArray> owned(ids);
        EXPECT_EQ(std::vector<int32_t>(ids->begin(), ids->end()), c.ids);
    }
    brx::cstring text;
    props.GetPropertyText(StringSink(text), 0x8112);
    EXPECT_EQ(text, "<Undefined>");
}

TEST_F(NikonTest, EachSettingReadsWithItsNamesAndCurrentValue) {
    ICameraProperties& props = *Start().GetProperties();
    struct Case {
        uint32_t id;
        const char* name;
        std::vector<std::string> values;
        int32_t current;
    };
    // For settings with a value list, current is an index into it: 2 for the shutter speed is
    // "1/125", and 3 for the aperture is "f/8". 0x8119 has no list, and its 0 is the number
    // itself.
    const Case kCases[] = {
        {0x8112, "Shutter Speed", {"1/500", "1/250", "1/125", "1/60", "1/30"}, 2},
        {0x8113, "Aperture", {"f/2.8", "f/4", "f/5.6", "f/8", "f/11"}, 3},
        {0x8117, "Sensitivity", std::vector<std::string>(4, "Undefined String"), 0},
        {0x8111, "Exposure Mode", {"Program", "Aperture", "Speed", "Manual"}, 3},
        {0x8118, "White Balance Mode", std::vector<std::string>(7, "Undefined String"), 0},
        {0x8157, "Picture Size", {"3008x1960", "2000x1312"}, 0},
        {0x815e, "Color Adjustment", {"Value=0", "Value=1", "Value=2"}, 1},
        {0x8119, "Tune for WBAuto", {}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Read r = ReadProperty(props, c.id);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(props.GetPropertyCurrent(c.id), c.current);
    }
    ComPtr<IUnknown> none;
    // An unknown id is not an error when reading: the call gives S_OK with a null object, and the
    // current value is -1. Setting the same id throws.
    EXPECT_EQ(props.GetProperty(none.Out(), 0x8200), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(props.GetPropertyCurrent(0x8200), -1);
}

TEST_F(NikonTest, SettingPropertiesWritesTheCamera) {
    ICameraProperties& props = *Start().GetProperties();
    EXPECT_EQ(props.SetProperty(0x8111, 1), S_OK);
    EXPECT_EQ(props.GetPropertyCurrent(0x8111), 1);
    EXPECT_EQ(props.SetProperty(0x8113, 0), S_OK);
    EXPECT_EQ(props.GetPropertyCurrent(0x8113), 0);
    // The range: -3 .. 3 in 7 steps.
    EXPECT_EQ(props.SetProperty(0x8119, 2), S_OK);
    EXPECT_EQ(props.GetPropertyCurrent(0x8119), 2);
    // Negative numbers are valid here because a range setting takes the value itself, while a list
    // setting takes an index and refuses -1 below.
    EXPECT_EQ(props.SetProperty(0x8119, -3), S_OK);
    EXPECT_EQ(props.GetPropertyCurrent(0x8119), -3);

    EXPECT_EQ(Thrown([&] { props.SetProperty(0x8200, 1); }), "Unsupported property type");
    EXPECT_EQ(Thrown([&] { props.SetProperty(0x8157, 1); }), "This property is read only");
    // Exposure Mode has four names, so 3 is the last index and 4 the first one refused.
    EXPECT_NE(Thrown([&] { props.SetProperty(0x8111, 4); }), "(nothing thrown)");
    EXPECT_NE(Thrown([&] { props.SetProperty(0x8111, -1); }), "(nothing thrown)");
    // Still the 1 written at the start, so the two refused writes did not reach the camera.
    EXPECT_EQ(props.GetPropertyCurrent(0x8111), 1);
}

TEST_F(NikonTest, AGoneCameraFailsItsPropertiesWithAnError) {
    ICameraProperties& props = *Start().GetProperties();
    sim_maid_remove_camera(kSource);
    ComPtr<IUnknown> p;
    // A lost camera is reported by an exception, unlike an unknown id, which gives S_OK and a null
    // object.
    EXPECT_NE(Thrown([&] { props.GetProperty(p.Out(), 0x8112); }), "(nothing thrown)");
}

}  // namespace
}  // namespace lumora::nikon::test
