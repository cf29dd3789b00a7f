// The directory picker's modal "Browse for images" dialog and its panel, driven by a
// scripted user over real folders of pictures.
#include "browser/ui/directory_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <lumora/frame/string_sink.h>
#include "browser/ui/browse_dialogs.h"
#include "browser/ui/folder_tree.h"
#include "browser/ui/slist_ctrl.h"
#include "brx/path.h"
#include "frame/resource_scope.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"
#include "platform/profile.h"
#include "support/image_files.h"
#include "support/setting_picture.h"
#include "support/temp_registry.h"
#include "ui/ui_fixtures.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

using test::UserScript;
using test::WaitUntil;

// Queues steps in user_.steps and then calls the picker, whose modal dialog runs a step while the
// call is still in progress. The step acts, checks the open dialog and closes it; the result code,
// the returned list and the stored profile values are checked after the call. Steps are used up in
// order, so a dialog that opens a message box needs a second step queued behind its own. The panel
// tests need no script: they pass the picker a small Host object and work on the panel directly. A
// picture list that is handed out belongs to the test, which must release it.
CBrowseModal& Browse(QDialog& d) {
    return dynamic_cast<CBrowseModal&>(d);
}

class BrowseTest : public ::testing::Test {
  protected:
    // The application object comes first because Qt widgets cannot be built without one. The five
    // pictures exist before any dialog is opened, so a listing of dir_ ends at five rows unless a
    // test adds files.
    void SetUp() override {
        test::App();
        paths_ = test::WritePictures(dir_.path(), 5);
        picker_ = MakeObject<DirectoryPicker>();
    }
    // Gives back the reference from MakeObject. gtest runs this after a failed ASSERT in the test
    // body too, so the picker is not leaked then.
    void TearDown() override { picker_->Release(); }

    // Waits until the dialog lists every picture of the folder.
    static void WaitForRows(QDialog& d, int n) {
        // Rows arrive after the dialog has opened, so the count is polled. A failed ASSERT here
        // leaves only this helper: the step that called it goes on, and so still reaches the line
        // that closes the dialog.
        SListCtrl* list = Browse(d).list();
        ASSERT_TRUE(WaitUntil([&] { return list->ItemCount() == n; })) << list->ItemCount();
    }
    // Reduces the list to bare file names in list order, so that expectations do not depend on the
    // temporary folder's path. The caller keeps its reference to the list.
    static std::vector<std::string> Paths(IPictureList* list) {
        std::vector<std::string> out;
        int32_t n = 0;
        list->GetCount(&n);
        for (int32_t i = 0; i < n; ++i) {
            brx::cstring path;
            list->GetPath(i, StringSink(path));
            out.push_back(brx::GetFileNameExt(path).str());
        }
        return out;
    }

    // Declared first, so it is built before the other members and destroyed after them; the
    // profile values that the tests store and read back need it for the whole run.
    test::TempRegistry registry_;
    test::TempDir dir_;
    // Filled in SetUp by WritePictures; index 3 is pic3.jpg, counting from zero.
    std::vector<std::filesystem::path> paths_;
    DirectoryPicker* picker_ = nullptr;
    UserScript user_;
};

TEST_F(BrowseTest, CtrlAThenOkReturnsEveryPicture) {
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Pick the shots");
        WaitForRows(d, 5);
        // The key goes to the list widget itself; the next test sends the same key to the tree,
        // where the dialog has to pass it on.
        QTest::keyClick(Browse(d).list(), Qt::Key_A, Qt::ControlModifier);
        // Controls are addressed by number: 1 is OK and 2 is Cancel.
        test::Click(d, 1);
    });
    IPictureList* list = nullptr;
    ASSERT_EQ(picker_->Browse(&list, dir_.str().c_str(), "Pick the shots"), S_OK)
        << user_.Transcript();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Paths(list).size(), 5u);
    // Browse hands out a reference of the test's own, which has to be given back here.
    list->Release();
}

