/*
 * Checks the size and growth rules of a byte buffer, then the two picture settings that offer a
 * list of choices. The buffer tests hold their object through BufferRef, which gives back the one
 * reference when the test ends. The setting tests ask the new object for its typed view and reach
 * the ChoiceList through that view, then compare what the list gives by index with what it gives
 * by value. Each setting is released twice at the end, once for the creating call and once for the
 * view.
 */
#include "pictures/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include <lumora/frame/string_sink.h>
#include "pictures/settings.h"
#include "test_sinks.h"

namespace lumora {
namespace {

// Owns the reference that MakeObject hands out, so it is released even when a failing ASSERT
// leaves the test early.
struct BufferRef {
    ByteBuffer* b = MakeObject<ByteBuffer>();
    ~BufferRef() { b->Release(); }
    ByteBuffer* operator->() { return b; }
};

TEST(ByteBuffer, SetSizeRules) {
    BufferRef buf;
    EXPECT_EQ(buf->GetSize(), 0u);
    EXPECT_EQ(buf->GetData(), nullptr);

    EXPECT_EQ(buf->SetSize(-1), E_INVALIDARG);
    EXPECT_EQ(buf->GetSize(), 0u);

    ASSERT_EQ(buf->SetSize(10), S_OK);
    EXPECT_EQ(buf->GetSize(), 10u);
    EXPECT_EQ(buf->capacity(), 10);
    // The pattern marks the bytes, so the checks below can tell memory that was kept or copied
    // from fresh memory.
    std::memset(buf->GetData(), 7, 10);
    uint8_t* memory = buf->GetData();

    EXPECT_EQ(buf->SetSize(-5), E_INVALIDARG);
    EXPECT_EQ(buf->GetSize(), 10u) << "a refused size changes nothing";

    ASSERT_EQ(buf->SetSize(4), S_OK);  // shrinking keeps the memory
    EXPECT_EQ(buf->GetSize(), 4u);
    EXPECT_EQ(buf->GetData(), memory);
    EXPECT_EQ(buf->capacity(), 10);

    ASSERT_EQ(buf->SetSize(8), S_OK);  // within capacity: same memory, old bytes kept
    EXPECT_EQ(buf->GetData(), memory);
    // Offset 7 lay outside the size of 4 set just before, so finding the 7 there shows that
    // shrinking did not clear the bytes beyond the new end.
    EXPECT_EQ(buf->GetData()[7], 7);

    ASSERT_EQ(buf->SetSize(25), S_OK);  // past capacity: exactly n
    EXPECT_EQ(buf->capacity(), 25);
    // The larger block starts with the old contents: growing copies the bytes over.
    EXPECT_EQ(buf->GetData()[0], 7);

    // Zero differs from other shrinking: it gives the memory back, so the pointer becomes null and
    // the capacity falls from 25 to 0.
    ASSERT_EQ(buf->SetSize(0), S_OK);
    EXPECT_EQ(buf->GetData(), nullptr);
    EXPECT_EQ(buf->GetSize(), 0u);
    EXPECT_EQ(buf->capacity(), 0);
}

// Assign and SetSize grow differently. With a capacity of 6, assigning 7 bytes doubles it to 12,
// where SetSize(7) would take exactly 7. The first Assign on an empty buffer has nothing to double
// and takes the 6 it needs.
TEST(ByteBuffer, AssignGrowsToTwiceTheCapacity) {
    BufferRef buf;
    buf->Assign("abcdef", 6);
    EXPECT_EQ(buf->capacity(), 6);
    buf->Assign("xyz", 3);
    EXPECT_EQ(buf->GetSize(), 3u);
    EXPECT_EQ(buf->capacity(), 6);
    EXPECT_EQ(std::memcmp(buf->GetData(), "xyz", 3), 0);
    buf->Assign("0123456789", 7);
    EXPECT_EQ(buf->capacity(), 12);
    EXPECT_EQ(std::memcmp(buf->GetData(), "0123456", 7), 0);
    // A null source is accepted together with a length of 0 and empties the buffer.
    buf->Assign(nullptr, 0);
    EXPECT_EQ(buf->GetSize(), 0u);
}

TEST(ByteBuffer, AnswersItsInterfaces) {
    BufferRef buf;
    void* p = nullptr;
    ASSERT_EQ(buf->QueryInterface(IByteBuffer::IID, &p), S_OK);
    EXPECT_EQ(p, static_cast<IByteBuffer*>(buf.b));
    // A successful QueryInterface adds a reference, so it is given back here; BufferRef releases
    // only the first one.
    static_cast<IByteBuffer*>(p)->Release();
    EXPECT_EQ(buf->QueryInterface(IPicture::IID, &p), E_NOINTERFACE);
    // p still held the earlier interface pointer, so null here shows that a refusal clears the
    // output.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(buf->QueryInterface(IUnknown::IID, nullptr), E_POINTER);
}

// Reaches the ChoiceList the way a caller in another library does: the second pointer of
// the object QueryInterface answered.
template <class I>
ChoiceList* QueryChoices(IUnknown* setting, I** view) {
    // The reference added here belongs to the caller, who releases the view; the returned list
    // pointer is not released separately.
    EXPECT_EQ(setting->QueryInterface(I::IID, reinterpret_cast<void**>(view)), S_OK);
    return ChoicesOf(*view);
}

TEST(Settings, WhiteBalanceValuesNamesAndTitle) {
    IWhiteBalanceSetting* wb = NewWhiteBalanceSetting();
    IWhiteBalanceSetting* view = nullptr;
    ChoiceList* list = QueryChoices(wb, &view);
    ASSERT_EQ(view, wb);

    brx::cstring title;
    ASSERT_EQ(list->GetName(StringSink(title)), S_OK);
    EXPECT_EQ(title, "White balance");
    EXPECT_EQ(list->GetName(nullptr), E_POINTER);

    int32_t count = 0;
    ASSERT_EQ(list->GetCount(&count), S_OK);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(list->GetCount(nullptr), E_POINTER);

    // The order is that of the list, not of the values: None has value 0 but stands at index 5.
    // Index and value must therefore not be mixed up in the calls below.
    constexpr struct {
        uint32_t value;
        const char* name;
    } kExpected[] = {{1, "Day light"}, {2, "Tungsten"}, {3, "Fluorescent"}, {4, "Flash"},
                     {5, "Auto"},      {0, "None"},     {6, "Calculate"}};
    uint32_t values[7] = {};
    // Room for 6 of the 7 values is refused outright with E_FAIL rather than filled in part.
    EXPECT_EQ(list->GetValues(values, 6), E_FAIL);
    EXPECT_EQ(list->GetValues(nullptr, 7), E_FAIL);
    ASSERT_EQ(list->GetValues(values, 7), S_OK);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(kExpected[i].name);
        EXPECT_EQ(values[i], kExpected[i].value);
        // 99 is no listed value, so an output left unwritten would fail the comparison.
        uint32_t at = 99;
        ASSERT_EQ(list->GetValueAt(i, &at), S_OK);
        EXPECT_EQ(at, kExpected[i].value);
        brx::cstring name;
        ASSERT_EQ(list->GetValueName(kExpected[i].value, StringSink(name)), S_OK);
        EXPECT_EQ(name, kExpected[i].name);
    }
    // A receiver that takes text through Set only still gets the title and the names.
    test::SetOnlySink setOnly;
    ASSERT_EQ(list->GetName(&setOnly), S_OK);
    EXPECT_EQ(setOnly.text, "White balance");
    ASSERT_EQ(list->GetValueName(6, &setOnly), S_OK);
    EXPECT_EQ(setOnly.text, "Calculate");
    EXPECT_EQ(setOnly.setNCalls, 0);

