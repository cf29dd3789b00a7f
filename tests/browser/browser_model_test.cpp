// The browser model over lists of fake pictures (no scan): rows, texts, states, views, the
// thumbnail sink and the white-balance setting group.
#include "browser/browser_model.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

// Cases name only the fields they need (designated initializers).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <lumora/browser/picture_list_interface.h>
#include "pictures/settings.h"
#include "support/setting_picture.h"

using lumora::BrowserModel;
using lumora::test::SettingPicture;
using lumora::test::SettingPictureSpec;

namespace {

// Dates print in the zone of the process; these tests fix it.
struct UtcZone {
    // The third argument makes setenv replace a TZ that is already set, and tzset makes the C
    // library read it again; without both, the expected dates and times would depend on the
    // machine.
    UtcZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

class ModelTest : public ::testing::Test {
  protected:
    // Adds a fake to the model's list; the test keeps a borrowed pointer.
    SettingPicture* Add(SettingPictureSpec spec) {
        // The new picture comes with one reference that belongs to this function, and GetList
        // hands out another on the list; both are given back below. The returned pointer is
        // therefore good only while the model's list still holds the picture.
        SettingPicture* p = lumora::test::NewSettingPicture(spec);
        IPictureList* list = model.GetList();
        EXPECT_EQ(list->Add(p), S_OK);
        list->Release();
        p->Release();  // the list holds it
        return p;
    }
    SettingPicture* AddRaw(const char* path, uint32_t wb) {
        SettingPictureSpec s;
        s.path = path;
        s.raw = true;
        s.whiteBalance = wb;
        return Add(s);
    }
    // Adds rows to the selection without clearing what was selected before. Each row is a separate
    // SetItemState call, so views would be told once per row.
    void Select(std::initializer_list<int> rows) {
        for (int r : rows) model.SetItemState(nullptr, r, kStateSelected, 1);
    }
    // If GetValue writes nothing, the 99 comes back and the comparison in the test fails, instead
    // of reading an unset variable. Use it only on pictures that have the setting; the tests here
    // call it for raw ones alone.
    static uint32_t ValueOf(SettingPicture* p) {
        uint32_t v = 99;
        ChoicesOf(p->setting())->GetValue(&v);
        return v;
    }

    // Members are built in the order they are declared, so the time zone is fixed before the model
    // exists. Keep zone first.
    UtcZone zone;
    BrowserModel model;
};

// Counts the item notifications that reach it. The answer given to the constructor is what
// OnItemChanged returns, and a view that answers false keeps the model from telling the views
// added after it.
class RecordingView final : public IBrowserView {
  public:
    explicit RecordingView(bool goOn = true) : goOn_(goOn) {}
    bool OnModelChanged(IBrowserModel*) override { return true; }
    bool OnItemChanged(IBrowserModel*) override {
        ++changes;
        return goOn_;
    }
    void Reset() override {}
    void Attach(IBrowserModel*) override {}
    void Detach() override {}
    bool IsItemVisible(int32_t) override { return false; }
    int changes = 0;