TEST_F(BrowseTest, CtrlAInTheTreeSelectsAllThroughTheDialog) {
    user_.steps.push_back([&](QDialog& d) {
        WaitForRows(d, 5);
        QTest::keyClick(Browse(d).tree(), Qt::Key_A, Qt::ControlModifier);
        // Row 4 is the last of the five. OK must not be clicked before the selection has arrived,
        // or the dialog would find nothing selected.
        ASSERT_TRUE(WaitUntil([&] { return Browse(d).model().ItemState(4, kStateSelected) == 1; }));
        test::Click(d, 1);
    });
    IPictureList* list = nullptr;
    ASSERT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), S_OK);
    EXPECT_EQ(Paths(list).size(), 5u);
    list->Release();
}

TEST_F(BrowseTest, NullFolderOpensOnTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is remembered here and put back
    // below. The checks in between are EXPECTs, which let the run reach that line after a failure.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Browse for images");
        EXPECT_EQ(Browse(d).model().Directory(), dir_.str());
        EXPECT_EQ(Browse(d).tree()->GetSelectedPath(), dir_.str());
        WaitForRows(d, 5);
        d.reject();
    });
    // A non-null marker that is never dereferenced. Starting from null would not tell a pointer
    // left alone from one overwritten with null.
    IPictureList* list = reinterpret_cast<IPictureList*>(this);
    EXPECT_EQ(picker_->Browse(&list, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(list, reinterpret_cast<IPictureList*>(this));  // Cancel leaves it unwritten
    // Has to happen before dir_ is destroyed with the fixture, or the process would be left
    // standing in a deleted folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(user_.seen.size(), 1u);
}

TEST_F(BrowseTest, AFolderInsideAHiddenFolderIsShownThoughTheTreeCannotReachIt) {
    const std::filesystem::path hidden = dir_ / ".cache" / "shots";
    // Makes both levels, .cache and shots. The model lists shots, while the tree's selection stops
    // at dir_, the parent of the hidden level.
    std::filesystem::create_directories(hidden);
    test::WritePictures(hidden, 2);
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(Browse(d).model().Directory(), hidden.string());
        EXPECT_EQ(Browse(d).tree()->GetSelectedPath(), dir_.str());  // the last level it reached
        WaitForRows(d, 2);
        d.reject();
    });
    IPictureList* list = nullptr;
    // The folder is passed with a slash at its end, yet the step expects Directory() without one,
    // so this also covers the trimming of the path.
    EXPECT_EQ(picker_->Browse(&list, (hidden.string() + "/").c_str(), nullptr), E_FAIL);
    EXPECT_EQ(user_.seen.size(), 1u);
}

TEST_F(BrowseTest, PreselectedPictureIsReturnedByOk) {
    const brx::cstring wanted(paths_[3].string());
    brx::cstring upper = wanted;
    // Upper-cases the whole path, folders included, so an exact comparison could not match it. The
    // cast is needed because toupper is undefined for negative char values.
    for (char& c : upper.str()) c = char(std::toupper(static_cast<unsigned char>(c)));
    user_.steps.push_back([&](QDialog& d) {
        WaitForRows(d, 5);
        // Adds up the selected state of the five rows, each counting 1 when selected. The sum must
        // be exactly 1: 0 means the preselection has not been applied yet, and more would mean
        // that other rows were taken too.
        ASSERT_TRUE(WaitUntil([&] {
            int selected = 0;
            for (int i = 0; i < 5; ++i) selected += Browse(d).model().ItemState(i, kStateSelected);
            return selected == 1;
        }));
        test::Click(d, 1);
    });
    IPictureList* list = nullptr;
    // The paths compare ignoring case.
    ASSERT_EQ(picker_->BrowseWithPreselection(&list, dir_.str().c_str(), nullptr, &upper, 1), S_OK);
    // The name comes back in lower case, as it is on disk, and not in the spelling that was passed
    // in as the preselection.
    EXPECT_EQ(Paths(list), std::vector<std::string>{"pic3.jpg"});
    list->Release();
}

TEST_F(BrowseTest, OkWithNothingSelectedSaysSoAndStaysOpen) {
    bool stillOpen = false;
    user_.steps.push_back([&](QDialog& d) {
        WaitForRows(d, 5);
        // Click returns only after the second queued step has answered the message box, so the
        // next line sees the dialog as the refusal left it.
        test::Click(d, 1);  // the message box runs inside this click
        // Recorded before Cancel is clicked, since afterwards the dialog is closed whatever OK
        // did.
        stillOpen = d.isVisible() && d.result() != QDialog::Accepted;
        test::Click(d, 2);
    });
    user_.steps.push_back(test::Answer(QMessageBox::Ok, "There is no selection"));
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(stillOpen);
    // Two windows were seen: the dialog and its message box. A count of one would mean that OK
    // said nothing.
    EXPECT_EQ(user_.seen.size(), 2u) << user_.Transcript();
}

