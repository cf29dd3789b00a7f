/*
 * Drives a picture list through its interface, first with fake pictures added by hand, for index
 * and pointer checks, removal, reference counts and sorting, then with Build over a temporary
 * folder of small JPEGs. The helpers fill a list and read it back as plain vectors, so a test
 * compares whole lists at once. The Build tests rely on what the list carries from one call to the
 * next: a counting Build supplies the total that a later loading Build reports in its progress
 * messages, and GetAdded and GetMissing speak of the latest Build.
 */
#include "browser/picture_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "brx/path.h"
#include "brx/symtab.h"
#include "pictures/picture_formats.h"
#include "platform/event.h"
#include "platform/window.h"
#include "support/camera_jpeg.h"
#include "support/fake_picture.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

using test::FakePictureData;

// Owns the reference NewPictureList returns. Releasing it in the destructor covers a failed ASSERT
// too, which returns from the test early.
struct ListRef {
    IPictureList* list = NewPictureList();
    ~ListRef() { list->Release(); }
    IPictureList* operator->() const { return list; }
};

// A failed ASSERT in here leaves this helper alone; the calling test goes on with the item
// missing.
void AddFake(IPictureList* list, std::string name, uint32_t date = 0, std::string serial = "",
             std::string model = "", std::string path = "") {
    FakePictureData d;
    d.name = std::move(name);
    d.date = date;
    d.serial = std::move(serial);
    d.model = std::move(model);
    d.path = std::move(path);
    IPicture* p = test::NewFakePicture(d);
    ASSERT_EQ(list->Add(p), S_OK);
    // The list took a reference of its own in Add. Giving up the one from creation leaves the list
    // as the sole owner.
    p->Release();
}

std::vector<std::string> Names(IPictureList* list) {
    int32_t n = 0;
    list->GetCount(&n);
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        // A fresh string for each row, so that a failed GetName cannot repeat the text of the row
        // before.
        brx::cstring s;
        list->GetName(i, StringSink(s));
        names.push_back(s.str());
    }
    return names;
}

// Copies into a vector, which EXPECT_EQ can compare with a literal and print on failure.
std::vector<int32_t> Items(const IntArray& a) {
    return {a.begin(), a.end()};
}

TEST(PictureList, ItemAccessChecksIndexAndPointers) {
    ListRef list;
    AddFake(list.list, "a.jpg", 5, "77", "DCS", "/x/a.jpg");
    // Item 1 is a valid index whose picture offers no IPictureFile, a case the list must tell
    // apart from a bad index.
    IPicture* bare = test::NewPictureWithoutFile();
    list->Add(bare);
    bare->Release();
    EXPECT_EQ(list->Add(nullptr), E_POINTER);

    int32_t count = 0;
    ASSERT_EQ(list->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list->GetCount(nullptr), E_POINTER);

    // With two items the valid indices are 0 and 1, so these are the nearest wrong ones on either
    // side.
    for (int32_t bad : {-1, 2}) {
        SCOPED_TRACE(bad);
        // A non-null start value, never dereferenced, proves that GetItem clears the pointer when
        // it fails.
        IPicture* p = reinterpret_cast<IPicture*>(0x1);
        EXPECT_EQ(list->GetItem(bad, &p), E_INVALIDARG);
        EXPECT_EQ(p, nullptr);
        brx::cstring s;
        EXPECT_EQ(list->GetName(bad, StringSink(s)), E_FAIL);
        EXPECT_EQ(list->IsSelected(bad), E_FAIL);
        uint32_t date;
        EXPECT_EQ(list->GetDate(bad, &date), E_FAIL);
    }
    EXPECT_EQ(list->GetItem(0, nullptr), E_POINTER);
    EXPECT_EQ(list->GetName(0, nullptr), E_POINTER);
    EXPECT_EQ(list->GetDate(0, nullptr), E_POINTER);

    brx::cstring s;
    ASSERT_EQ(list->GetPath(0, StringSink(s)), S_OK);
    EXPECT_EQ(s, "/x/a.jpg");
    ASSERT_EQ(list->GetSerialNumber(0, StringSink(s)), S_OK);
    EXPECT_EQ(s, "77");
    ASSERT_EQ(list->GetModel(0, StringSink(s)), S_OK);
    EXPECT_EQ(s, "DCS");
    uint32_t date = 0;
    ASSERT_EQ(list->GetDate(0, &date), S_OK);
    EXPECT_EQ(date, 5u);
    // The index is good but there is no file to ask, hence E_UNEXPECTED where an index out of
    // range gives E_FAIL.
    EXPECT_EQ(list->GetName(1, StringSink(s)), E_UNEXPECTED) << "no IPictureFile";
    EXPECT_EQ(list->SetSelected(1, true), E_UNEXPECTED);

    // The flags are answered in the HRESULT: S_OK for set, S_FALSE for clear. Both are success
    // codes, so SUCCEEDED() cannot tell them apart.
    EXPECT_EQ(list->IsSelected(0), S_FALSE);
    EXPECT_EQ(list->SetSelected(0, true), S_OK);
    EXPECT_EQ(list->IsSelected(0), S_OK);
    EXPECT_EQ(list->IsMarked(0), S_FALSE) << "the mark is a flag of its own";
    EXPECT_EQ(list->SetMarked(0, true), S_OK);
    // The setter answers with the state it leaves, here clear, and the mark set just before stays.
    EXPECT_EQ(list->SetSelected(0, false), S_FALSE);
    EXPECT_EQ(list->IsMarked(0), S_OK);

    IPicture* item = nullptr;
    ASSERT_EQ(list->GetItem(0, &item), S_OK);
    ASSERT_NE(item, nullptr);
    // Release returns the references left: GetItem added one for the caller, and after giving it
    // back the list's one remains.
    EXPECT_EQ(item->Release(), 1u) << "the list keeps its own reference";

    ASSERT_EQ(list->Clear(), S_OK);
    list->GetCount(&count);
    EXPECT_EQ(count, 0);
}