    brx::cstring name;
    EXPECT_EQ(list->GetValueName(7, StringSink(name)), E_FAIL);
    uint32_t v = 0;
    EXPECT_EQ(list->GetValueAt(-1, &v), E_FAIL);
    EXPECT_EQ(list->GetValueAt(7, &v), E_FAIL);
    EXPECT_EQ(list->GetValueAt(0, nullptr), E_FAIL);

    // No value is current until one is set.
    EXPECT_EQ(list->GetValue(&v), E_FAIL);
    EXPECT_EQ(list->GetValue(nullptr), E_POINTER);
    EXPECT_EQ(list->SetValue(9), E_FAIL);
    EXPECT_EQ(list->GetValue(&v), E_FAIL) << "a refused value leaves none current";
    // Index 1 is Tungsten, whose value is 2, so GetValue must answer 2 and not the index.
    ASSERT_EQ(list->SetIndex(1), S_OK);
    ASSERT_EQ(list->GetValue(&v), S_OK);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(list->SetIndex(7), E_FAIL);
    EXPECT_EQ(list->SetIndex(-1), E_FAIL);
    // Value 0 (None) is a real choice: once set, GetValue succeeds with 0, unlike the E_FAIL of a
    // list with no current value.
    ASSERT_EQ(list->SetValue(0), S_OK);
    ASSERT_EQ(list->GetValue(&v), S_OK);
    EXPECT_EQ(v, 0u);

    float r = 0, g = 0, b = 0;
    ASSERT_EQ(wb->GetCustom(&r, &g, &b), S_OK);
    EXPECT_FLOAT_EQ(r, -1.0f) << "never set: no custom balance";
    ASSERT_EQ(wb->SetCustom(0.5f, 1.0f, 0.25f), S_OK);
    ASSERT_EQ(wb->GetCustom(&r, &g, &b), S_OK);
    EXPECT_FLOAT_EQ(b, 0.25f);

    view->Release();
    // A count of 0 shows that the calls above left no extra reference behind.
    EXPECT_EQ(wb->Release(), 0u);
}

// The values run 1, 3, 0, 2 by index, so a list that answered with the index or in sorted order
// would fail here.
TEST(Settings, ImageTypeValuesInListOrder) {
    IImageTypeSetting* type = NewImageTypeSetting();
    IImageTypeSetting* view = nullptr;
    ChoiceList* list = QueryChoices(type, &view);
    brx::cstring title;
    list->GetName(StringSink(title));
    EXPECT_EQ(title, "Image type");
    constexpr struct {
        uint32_t value;
        const char* name;
    } kExpected[] = {{1, "Linear 8x8x3"},
                     {3, "Linear 16x16x3"},
                     {0, "Production 8x8x3"},
                     {2, "Production 16x16x3"}};
    int32_t count = 0;
    list->GetCount(&count);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kExpected[i].name);
        uint32_t v = 99;
        ASSERT_EQ(list->GetValueAt(i, &v), S_OK);
        EXPECT_EQ(v, kExpected[i].value);
        brx::cstring name;
        list->GetValueName(v, StringSink(name));
        EXPECT_EQ(name, kExpected[i].name);
    }
    void* p = nullptr;
    // The two settings share the list mechanism but not their identity: an image type does not
    // answer as a white balance.
    EXPECT_EQ(type->QueryInterface(IWhiteBalanceSetting::IID, &p), E_NOINTERFACE);
    view->Release();
    type->Release();
}

}  // namespace
}  // namespace lumora