TEST_F(BrowseTest, StoredViewTypeOutsideTheRangeOpensInReportViewAndSizesAreKept) {
    // Plants a value that names no view before the dialog reads it; the dialog must fall back to
    // the report view.
    WriteProfileInt("CBrowseModal", "view_type", 7);
    QSize initial, minimum, closed;
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(Browse(d).list()->GetViewType(), kReportView);
        initial = d.size();
        minimum = d.minimumSize();
        // Qt bounds a resize by the widget's minimum size. As the minimum equals the opening size,
        // asking for 200 x 150 leaves the dialog as it was.
        d.resize(200, 150);  // smaller than at the start: refused
        EXPECT_EQ(d.size(), minimum);
        d.resize(initial.width() + 120, initial.height() + 80);
        // Lets pending layout events run, so that the geometry read next belongs to the new size.
        QCoreApplication::processEvents();
        // The buttons follow the right and bottom edges; the list takes the growth.
        EXPECT_EQ(test::ControlOf(d, 1)->geometry().right(), d.width() - 9);
        // The list starts 420 wide and takes the whole 120 of added width, giving 540, while the
        // tree stays at 230. QRect::right() is left + width - 1, so the width() - 9 above means a
        // margin of 8 pixels.
        EXPECT_EQ(Browse(d).list()->width(), 420 + 120);
        EXPECT_EQ(Browse(d).tree()->width(), 230);
        test::Click(d, 1077);  // icons
        // Taken after the switch to icons and just before closing, as this is the size expected in
        // the profile.
        closed = d.size();
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
    EXPECT_EQ(minimum, initial);
    // The dialog was cancelled, so view and size are stored whichever way it is closed. The
    // fallback of 0 for the sizes below cannot equal a real width or height, so a missing entry
    // fails.
    EXPECT_EQ(GetProfileInt("CBrowseModal", "view_type", -1), kIconView);
    EXPECT_EQ(GetProfileInt("CBrowseModal", "size_width", 0), closed.width());
    EXPECT_EQ(GetProfileInt("CBrowseModal", "size_height", 0), closed.height());
    // The next dialog opens at that size and view.
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(d.size(), closed);
        EXPECT_EQ(Browse(d).list()->GetViewType(), kIconView);
        EXPECT_EQ(Browse(d).list()->width(), 420 + 120);
        d.reject();
    });
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
}