TEST(PictureList, RemoveItems) {
    // Indices mean positions before the call, in any order. In {3, 0} removing 0 first must not
    // shift 3 onto "4". A repeated index counts once: in {4, 4, 1, 1} a second removal at 1 would
    // also take "2". Indices outside the list, such as -3 and 9, are passed over.
    const struct {
        std::vector<int32_t> remove;
        std::vector<std::string> left;
    } kCases[] = {
        {{3, 0}, {"1", "2", "4"}},       {{}, {"0", "1", "2", "3", "4"}},
        {{4, 4, 1, 1}, {"0", "2", "3"}}, {{-3, 2, 9}, {"0", "1", "3", "4"}},
        {{0, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : kCases) {
        ListRef list;
        for (const char* n : {"0", "1", "2", "3", "4"}) AddFake(list.list, n);
        IntArray indices;
        std::string trace;
        for (int32_t i : c.remove) {
            indices.Append(i);
            trace += std::to_string(i) + " ";
        }
        SCOPED_TRACE(trace);
        ASSERT_EQ(list->RemoveItems(&indices), S_OK);
        EXPECT_EQ(Names(list.list), c.left);
    }
    ListRef list;
    EXPECT_EQ(list->RemoveItems(nullptr), E_POINTER);
}

TEST(PictureList, RemovedItemsAreReleased) {
    ListRef list;
    FakePictureData d;
    d.name = "kept-alive";
    IPicture* p = test::NewFakePicture(d);
    // The test keeps its reference here, unlike AddFake, so that the picture outlives the removal
    // and its count can be read.
    list->Add(p);
    IntArray zero;
    zero.Append(0);
    list->RemoveItems(&zero);
    EXPECT_EQ(p->Release(), 0u) << "only the test's reference was left";
}

TEST(PictureList, Sorts) {
    ListRef list;
    // The three keys give three different orders. The serials also mix case: ignoring it gives
    // a15, A20, b10, while byte order would put A20 first.
    AddFake(list.list, "A.jpg", 300, "b10");
    AddFake(list.list, "c.jpg", 100, "A20");
    AddFake(list.list, "b.jpg", 200, "a15");
    enum Key { Name, Date, Serial };
    const struct {
        Key key;
        bool ascending;
        std::vector<std::string> order;
    } kCases[] = {
        {Name, true, {"A.jpg", "b.jpg", "c.jpg"}},   {Name, false, {"c.jpg", "b.jpg", "A.jpg"}},
        {Date, true, {"c.jpg", "b.jpg", "A.jpg"}},   {Date, false, {"A.jpg", "b.jpg", "c.jpg"}},
        {Serial, true, {"b.jpg", "c.jpg", "A.jpg"}}, {Serial, false, {"A.jpg", "c.jpg", "b.jpg"}},
    };
    // One list serves all cases, so each sort starts from the order the previous one left.
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << " ascending " << c.ascending);
        HRESULT hr = c.key == Name   ? list->SortByName(c.ascending)
                     : c.key == Date ? list->SortByDate(c.ascending)
                                     : list->SortBySerialNumber(c.ascending);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(Names(list.list), c.order);
    }
}