  private:
    bool goOn_;
};

TEST_F(ModelTest, ColumnsAndTexts) {
    // 2002-01-05 09:07:00 UTC
    Add({.path = "/shoot/Front.jpg", .date = 1010221620, .serial = "K123"});
    Add({.path = "/shoot/nodate.jpg"});
    EXPECT_EQ(model.ColumnCount(), 4);
    EXPECT_EQ(model.ItemCount(), 2);
    const char* titles[] = {"Name", "Date", "Time", "Serial number", "", ""};
    // The titles run past both ends of the columns: 4 is the first index too high, and 5 is turned
    // into -1. Both must give an empty text, not a failure.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(model.ColumnTitle(c == 5 ? -1 : c), titles[c]);

    struct Case {
        int row, column;
        const char* text;
    };
    constexpr Case cases[] = {
        {0, 0, "/shoot/Front.jpg"},
        {0, 1, "January 05, 2002"},
        {0, 2, "09:07"},
        {0, 3, "K123"},
        {0, 4, ""},
        {0, -1, ""},
        {1, 1, "January 01, 1970"},  // a date of 0 is formatted as any other
        {1, 2, "00:00"},
        {1, 3, ""},
        {2, 0, ""},
        {-1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(model.ItemText(c.row, c.column), c.text);
    }
    // Unlike column 0, which shows the whole path, the item name is the last path component only.
    EXPECT_EQ(model.ItemName(0), "Front.jpg");
    EXPECT_EQ(model.ItemName(5), "");
}

TEST_F(ModelTest, ItemStates) {
    SettingPicture* p = Add({});
    Add({});
    Select({1});
    EXPECT_EQ(model.ItemState(0, kStateSelected), 0);
    EXPECT_EQ(model.ItemState(1, kStateSelected), 1);
    EXPECT_EQ(model.ItemState(0, kStateThumbnailLoaded), 0);
    // The load is finished when ReloadItem returns, so the state and the load count can be checked
    // without waiting.
    model.ReloadItem(0);
    EXPECT_EQ(model.ItemState(0, kStateThumbnailLoaded), 1);
    EXPECT_EQ(p->thumbnailLoads(), 1);
    // An unknown state answers -1 even for a row that exists, while a known state of a missing row
    // answers 0, as the loop below checks.
    EXPECT_EQ(model.ItemState(0, -3), -1);
    EXPECT_EQ(model.ItemState(0, 0), -1);
    for (int gone : {-1, 2, 1000}) {
        EXPECT_EQ(model.ItemState(gone, kStateSelected), 0);
        EXPECT_EQ(model.ItemState(gone, kStateThumbnailLoaded), 0);
    }
}

TEST_F(ModelTest, DirtyRows) {
    Add({});
    EXPECT_FALSE(model.IsDirty(0));
    model.ReloadItem(0);
    EXPECT_TRUE(model.IsDirty(0));
    model.ClearDirty(0);
    EXPECT_FALSE(model.IsDirty(0));
    model.ReloadItem(7);  // no such row: nothing marked
    EXPECT_FALSE(model.IsDirty(7));
}

TEST_F(ModelTest, SelectionChangesNotifyViewsInOrder) {
    for (int i = 0; i < 3; ++i) Add({});
    RecordingView first, stopper(false), last;
    model.AddView(&first);
    // Were the view entered twice, its count would be double the notified value in the steps
    // below.
    model.AddView(&first);  // no duplicates
    model.AddView(&stopper);
    model.AddView(&last);

    struct Step {
        int index, which, value;
        bool result;
        int notified;  // calls that reach the first view
    };
    // The steps share one model, so their order matters. The selection goes from none to row 1,
    // then to all three rows with a single notification; the value 5 counts as selected and
    // changes nothing; then row 0 is cleared. That leaves row 0 unselected and row 1 selected for
    // the checks after the loop.
    constexpr Step steps[] = {
        {-1, kStateSelected, 0, true, 0},  // nothing selected: nothing changes
        {1, kStateSelected, 1, true, 1},  {-1, kStateSelected, 1, true, 2},  // rows 0 and 2 change
        {-1, kStateSelected, 5, true, 0},                                    // all selected already
        {0, kStateSelected, 0, true, 1},  {0, kStateThumbnailLoaded, 1, false, 0},
        {9, kStateSelected, 1, true, 1},   // no such row: the views hear of it all the same
        {-2, kStateSelected, 1, true, 0},  // neither a row nor every row
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.index << "," << s.which << "," << s.value);
        first.changes = stopper.changes = last.changes = 0;
        // The first view is passed as the source of the change and is still notified like the
        // others.
        EXPECT_EQ(model.SetItemState(&first, s.index, s.which, s.value), s.result);
        EXPECT_EQ(first.changes, s.notified);
        EXPECT_EQ(stopper.changes, s.notified);
        EXPECT_EQ(last.changes, 0);  // the view before it answered false
    }
    EXPECT_EQ(model.ItemState(0, kStateSelected), 0);
    EXPECT_EQ(model.ItemState(1, kStateSelected), 1);

    // With the stopping view gone, the same kind of change now gets through to the last one.
    model.RemoveView(&stopper);
    model.SetItemState(nullptr, 0, kStateSelected, 1);
    EXPECT_EQ(last.changes, 1);
}

TEST_F(ModelTest, ThumbnailThroughTheSink) {
    Add({});
    SettingPictureSpec bad;
    // The sink takes the three-channel thumbnail of row 0 but refuses one with four channels.
    bad.thumb.channels = 4;
    Add(bad);
    auto snap = model.GetThumbnail(0);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->width(), 96);
    EXPECT_EQ(snap->height(), 64);
    EXPECT_EQ(snap->channels(), 3);
    EXPECT_EQ(snap->row(5)[0], 5);  // the picture's pixels arrived
    // The sink's refusal fails the picture's GetThumbnail: no Snap.
    EXPECT_EQ(model.GetThumbnail(1), nullptr);
    EXPECT_EQ(model.GetThumbnail(2), nullptr);
    EXPECT_EQ(model.GetThumbnail(-1), nullptr);
}

TEST_F(ModelTest, CompareAndSort) {
    Add({.path = "/p/b.jpg", .date = 300, .serial = "x9"});
    Add({.path = "/p/A.jpg", .date = 100, .serial = "X9"});
    Add({.path = "/p/c.jpg", .date = 200, .serial = "a1"});
    struct Case {
        int i, j, column, sign;
    };
    // Text columns ignore case: "b.jpg" sorts after "A.jpg", and serials "x9" and "X9" are equal.
    // A missing row (9) or an unknown column (7) compares as equal.
    constexpr Case cases[] = {
        {0, 1, 0, 1}, {1, 0, 0, -1}, {0, 0, 0, 0}, {0, 1, 1, 1}, {1, 2, 2, -1},
        {0, 1, 3, 0}, {2, 0, 3, -1}, {0, 9, 0, 0}, {0, 1, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.j << "," << c.column);
        int r = model.CompareItems(c.i, c.j, c.column);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1: a result of 7 would
        // give 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // The second argument asks for ascending order, so false puts c.jpg first. Sorting by date
    // with true then gives 100, 200, 300, that is A, c, b.
    model.Sort(0, false);
    EXPECT_EQ(model.ItemName(0), "c.jpg");
    EXPECT_EQ(model.ItemName(2), "A.jpg");
    model.Sort(1, true);
    EXPECT_EQ(model.ItemName(0), "A.jpg");
    EXPECT_EQ(model.ItemName(2), "b.jpg");
    // Names compare in natural order, as the sort puts them.
    Add({.path = "/p/IMG_10.jpg"});
    // The number in the name decides, 2 before 10, although the character '1' comes before '2';
    // the different case of IMG and img plays no part.
    Add({.path = "/p/img_2.jpg"});
    EXPECT_LT(model.CompareItems(4, 3, 0), 0);
    EXPECT_GT(model.CompareItems(3, 4, 0), 0);
}

TEST_F(ModelTest, SettingGroupNames) {
    EXPECT_EQ(model.SettingGroupCount(), 1);
    EXPECT_EQ(model.SettingGroupName(0), "White Balance Settings");
    EXPECT_EQ(model.SettingGroupName(1), "");
    EXPECT_EQ(model.SettingChoiceCount(0), 7);
    EXPECT_EQ(model.SettingChoiceCount(1), 0);
    // The position in this list is the choice index that GetSettingState reports and ApplySetting
    // takes: Tungsten is 1 and Flash is 3.
    const char* names[] = {"Day light", "Tungsten", "Fluorescent", "Flash",
                           "Auto",      "None",     "Calculate"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(model.SettingChoiceName(0, i), names[i]);
    EXPECT_EQ(model.SettingChoiceName(0, 7), "");
    EXPECT_EQ(model.SettingChoiceName(1, 0), "");
}

TEST(BrowserModelSettings, StateOverMixedSelections) {
    using namespace lumora::white_balance;
    struct Case {
        const char* name;
        std::vector<int> selected;  // rows: 0 raw Tungsten, 1 raw Flash, 2 jpeg, 3 raw Tungsten
        bool result;
        int index;
    };
    // Selected pictures without the setting are passed over. The result is true when at least one
    // selected picture has it; the index is the choice they share, or -1 when they differ or there
    // is none.
    const Case cases[] = {
        {"Tungsten and Flash", {0, 1}, true, -1},
        {"only a JPEG", {2}, false, -1},
        {"nothing", {}, false, -1},
        {"two Tungsten", {0, 3}, true, 1},
        {"Flash and a JPEG", {1, 2}, true, 3},
        {"Tungsten, JPEG, Tungsten", {0, 2, 3}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UtcZone zone;
        BrowserModel model;
        IPictureList* list = model.GetList();
        for (SettingPictureSpec s :
             {SettingPictureSpec{.raw = true, .whiteBalance = kTungsten},
              SettingPictureSpec{.raw = true, .whiteBalance = kFlash}, SettingPictureSpec{},
              SettingPictureSpec{.raw = true, .whiteBalance = kTungsten}}) {
            SettingPicture* p = lumora::test::NewSettingPicture(s);
            list->Add(p);
            p->Release();
        }
        list->Release();
        for (int r : c.selected) model.SetItemState(nullptr, r, kStateSelected, 1);
        // Starting from 42 proves that the index is written even when the call returns false: the
        // cases without a raw picture expect -1.
        int32_t index = 42;
        EXPECT_EQ(model.GetSettingState(0, &index), c.result);
        EXPECT_EQ(index, c.index);
        EXPECT_FALSE(model.GetSettingState(1, &index));
    }
}

TEST_F(ModelTest, ApplyChoiceToTheSelectedRawPictures) {
    SettingPicture* a = AddRaw("/p/a.dcr", lumora::white_balance::kTungsten);
    SettingPicture* b = AddRaw("/p/b.dcr", lumora::white_balance::kTungsten);
    SettingPicture* jpeg = Add({});
    Select({1, 2});
    // Loads the thumbnail once and clears the mark, so that the second load and the dirty row seen
    // later can only come from ApplySetting.
    model.ReloadItem(1);
    model.ClearDirty(1);
    const int32_t flash = 3;
    EXPECT_TRUE(model.ApplySetting(kApplyChoice, &flash));
    EXPECT_EQ(ValueOf(a), lumora::white_balance::kTungsten);
    EXPECT_EQ(ValueOf(b), lumora::white_balance::kFlash);
    // Thumbnails are dropped and loaded again for every selected row.
    EXPECT_EQ(b->thumbnailLoads(), 2);
    // The JPEG has no white balance to change, yet it is selected, so this operation reloads its
    // thumbnail too.
    EXPECT_EQ(jpeg->thumbnailLoads(), 1);
    EXPECT_EQ(a->thumbnailLoads(), 0);
    EXPECT_TRUE(model.IsDirty(1));
    EXPECT_TRUE(model.IsDirty(2));
    EXPECT_FALSE(model.IsDirty(0));
    int32_t index = -5;
    EXPECT_TRUE(model.GetSettingState(0, &index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(model.ApplySetting(kApplyChoice, nullptr));
    EXPECT_FALSE(model.ApplySetting(2, &flash));
}

TEST_F(ModelTest, ApplySampleFitsThePictureIntoTheIcon) {
    // A tall picture (100 x 400) in a 96 x 80 icon at (10, 20): scale 0.2, the fitted image
    // is 20 x 80 at x 48 .. 68, the rest of the icon is letterbox margin.
    SettingPictureSpec tall{.path = "/p/tall.dcr",
                            .width = 100,
                            .height = 400,
                            .raw = true,
                            .whiteBalance = lumora::white_balance::kDayLight};
    struct Case {
        const char* name;
        int x, y;
        bool sampled;
        float fx, fy;
    };
    // The fractions are measured inside the fitted image: x 67 gives (67 - 48) / 20 = 0.95 and y
    // 99 gives (99 - 20) / 80 = 79/80. Left and top edges belong to the image, right and bottom do
    // not.
    constexpr Case cases[] = {
        {"left margin", 20, 60, false, 0, 0},
        {"right margin", 68, 60, false, 0, 0},  // right edge is outside
        {"just left of the image", 47, 60, false, 0, 0},
        {"above the icon", 58, 19, false, 0, 0},
        {"centre", 58, 60, true, 0.5f, 0.5f},
        {"top left corner", 48, 20, true, 0.0f, 0.0f},
        {"near the bottom right", 67, 99, true, 0.95f, 79.0f / 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sample that succeeds changes the settings of the pictures, so each case needs a new
        // model and new pictures.
        BrowserModel m;
        IPictureList* list = m.GetList();
        SettingPicture* p = lumora::test::NewSettingPicture(tall);
        SettingPictureSpec otherSpec{
            .path = "/p/other.dcr", .raw = true, .whiteBalance = lumora::white_balance::kFlash};
        SettingPicture* other = lumora::test::NewSettingPicture(otherSpec);
        // Selected too, but without the setting: its thumbnail stays as it is.
        SettingPicture* jpeg = lumora::test::NewSettingPicture({.path = "/p/plain.jpg"});
        list->Add(p);
        list->Add(other);
        list->Add(jpeg);
        list->Release();
        m.SetItemState(nullptr, -1, kStateSelected, 1);
        // After the point come the icon's left, top, right and bottom edges, then the row: 106 -
        // 10 = 96 wide, 100 - 20 = 80 high, row 0.
        SettingHit hit{c.x, c.y, 10, 20, 106, 100, 0};
        EXPECT_TRUE(m.ApplySetting(kApplySample, &hit));
        EXPECT_EQ(p->sampleCalls(), c.sampled ? 1 : 0);
        if (c.sampled) {
            EXPECT_NEAR(p->sampledX(), c.fx, 1e-4);
            EXPECT_NEAR(p->sampledY(), c.fy, 1e-4);
            // Only the picture under the point is sampled, but its result goes to every selected
            // picture that has the setting, so both end with the same three custom values.
            for (SettingPicture* q : {p, other}) {
                EXPECT_EQ(ValueOf(q), lumora::white_balance::kCalculate);
                float r = 0, g = 0, b = 0;
                q->setting()->GetCustom(&r, &g, &b);
                EXPECT_FLOAT_EQ(r, 1.5f);
                EXPECT_FLOAT_EQ(g, 1.0f);
                EXPECT_FLOAT_EQ(b, 2.0f);
                EXPECT_EQ(q->thumbnailLoads(), 1);
            }
            EXPECT_TRUE(m.IsDirty(1));
            EXPECT_EQ(jpeg->thumbnailLoads(), 0);
            EXPECT_FALSE(m.IsDirty(2));
        } else {
            // The margin changes nothing.
            EXPECT_EQ(ValueOf(p), lumora::white_balance::kDayLight);
            EXPECT_EQ(ValueOf(other), lumora::white_balance::kFlash);
            EXPECT_EQ(p->thumbnailLoads(), 0);
            EXPECT_FALSE(m.IsDirty(0));
        }
        // The test kept its own references here, so the counters could be read whatever the list
        // does; they are given back last.
        p->Release();
        other->Release();
        jpeg->Release();
    }
}

TEST_F(ModelTest, ApplySampleThatFailsChangesNothing) {
    SettingPictureSpec s{
        .raw = true, .whiteBalance = lumora::white_balance::kAuto, .sampleFails = true};
    SettingPicture* p = Add(s);
    Select({0});
    // The point is the centre of a 96 x 80 icon at the origin, so it falls on the image whatever
    // the picture's proportions, and the sample is really tried.
    SettingHit hit{48, 40, 0, 0, 96, 80, 0};
    EXPECT_TRUE(model.ApplySetting(kApplySample, &hit));
    EXPECT_EQ(p->sampleCalls(), 1);
    EXPECT_EQ(ValueOf(p), lumora::white_balance::kAuto);
    // Row 5 does not exist: the call still returns true, but no picture is sampled and the count
    // stays at 1.
    SettingHit gone{48, 40, 0, 0, 96, 80, 5};
    EXPECT_TRUE(model.ApplySetting(kApplySample, &gone));
    EXPECT_EQ(p->sampleCalls(), 1);
}

}  // namespace