TEST_F(BrowseTest, DialogsTakeTheLibrarysResourcesAndGiveTheHostsBack) {
    // Only the addresses of the two markers matter: they serve as handles that are sure to differ,
    // though both hold 0.
    static const int hostMarker = 0;
    static const int libraryMarker = 0;
    const ModuleHandle savedLibrary = ResourceModuleHandle();
    SetResourceModuleHandle(&libraryMarker);
    SetCurrentResourceHandle(&hostMarker);
    ModuleHandle during = nullptr;
    user_.steps.push_back([&](QDialog& d) {
        // Read while the dialog is open, because by the time Browse returns the host's handle is
        // back and the switch can no longer be seen.
        during = CurrentResourceHandle();
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
    EXPECT_EQ(during, &libraryMarker);
    EXPECT_EQ(CurrentResourceHandle(), &hostMarker);
    // Both handles outlive the test, so they are reset here; otherwise later tests would keep
    // pointers to this test's markers.
    SetCurrentResourceHandle(nullptr);
    SetResourceModuleHandle(savedLibrary);
}

TEST(BrowseWithoutAUser, NoDisplayAndNoScriptedUserAnswersCancelAtOnce) {
    // Uses no fixture and so has no UserScript. With neither a display nor a script nobody could
    // close a modal dialog, and the call has to return by itself.
    test::App();
    ASSERT_FALSE(ui::HasDisplay());  // the suites run on the offscreen platform
    DirectoryPicker* picker = MakeObject<DirectoryPicker>();
    IPictureList* list = nullptr;
    EXPECT_EQ(picker->Browse(&list, "/", nullptr), E_FAIL);
    EXPECT_EQ(list, nullptr);
    // A null out pointer is told apart from a cancel: E_POINTER instead of E_FAIL.
    EXPECT_EQ(picker->Browse(nullptr, "/", nullptr), E_POINTER);
    picker->Release();
}

// A host window that records what the panel registers with it.
class Host final : public IPanelHost, public IPanelSite {
  public:
    QWidget window;
    std::vector<std::vector<int32_t>> added;
    std::vector<WindowHandle> removed;
    // Counts the references the picker holds: 1 while a panel exists and 0 after DestroyPanel.
    // Reaching 0 deletes nothing, since the tests keep the Host on the stack.
    int refs = 0;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT AddChildWindow(WindowHandle w, const int32_t* placement) override {
        // Copies the four numbers, so the record does not depend on how long the caller's array
        // lives.
        added.push_back({placement[0], placement[1], placement[2], placement[3]});
        child = w;
        return S_OK;
    }
    HRESULT RemoveChildWindow(WindowHandle w) override {
        removed.push_back(w);
        return S_OK;
    }
    WindowHandle GetWindow() override { return ui::HandleOf(&window); }
    // Returns the same object without AddRef, so refs shows only what the picker itself has taken.
    IPanelHost* GetPanelHost() override { return this; }
    // The handle last registered. It is not cleared on removal; removed tells whether the panel
    // was taken out.
    WindowHandle child = nullptr;
};

TEST_F(BrowseTest, PanelLivesInTheHostWindowUntilDestroyed) {
    Host host;
    host.window.resize(500, 400);
    host.window.show();
    EXPECT_EQ(picker_->IsPanelClosed(), 1);
    ASSERT_EQ(picker_->CreatePanel(dir_.str().c_str(), &host), S_OK);
    EXPECT_EQ(picker_->IsPanelClosed(), 0);
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_EQ(host.added[0], (std::vector<int32_t>{0, 2, 3, 3}));
    EXPECT_EQ(host.refs, 1);
    CBrowsePanel* panel = picker_->panel();
    ASSERT_NE(panel, nullptr);
    // The registered handle must lead back to the very widget that panel() returns, and that
    // widget must be a child of the host's window.
    EXPECT_EQ(ui::WidgetOf(host.child), panel);
    EXPECT_EQ(panel->parentWidget(), &host.window);
    EXPECT_EQ(panel->list()->GetViewType(), kIconView);
    EXPECT_TRUE(WaitUntil([&] { return panel->list()->ItemCount() == 5; }));
    // The list follows the panel's size.
    panel->resize(640, 480);
    EXPECT_EQ(panel->list()->size(), QSize(640, 480));

    EXPECT_EQ(picker_->DestroyPanel(), S_OK);
    EXPECT_EQ(host.removed.size(), 1u);
    // Destroying the panel gives back the one reference taken by CreatePanel and takes the child
    // window out exactly once.
    EXPECT_EQ(host.refs, 0);
    EXPECT_EQ(picker_->IsPanelClosed(), 1);
    EXPECT_EQ(picker_->panel(), nullptr);

    // A host whose window is not a widget of this process gets no panel.
    struct NoWindow final : public IPanelHost, public IPanelSite {
        // Constant answers are enough, because the object lives on the stack and nobody reads its
        // count.
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 0; }
        HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
        HRESULT AddChildWindow(WindowHandle, const int32_t*) override { return S_OK; }
        HRESULT RemoveChildWindow(WindowHandle) override { return S_OK; }
        WindowHandle GetWindow() override { return reinterpret_cast<WindowHandle>(0x1230); }
        IPanelHost* GetPanelHost() override { return this; }
    } stranger;
    EXPECT_EQ(picker_->CreatePanel(dir_.str().c_str(), &stranger), E_FAIL);
    // A failed CreatePanel must leave the picker as if it had not been called, with no half-open
    // panel.
    EXPECT_EQ(picker_->IsPanelClosed(), 1);
}

// What a host calibrates from: the pictures the user clicked in the panel, as a list of their
// own, while the panel keeps showing the whole folder.
TEST_F(BrowseTest, PanelSelectionIsHandedOutAsAListOfItsOwn) {
    Host host;
    host.window.resize(600, 400);
    host.window.show();
    IPictureList* none = nullptr;
    EXPECT_EQ(picker_->GetPanelSelection(&none), E_FAIL) << "no panel yet";
    // No panel exists here either, so this shows that the null pointer is checked before the panel
    // is.
    EXPECT_EQ(picker_->GetPanelSelection(nullptr), E_POINTER);
    ASSERT_EQ(picker_->CreatePanel(dir_.str().c_str(), &host), S_OK);
    SListCtrl* list = picker_->panel()->list();
    ASSERT_TRUE(WaitUntil([&] { return list->ItemCount() == 5; }));

    IPictureList* empty = nullptr;
    // An empty selection is a success with an empty list. The modal dialog differs: there OK with
    // nothing selected is refused.
    ASSERT_EQ(picker_->GetPanelSelection(&empty), S_OK);
    // Starts at -1, so a GetCount that wrote nothing could not pass for an empty list.
    int32_t count = -1;
    empty->GetCount(&count);
    EXPECT_EQ(count, 0);
    empty->Release();

    // IconRect is in viewport coordinates, hence the click on the viewport. The plain click
    // selects row 1 alone and the Ctrl click adds row 3, leaving row 2 out.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->IconRect(1).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->IconRect(3).center());
    IPictureList* picked = nullptr;
    ASSERT_EQ(picker_->GetPanelSelection(&picked), S_OK);
    std::vector<std::string> shown;
    // Takes the expected names from the model's rows 1 and 3, so the check holds whatever order
    // the folder is listed in.
    for (int32_t row : {1, 3}) shown.push_back(list->model()->ItemName(row).str());
    EXPECT_EQ(Paths(picked), shown);
    picked->Release();
    EXPECT_EQ(list->ItemCount(), 5) << "the panel keeps its rows";
    EXPECT_EQ(picker_->DestroyPanel(), S_OK);
}

// The path bar shows the folder and opens a typed one (a wrong one is refused in words), the
// status line counts the selection, and the tree's width, dragged, is there next time.
TEST_F(BrowseTest, PathBarStatusLineAndStoredTreeWidth) {
    test::TempDir other;
    test::WritePictures(other.path(), 2);
    int dragged = 0;
    user_.steps.push_back([&](QDialog& d) {
        CBrowseModal& b = Browse(d);
        WaitForRows(d, 5);
        ASSERT_NE(b.pathBar(), nullptr);
        ASSERT_NE(b.statusLine(), nullptr);
        // Called directly, so the path bar and the status line are current when compared and no
        // timing comes into it.
        b.UpdateStatus();
        EXPECT_EQ(b.pathBar()->text().toStdString(), dir_.str());
        EXPECT_TRUE(b.statusLine()->text().startsWith("0 of 5 selected"))
            << b.statusLine()->text().toStdString();
        SListCtrl* list = b.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->IconRect(0).center());
        // A Shift click extends the selection from row 0 to row 2, so rows 0, 1 and 2 make the 3
        // of 5.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          list->IconRect(2).center());
        b.UpdateStatus();
        EXPECT_TRUE(b.statusLine()->text().startsWith("3 of 5 selected"))
            << b.statusLine()->text().toStdString();

        b.pathBar()->setFocus();
        b.pathBar()->setText("/no/such/folder");
        QTest::keyClick(b.pathBar(), Qt::Key_Return);
        EXPECT_EQ(b.statusLine()->text(), "\"/no/such/folder\" is no folder");
        EXPECT_EQ(b.pathBar()->text().toStdString(), dir_.str()) << "the folder shown stays";
        b.pathBar()->setText(QString::fromStdString(other.str()));
        QTest::keyClick(b.pathBar(), Qt::Key_Return);
        // The first folder has five pictures and the other has two, so a count of two shows that
        // the typed folder was really listed.
        WaitForRows(d, 2);
        EXPECT_EQ(b.model().Directory().str(), other.str());

        auto* bar = d.findChild<QWidget*>("SplitterBar");
        ASSERT_NE(bar, nullptr);
        const QPoint grip(bar->width() / 2, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        // Built by hand so that it carries the left button as held down, with NoButton as the
        // button that changed, which is how Qt reports a move during a drag. The local and global
        // positions both lie 60 pixels right of the grip.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(60, 0)),
                         bar->mapToGlobal(QPointF(grip + QPoint(60, 0))), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(60, 0));
        dragged = b.tree()->width();
        // The tree follows the bar pixel for pixel: 230 + 60 = 290. The next dialog must open with
        // this width.
        EXPECT_EQ(dragged, 230 + 60);
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL) << user_.Transcript();
    EXPECT_EQ(GetProfileInt("CBrowseModal", "tree_width", 0), dragged);
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(Browse(d).tree()->width(), dragged);
        d.reject();
    });
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
}