TEST(PictureList, SortWithPicturesWithoutFileViewKeepsEveryItem) {
    ListRef list;
    // Of the 40 items, the 14 at i = 0, 3, ... 39 have no file view and the other 26 have names. A
    // comparison must cope with either side lacking a name or date. Just the count is checked, so
    // where the bare items end up is left open.
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            IPicture* bare = test::NewPictureWithoutFile();
            list->Add(bare);
            bare->Release();
        } else {
            AddFake(list.list, "n" + std::to_string(40 - i));
        }
    }
    ASSERT_EQ(list->SortByName(true), S_OK);
    ASSERT_EQ(list->SortByDate(false), S_OK);
    int32_t count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 40);
}

TEST(PictureList, DescendingNameSortIgnoresCase) {
    ListRef list;
    AddFake(list.list, "A.jpg");
    AddFake(list.list, "b.jpg");
    list->SortByName(false);
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"b.jpg", "A.jpg"}));
}

// A folder of pictures for Build.
class BuildTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
            test::WriteFile(dir_ / n, test::PlainJpeg(16, 12));
        std::filesystem::create_directory(dir_ / "sub.jpg");  // folders are skipped
    }
    // Build takes folder and wildcard as one path. The default pattern also matches the folder
    // "sub.jpg", which Build has to pass over.
    std::string Pattern(const std::string& name = "*.jpg") const {
        return (dir_.path() / name).string();
    }
    // Full paths tell apart what Names cannot: files of one name in different folders, or one file
    // listed twice.
    std::vector<std::string> Paths(IPictureList* list) {
        int32_t n = 0;
        list->GetCount(&n);
        std::vector<std::string> paths;
        for (int32_t i = 0; i < n; ++i) {
            brx::cstring s;
            list->GetPath(i, StringSink(s));
            paths.push_back(s.str());
        }
        return paths;
    }
    test::TempDir dir_;
};

TEST_F(BuildTest, CountsThenLoadsWithProgress) {
    ListRef list;
    MessageWindow window;
    list->SetProgressTarget(window.handle(), 0x8001);
    // With the third argument false, Build counts the matching files and leaves the list empty.
    // The count is remembered as the total for the next Build.
    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, false, nullptr, false), S_OK);
    int32_t count = -1;
    list->GetCount(&count);
    EXPECT_EQ(count, 0) << "counting opens nothing";
    EXPECT_TRUE(window.Take().empty());

    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, true, nullptr, false), S_OK);
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    std::vector<WindowMessage> progress = window.Take();
    ASSERT_EQ(progress.size(), 3u);
    // One message per file: wparam runs 1, 2, 3 and lparam holds the total from the counting call.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(progress[i].message, 0x8001u);
        EXPECT_EQ(progress[i].wparam, i + 1);
        EXPECT_EQ(progress[i].lparam, 3);
    }
    IntArray added;
    ASSERT_EQ(list->GetAdded(&added), S_OK);
    EXPECT_EQ(Items(added), (std::vector<int32_t>{0, 1, 2}));
    IntArray missing;
    list->GetMissing(&missing);
    EXPECT_TRUE(missing.Empty());
    EXPECT_EQ(list->GetAdded(nullptr), E_POINTER);
}

// A target alone is not enough: with no counting Build before it there is no total to report, so
// three files load in silence.
TEST_F(BuildTest, NoProgressWithoutACount) {
    ListRef list;
    MessageWindow window;
    list->SetProgressTarget(window.handle(), 1);
    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, true, nullptr, false), S_OK);
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(BuildTest, MergeFindsListedFilesAndReportsDeletedOnes) {
    ListRef list;
    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, true, nullptr, false), S_OK);
    std::filesystem::remove(dir_ / "b.jpg");
    test::WriteFile(dir_ / "d.jpg", test::PlainJpeg(8, 8));
    // The last argument false asks for a merge. Files already listed keep their items, d.jpg is
    // appended at index 3, and b.jpg, no longer found, is reported as missing at its old index 1.
    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, true, nullptr, false), S_OK);
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}))
        << "the deleted file's item stays";
    IntArray added, missing;
    list->GetAdded(&added);
    list->GetMissing(&missing);
    EXPECT_EQ(Items(added), (std::vector<int32_t>{3}));
    EXPECT_EQ(Items(missing), (std::vector<int32_t>{1}));
}