// The slider sets the icon views' size, stored for the next opening; the status line names
// the hovered picture's size in pixels and file size, and counts the rows loaded while the
// scan runs.
TEST_F(BrowseTest, SizeSliderIsStoredAndTheStatusLineGivesSizesAndProgress) {
    int chosen = 0;
    user_.steps.push_back([&](QDialog& d) {
        CBrowseModal& b = Browse(d);
        WaitForRows(d, 5);
        ASSERT_NE(b.sizeSlider(), nullptr);
        SListCtrl* list = b.list();
        EXPECT_EQ(list->cellWidth(), 156) << "the dialog's own size until one is chosen";
        b.sizeSlider()->setFocus();
        // A page step down makes the icons smaller. The exact step is not assumed: the value is
        // read back and compared with the cell width and, later, with the stored number.
        QTest::keyClick(b.sizeSlider(), Qt::Key_PageDown);
        chosen = b.sizeSlider()->value();
        EXPECT_LT(chosen, 156);
        EXPECT_EQ(list->cellWidth(), chosen);
        EXPECT_EQ(list->IconRect(0).width(), chosen);

        // The picture under the mouse: its size in pixels and its file's size.
        const QPoint over = list->IconRect(1).center();
        // QCursor::setPos takes screen coordinates, so the centre of row 1 is mapped from the
        // viewport first.
        QCursor::setPos(list->viewport()->mapToGlobal(over));
        b.UpdateStatus();
        const QString status = b.statusLine()->text();
        EXPECT_TRUE(status.contains("pic1.jpg")) << status.toStdString();
        const test::ImageSpec spec = test::TwoToneSpec();
        EXPECT_TRUE(
            status.contains(QString::fromUtf8("%1 \u00d7 %2").arg(spec.width).arg(spec.height)))
            << status.toStdString();
        const auto bytes = std::filesystem::file_size(paths_[1]);
        // The ending checked below is a plain byte count, such as ", 640 B". This guard stops the
        // step if the test picture ever grows past the sizes for which that form is expected.
        ASSERT_LT(bytes, 1000u);
        EXPECT_TRUE(status.endsWith(QString(", %1 B").arg(bytes))) << status.toStdString();
        EXPECT_FALSE(status.contains("loading")) << "the scan has ended";

        // While a scan cannot go on (its lock is held here), the line says how far it is.
        {
            // The new scan cannot proceed while this lock is held, so the line stays at "loading"
            // for the check. The inner scope must end before the wait below, or the scan could
            // never finish.
            CriticalSectionLock hold(b.model().ScanLock());
            b.model().Refresh(true);
            b.UpdateStatus();
            EXPECT_TRUE(b.statusLine()->text().contains(", loading 5 of 5"))
                << b.statusLine()->text().toStdString();
        }
        // Recomputes the line at every poll, since it is the text, and not the model, that is
        // being tested.
        EXPECT_TRUE(WaitUntil([&] {
            b.UpdateStatus();
            return !b.statusLine()->text().contains("loading");
        })) << b.statusLine()->text().toStdString();
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL) << user_.Transcript();
    EXPECT_EQ(GetProfileInt("CBrowseModal", "thumbnail_size", 0), chosen);
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(Browse(d).sizeSlider()->value(), chosen);
        EXPECT_EQ(Browse(d).list()->cellWidth(), chosen);
        d.reject();
    });
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL);
}

// Gives the format table a function pointer for the made-up extension. It hands on the generic
// format, which is enough because the test only counts and names rows.
IPictureFormat* NewTestRawFormat() {
    return NewGenericFormat();
}

// The kind filter shows all pictures, the JPEG files, or the raw files: those of the
// extensions that kinds registered in the format table.
TEST_F(BrowseTest, KindFilterShowsAllJpegOrRawFiles) {
    // The registration is not undone when the test ends, so a repeated run in the same process
    // must not add the extension twice.
    if (!HasRegisteredFormat(".rawtest"))
        RegisterPictureFormat({".rawtest", &NewTestRawFormat});
    // Holds JPEG data under the raw extension. It must count as Raw and not as JPEG, so the filter
    // goes by the extension and not by the content.
    test::WriteFile(dir_ / "shot.rawtest", test::MakeJpeg(test::TwoToneSpec()));
    test::WriteFile(dir_ / "scan.bmp", test::MakeBmp(test::TwoToneSpec()));
    user_.steps.push_back([&](QDialog& d) {
        CBrowseModal& b = Browse(d);
        WaitForRows(d, 7);
        QComboBox* kinds = b.kindFilter();
        ASSERT_NE(kinds, nullptr);
        ASSERT_EQ(kinds->count(), 3);
        EXPECT_EQ(kinds->itemText(0), "All pictures");
        // The steps build on one another: Down moves from All to JPEG, Down again to Raw, and Home
        // returns to the first entry. Of the 7 files 5 are JPEG and 1 is raw; scan.bmp shows only
        // under "All pictures".
        const struct {
            Qt::Key key;
            const char* kind;
            int rows;
        } kSteps[] = {
            {Qt::Key_Down, "JPEG", 5}, {Qt::Key_Down, "Raw", 1}, {Qt::Key_Home, "All pictures", 7}};
        kinds->setFocus();
        for (const auto& step : kSteps) {
            SCOPED_TRACE(step.kind);
            QTest::keyClick(kinds, step.key);
            EXPECT_EQ(kinds->currentText(), step.kind);
            WaitForRows(d, step.rows);
            if (step.rows == 1) {
                EXPECT_EQ(b.model().ItemName(0), "shot.rawtest");
            }
        }
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL) << user_.Transcript();
}

// A new listing drops the selection without telling the views: the white-balance controls
// still go off once the selected raw picture is gone.
TEST_F(BrowseTest, WhiteBalanceControlsGoOffWhenANewListingDropsTheSelection) {
    user_.steps.push_back([&](QDialog& d) {
        CBrowseModal& b = Browse(d);
        WaitForRows(d, 5);
        // The first scan has to be over before the list is changed by hand; five rows alone do not
        // prove that it has ended.
        ASSERT_TRUE(WaitUntil([&] { return !b.model().ScanningQ(); }));
        auto* combo = d.findChild<QComboBox*>("combo_1042");
        ASSERT_NE(combo, nullptr);
        {
            // Keeps the scan out while the list is changed, and is released before the wait for
            // the sixth row.
            CriticalSectionLock hold(b.model().ScanLock());
            test::SettingPictureSpec spec;
            spec.raw = true;
            spec.whiteBalance = 2;
            test::SettingPicture* raw = test::NewSettingPicture(spec);
            // Adopt takes over the reference that GetList returned instead of adding one, so
            // nothing is left over when the pointer goes out of scope.
            ComPtr<IPictureList> list = ComPtr<IPictureList>::Adopt(b.model().GetList());
            list->Add(raw);
            // Drops the creator's reference; from here on the picture lives by the list's own.
            raw->Release();
        }
        WaitForRows(d, 6);
        // The added picture comes after the five files, at index 5. Selecting it has to switch the
        // combo on before its switching off can mean anything.
        b.model().SetItemState(nullptr, 5, kStateSelected, 1);
        ASSERT_TRUE(WaitUntil([&] { return combo->isEnabled(); }));
        // Lists the folder afresh. The raw picture was never a file there, so it vanishes and the
        // count returns to five.
        b.model().Refresh(true);
        WaitForRows(d, 5);
        EXPECT_TRUE(WaitUntil([&] { return !combo->isEnabled(); })) << "the raw is gone";
        d.reject();
    });
    IPictureList* list = nullptr;
    EXPECT_EQ(picker_->Browse(&list, dir_.str().c_str(), nullptr), E_FAIL) << user_.Transcript();
}

}  // namespace
}  // namespace lumora