TEST_F(BuildTest, NoMergeAddsEveryFileAgain) {
    ListRef list;
    ASSERT_EQ(list->Build(Pattern("a.jpg").c_str(), nullptr, true, nullptr, false), S_OK);
    // The last argument true turns matching off: the file gets a second item at index 1, and item
    // 0 is reported missing although its file still exists.
    ASSERT_EQ(list->Build(Pattern("a.jpg").c_str(), nullptr, true, nullptr, true), S_OK);
    std::vector<std::string> paths = Paths(list.list);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], paths[1]);
    IntArray added, missing;
    list->GetAdded(&added);
    list->GetMissing(&missing);
    EXPECT_EQ(Items(added), (std::vector<int32_t>{1}));
    EXPECT_EQ(Items(missing), (std::vector<int32_t>{0})) << "every item listed before";
}

TEST_F(BuildTest, StopEventEndsTheBuildAndKeepsWhatWasAdded) {
    ListRef list;
    Event stop;
    // Set before the start, the event ends the build before any file is opened.
    stop.Set();
    EXPECT_EQ(list->Build(Pattern().c_str(), nullptr, true, &stop, false), E_FAIL);
    int32_t count = -1;
    list->GetCount(&count);
    EXPECT_EQ(count, 0);

    // Signalled from the progress message of the second file: that file is still opened,
    // the third is not.
    stop.Reset();
    // The count has to come first: without it the loading Build would send no progress message,
    // and the handler below would never set the event.
    list->Build(Pattern().c_str(), nullptr, false, nullptr, false);
    MessageWindow window([&](const WindowMessage& m) {
        if (m.wparam == 2)
            stop.Set();
    });
    list->SetProgressTarget(window.handle(), 7);
    EXPECT_EQ(list->Build(Pattern().c_str(), nullptr, true, &stop, false), E_FAIL);
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(BuildTest, GivenFormatIsUsedAndUnopenableFilesAreSkipped) {
    test::WriteFile(dir_ / "e.jpg", "not a camera file");
    test::WriteFile(dir_ / "f.jpg", test::CameraJpeg{}.Bytes());
    ListRef list;
    // A given format takes the place of the choice by extension. It refuses the plain JPEGs a, b
    // and c as well as the text in e.jpg, yet Build still returns S_OK with the one file that
    // opened.
    IPictureFormat* camera = NewCameraJpegFormat();
    ASSERT_EQ(list->Build(Pattern().c_str(), camera, true, nullptr, false), S_OK);
    camera->Release();
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"f.jpg"}));
    brx::cstring model;
    list->GetModel(0, StringSink(model));
    EXPECT_EQ(model, "DCS620x");
}

TEST_F(BuildTest, WalksTheRedirectedFoldersAfterThePatternsFolder) {
    std::filesystem::create_directory(dir_ / "other");
    test::WriteFile(dir_ / "other" / "z.jpg", test::PlainJpeg(8, 8));
    test::WriteFile(dir_ / "other" / "y.png", "skipped by the pattern");
    brx::SymTab table;
    // A relative entry is taken from the folder holding redirect.bws, so this names the "other"
    // folder just made.
    table.setstr("#0", "other");
    {
        // The inner block closes the stream, so the file is fully written before Build reads it.
        std::ofstream out(dir_ / "redirect.bws", std::ios::binary);
        ASSERT_TRUE(brx::SaveSymTab(table, out));
    }
    ListRef list;
    ASSERT_EQ(list->Build(Pattern().c_str(), nullptr, true, nullptr, false), S_OK);
    std::vector<std::string> names = Names(list.list);
    // The pattern's own folder comes first here, while the background scan lists redirected
    // folders before it. The pattern applies in the other folder too, which drops y.png.
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "z.jpg"}));
    std::vector<std::string> paths = Paths(list.list);
    EXPECT_EQ(paths.back(), brx::GetFullPath((dir_ / "other" / "z.jpg").string()).str());
}

TEST_F(BuildTest, TifFilesOpenAsGenericPicturesWithoutTheRawFormat) {
    // No run-time libraries to be found: the DCS315 format cannot be set up.
    test::TempDir none;
    ::setenv("LUMORA_LIBRARY_PATH", none.str().c_str(), 1);
    // Not a real TIFF, yet it is listed: the generic picture opens without its contents being
    // checked.
    test::WriteFile(dir_ / "r.tif", "raw bytes");
    ListRef list;
    // The result is kept and checked after the variable is unset, because a failing ASSERT returns
    // at once and would leave the setting to later tests.
    HRESULT hr = list->Build(Pattern("*.tif").c_str(), nullptr, true, nullptr, false);
    ::unsetenv("LUMORA_LIBRARY_PATH");
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Names(list.list), (std::vector<std::string>{"r.tif"}));
}

}  // namespace
}  // namespace lumora
