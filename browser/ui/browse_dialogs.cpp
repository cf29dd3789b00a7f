/*
 * Builds the two browse dialogs from their templates and ties a folder tree, a thumbnail list and
 * white-balance views to one browser model. A folder chosen in the tree or typed into the path bar
 * goes to the model, which lists it, and the attached views read the model. Initialize must run
 * after construction and before the dialog is shown, since the constructors create no controls.
 * The layout records its starting rectangles before the stored size is applied. A timer keeps the
 * status line current. Accepting or rejecting stops the scan and detaches the list, while the
 * model lives on for the caller to read.
 */
#include "browser/ui/browse_dialogs.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <filesystem>

#include "browser/ui/folder_tree.h"
#include "browser/ui/slist_ctrl.h"
#include "browser/ui/splitter_bar.h"
#include "browser/ui/white_balance_views.h"
#include "brx/error.h"
#include "brx/path.h"
#include "platform/profile.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/window_system.h"

namespace lumora {

namespace {

constexpr const char* kSection = "CBrowseModal";
constexpr int kTree = 1078, kList = 1081, kCombo = 1042, kLabel = 1082;
constexpr int kPathBar = 1200, kStatusLine = 1201;
constexpr int kPickerButton = 183, kReportButton = 1076, kIconButton = 1077;
// The thumbnails' width in the icon views; the height keeps the cell's proportion, 156 x 128.
constexpr int kCellWidth = 156, kCellHeight = 128;
constexpr int kSmallestCell = 80, kLargestCell = 320;

// Scales the height to the width and rounds to the nearest pixel by adding half the divisor first:
// width 156 gives 128, 80 gives 66 and 320 gives 263.
int CellHeightFor(int width) {
    return (width * kCellHeight + kCellWidth / 2) / kCellWidth;
}

// Qt hands out this number at run time, so it cannot clash with another registered event type;
// event() relies on that when it casts to CommandEvent.
const QEvent::Type kCommandEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CommandEvent final : public QEvent {
  public:
    explicit CommandEvent(int command) : QEvent(kCommandEvent), command(command) {}
    const int command;
};

// Finds a control by its template number. The result is null both when the number is absent and
// when the control there has another type, so one test covers both.
template <class T>
T* Control(const ui::ControlMap& controls, int id) {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : dynamic_cast<T*>(it->second);
}

brx::cstring CurrentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? brx::cstring(buffer) : brx::cstring();
}

// An absolute folder path without "." and ".." segments or a trailing slash; empty for a
// relative one.
brx::cstring NormalPath(const brx::cstring& path) {
    std::filesystem::path p(path.str());
    if (!p.is_absolute())
        return {};
    // Works on the text alone and follows no symbolic link: "/a/b/../c/" becomes "/a/c/", and the
    // loop then drops the last slash. The size test keeps the root "/".
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return brx::cstring(text);
}

}  // namespace

// --- the panel --------------------------------------------------------------------------

CBrowsePanel::CBrowsePanel(QWidget* parent, int templateId)
    : QDialog(parent), model_(std::make_unique<BrowserModel>()), templateId_(templateId) {
    setObjectName(templateId == 186 ? "CBrowsePanel" : "CBrowseModal");
}

CBrowsePanel::~CBrowsePanel() {
    // The views go before the model they read; the model's destruction stops its threads.
    if (list_)
        list_->Detach();
    // The child widgets are deleted by the QWidget base after model_, a member, is already gone,
    // so a view still attached would be left with a dangling pointer.
    for (QObject* child : children())
        if (auto* view = dynamic_cast<SettingView*>(child))
            view->Detach();
}

void CBrowsePanel::Initialize() {
    // The callback supplies the list and tree widgets; null leaves the control to the template
    // builder.
    const ui::ControlMap controls = ui::BuildDialog(
        *this, templateId_, [](const ui::ControlTemplate& c, QWidget* parent) -> QWidget* {
            if (c.kind == "list")
                return new SListCtrl(parent);
            if (c.kind == "tree")
                return new CFolderTree(parent);
            return nullptr;
        });
    list_ = Control<SListCtrl>(controls, kList);
    if (!list_)
        brx::ThrowError("The browse dialog has no thumbnail list");
    if (templateId_ != 186)
        return;  // the full dialog goes on in its own initialisation
    layout_.Start(this, false);
    layout_.Add(list_, {0, 0, 1, 1});
    if (!folder.empty()) {
        model_->SetDirectory(folder.view());
        model_->Refresh(true);
    }
    list_->StartTimer(this);
    list_->SetIconView();
    list_->SetCellSize(96, 80);
    list_->Attach(model_.get());
}

bool CBrowsePanel::event(QEvent* event) {
    if (event->type() == kCommandEvent) {
        OnCommand(static_cast<CommandEvent*>(event)->command);
        return true;
    }
    return QDialog::event(event);
}

void CBrowsePanel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The layout comes first, so that Arrange works with the list's new rectangle. Resize events
    // can arrive before Initialize has found the list, hence the test.
    layout_.Apply();
    if (list_)
        list_->Arrange();
}

void CBrowsePanel::OnCommand(int command) {
    if (command == kSelectAllCommand && list_)
        list_->SelectAll();
}

void CBrowsePanel::ForwardSelectAll(QWidget* control) {
    if (control)
        control->installEventFilter(this);
}

bool CBrowsePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_A && key->modifiers() & Qt::ControlModifier) {
            // The command is posted rather than run here, so the key event is finished first; Qt
            // takes ownership of the event object. Returning true keeps the watched control from
            // handling Ctrl+A itself.
            QCoreApplication::postEvent(this, new CommandEvent(kSelectAllCommand));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- the modal dialog -------------------------------------------------------------------

CBrowseModal::CBrowseModal(QWidget* parent, brx::cstring folderName, brx::cstring caption)
    : CBrowsePanel(parent, 185), caption_(std::move(caption)) {
    folder = std::move(folderName);
    viewType_ = GetProfileInt(kSection, "view_type", 0);
    if (viewType_ < 0 || viewType_ > 4)
        viewType_ = 0;
}

CBrowseModal::~CBrowseModal() {
    // Without a list, Initialize did not get far enough to leave anything worth storing. This body
    // runs before the base destructor, so the controls and their values still exist. The settings
    // are stored after Cancel as well as after OK.
    if (!list_)
        return;
    WriteProfileInt(kSection, "view_type", list_->GetViewType());
    WriteProfileInt(kSection, "size_width", width());
    WriteProfileInt(kSection, "size_height", height());
    if (splitter_)
        WriteProfileInt(kSection, "tree_width", splitter_->leftWidth());
    if (sizeSlider_)
        WriteProfileInt(kSection, "thumbnail_size", sizeSlider_->value());
}

void CBrowseModal::Initialize() {
    CBrowsePanel::Initialize();
    // The base keeps no map, so it is rebuilt from the object names: the digits after the last
    // underscore are the key, and "combo_1042" becomes 1042. A suffix that is no number is filed
    // under 0.
    const ui::ControlMap controls = [this] {
        ui::ControlMap map;
        for (QObject* child : children()) {
            const QString name = child->objectName();
            const int underscore = name.lastIndexOf('_');
            if (auto* w = qobject_cast<QWidget*>(child); w && underscore > 0)
                map[name.mid(underscore + 1).toInt()] = w;
        }
        return map;
    }();
    tree_ = Control<CFolderTree>(controls, kTree);
    if (!tree_)
        brx::ThrowError("The browse dialog has no folder tree");

    QIcon icon;
    icon.addPixmap(ui::LoadIcon(141).pixmap(16, 16));
    icon.addPixmap(ui::LoadIcon(154).pixmap(32, 32));
    setWindowIcon(icon);
    if (!caption_.empty())
        setWindowTitle(ui::Q(caption_.view()));
    // A stored 4 passes the constructor's range check but is not applied here, so the list keeps
    // its own initial view.
    if (viewType_ != 4)
        list_->SetViewType(viewType_);

    auto* pickerSlot = Control<QPushButton>(controls, kPickerButton);
    auto* reportButton = Control<QPushButton>(controls, kReportButton);
    auto* iconButton = Control<QPushButton>(controls, kIconButton);
    auto* comboSlot = controls.count(kCombo) ? controls.at(kCombo) : nullptr;
    auto* labelSlot = Control<QLabel>(controls, kLabel);
    // The combo, label and picker button are the model's views: they replace the plain
    // controls the template made at the same places.
    combo_ = new WhiteBalanceCombo(this);
    label_ = new WhiteBalanceLabel(labelSlot ? labelSlot->text() : "White balance settings", this);
    picker_ = new WhiteBalancePicker(this, list_);
    for (auto [slot, view, name] :
         {std::tuple{static_cast<QWidget*>(comboSlot), static_cast<QWidget*>(combo_), "combo_1042"},
          std::tuple{static_cast<QWidget*>(labelSlot), static_cast<QWidget*>(label_),
                     "static_1082"},
          std::tuple{static_cast<QWidget*>(pickerSlot), static_cast<QWidget*>(picker_),
                     "button_183"}}) {
        // The rectangle must be read before the plain control is deleted; the label's text was
        // taken earlier, when its view was made. The view then takes over the object name with its
        // number.
        if (slot) {
            view->setGeometry(slot->geometry());
            delete slot;
        }
        view->setObjectName(name);
    }
    picker_->setIcon(QIcon(ui::LoadBitmap(166)));
    picker_->setToolTip("Pick the white balance from a neutral point of a thumbnail");
    if (reportButton) {
        reportButton->setIcon(QIcon(ui::LoadBitmap(154)));
        reportButton->setToolTip("Details");
        connect(reportButton, &QPushButton::clicked, this, [this] { list_->SetReportView(); });
    }
    if (iconButton) {
        iconButton->setIcon(QIcon(ui::LoadBitmap(155)));
        iconButton->setToolTip("Thumbnails");
        connect(iconButton, &QPushButton::clicked, this, [this] { list_->SetIconView(); });
    }
    if (auto* ok = Control<QPushButton>(controls, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto* cancel = Control<QPushButton>(controls, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    splitter_ = new SplitterBar(this, tree_, list_);
    // Start comes after the views are in place and before the stored size is applied, so the
    // template's size becomes both the origin of the offsets and the minimum.
    layout_.Start(this, true);
    layout_.AddUnit(splitter_->PairRect(), {0, 0, 1, 1},
                    [this](const QRect& pair) { splitter_->SetPairRect(pair); });
    for (QWidget* w : {static_cast<QWidget*>(iconButton), static_cast<QWidget*>(reportButton),
                       static_cast<QWidget*>(picker_), static_cast<QWidget*>(combo_),
                       static_cast<QWidget*>(label_)})
        layout_.Add(w, {1, 0, 1, 0});
    layout_.Add(Control<QWidget>(controls, 1), {1, 1, 1, 1});
    layout_.Add(Control<QWidget>(controls, 2), {1, 1, 1, 1});
    pathBar_ = Control<QLineEdit>(controls, kPathBar);
    status_ = Control<QLabel>(controls, kStatusLine);
    if (pathBar_) {
        layout_.Add(pathBar_, {0, 0, 1, 0});
        pathBar_->setToolTip("The folder shown; type another and press Enter");
        pathBar_->installEventFilter(this);
    }
    if (status_)
        layout_.Add(status_, {0, 1, 1, 1});

    const int width = GetProfileInt(kSection, "size_width", 0);
    const int height = GetProfileInt(kSection, "size_height", 0);
    // Both values must be stored, and neither side goes below the minimum. A hidden widget gets
    // its resize event only when it is shown, so the layout is applied by hand; the splitter width
    // below then works on the restored rectangle.
    if (width != 0 && height != 0) {
        resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
        layout_.Apply();
    }
    if (const int treeWidth = GetProfileInt(kSection, "tree_width", 0); treeWidth > 0)
        splitter_->SetLeftWidth(treeWidth);

    for (QWidget* w : {static_cast<QWidget*>(tree_), static_cast<QWidget*>(combo_),
                       static_cast<QWidget*>(picker_)})
        ForwardSelectAll(w);

    list_->StartTimer(this);
    tree_->Initialize(this);
    // Each level selected on the way down points the model at it; the last one wins.
    tree_->SetModel(model_.get());
    const brx::cstring wanted = folder.empty() ? CurrentDirectory() : folder;
    tree_->SelectPath(wanted.view());
    brx::cstring shown = tree_->GetSelectedPath();
    // The tree shows no hidden folders, so it cannot reach a folder inside one; the folder
    // asked for is shown all the same rather than the last level the tree reached.
    if (const brx::cstring asked = NormalPath(wanted);
        !asked.empty() && asked != shown && brx::DirectoryQ(asked))
        shown = asked;
    // When the tree reached the folder, its selection handler has already set the directory and
    // refreshed, so the comparison avoids a second scan.
    if (model_->Directory() != shown) {
        model_->SetDirectory(shown.view());
        model_->Refresh(true);
    }
    // Has to precede SetCellSize, which reads the slider created here.
    AddBrowseControls();
    list_->SetCellSize(sizeSlider_->value(), CellHeightFor(sizeSlider_->value()));
    // The views attach once the folder is settled, so they do not follow the folders passed
    // through on the way down the tree.
    list_->Attach(model_.get());
    combo_->Attach(model_.get());
    picker_->Attach(model_.get());
    label_->Attach(model_.get());
    list_->setMouseTracking(true);
    list_->viewport()->setMouseTracking(true);
    statusTimer_.setInterval(250);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { UpdateStatus(); });
    statusTimer_.start();
    UpdateStatus();
}

void CBrowseModal::AddBrowseControls() {
    auto* sizeLabel = new QLabel("Thumbnail size", this);
    sizeLabel->setObjectName("static_thumbnail_size");
    // These rectangles are meant for the dialog's initial size. With left and right both anchored,
    // a dialog 100 pixels wider moves the left edge from 672 to 772 and keeps the width.
    sizeLabel->setGeometry(672, 164, 120, 18);
    sizeSlider_ = new QSlider(Qt::Horizontal, this);
    sizeSlider_->setObjectName("thumbnail_size");
    sizeSlider_->setGeometry(672, 184, 120, 24);
    sizeSlider_->setRange(kSmallestCell, kLargestCell);
    sizeSlider_->setSingleStep(4);
    sizeSlider_->setPageStep(32);
    sizeSlider_->setToolTip("The size of the thumbnails");
    // A missing or out-of-range value gives the default width of 156. The value is set before the
    // signal is connected, so restoring it does not call ResizeCells.
    const int stored = GetProfileInt(kSection, "thumbnail_size", 0);
    sizeSlider_->setValue(stored >= kSmallestCell && stored <= kLargestCell ? stored : kCellWidth);
    connect(sizeSlider_, &QSlider::valueChanged, this,
            [this](int width) { list_->ResizeCells(width, CellHeightFor(width)); });

    auto* kindLabel = new QLabel("Show", this);
    kindLabel->setObjectName("static_kind_filter");
    kindLabel->setGeometry(672, 216, 120, 18);
    kindFilter_ = new QComboBox(this);
    kindFilter_->setObjectName("kind_filter");
    kindFilter_->setGeometry(672, 236, 120, 26);
    // Entries are added in numeric order, so an item's index is its KindFilter value.
    for (int32_t k = 0; k < kKindFilterCount; ++k)
        kindFilter_->addItem(KindFilterName(KindFilter(k)));
    kindFilter_->setCurrentIndex(int(model_->GetKindFilter()));
    kindFilter_->setToolTip("Which pictures the list shows");
    // The activated signal comes only from a user's choice, but also when the same entry is picked
    // again; the comparison then avoids a needless scan.
    connect(kindFilter_, &QComboBox::activated, this, [this](int index) {
        if (KindFilter(index) == model_->GetKindFilter())
            return;
        model_->SetKindFilter(KindFilter(index));
        model_->Refresh(true);
    });
    for (QWidget* w : {static_cast<QWidget*>(sizeLabel), static_cast<QWidget*>(sizeSlider_),
                       static_cast<QWidget*>(kindLabel), static_cast<QWidget*>(kindFilter_)}) {
        layout_.Add(w, {1, 0, 1, 0});
        w->show();
    }
    ForwardSelectAll(kindFilter_);
    layout_.Apply();  // the stored size may have widened the dialog already
}

void CBrowseModal::UpdateStatus() {
    // While the bar has the focus its text is left alone, or the timer would overwrite a path
    // being typed.
    if (pathBar_ && !pathBar_->hasFocus())
        pathBar_->setText(ui::Q(model_->Directory().view()));
    if (!status_ || !list_->model())
        return;
    const int32_t count = model_->ItemCount();
    const bool scanning = model_->ScanningQ();
    int32_t selected = 0;
    for (int32_t row = 0; row < count; ++row)
        selected += model_->ItemState(row, kStateSelected) == 1;
    const int32_t loaded = scanning ? model_->RowsLoaded() : 0;
    ComPtr<IPictureList> shown = ComPtr<IPictureList>::Adopt(model_->GetList());
    // lastSelected_ starts at -1, which no count equals, so the first update refreshes the views.
    // Later ones do so when the number selected changes or the model hands out another list.
    if (selected != lastSelected_ || shown != lastList_) {
        // A scan that lists the folder afresh starts with nothing selected and tells no view.
        lastSelected_ = selected;
        lastList_ = std::move(shown);
        for (SettingView* view :
             {static_cast<SettingView*>(combo_), static_cast<SettingView*>(label_),
              static_cast<SettingView*>(picker_)})
            view->RefreshNow();
    }
    QString text = QString("%1 of %2 selected").arg(selected).arg(count);
    if (scanning)
        text += QString(", loading %1 of %2").arg(loaded).arg(count);
    const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
    const int32_t hovered = list_->viewport()->rect().contains(at) ? list_->HitTest(at) : -1;
    if (hovered >= 0) {
        text += "   " + ui::Q(model_->ItemName(hovered).view());
        QStringList parts;
        for (int32_t column : {kColumnDate, kColumnTime, kColumnSerialNumber})
            parts << ui::Q(model_->ItemText(hovered, column).view());
        for (int32_t detail : {kDetailCamera, kDetailPixels, kDetailFileSize})
            parts << ui::Q(model_->DetailText(hovered, detail).view());
        // Empty values are dropped before joining, so a picture without a serial number leaves no
        // double comma.
        parts.removeAll(QString());
        if (!parts.isEmpty())
            text += ", " + parts.join(", ");
    }
    if (status_->text() != text)
        status_->setText(text);
}

bool CBrowseModal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pathBar_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenTypedPath();
            return true;
        }
    }
    return CBrowsePanel::eventFilter(watched, event);
}

void CBrowseModal::OpenTypedPath() {
    const brx::cstring typed = NormalPath(brx::cstring(pathBar_->text().trimmed().toStdString()));
    if (typed.empty() || !brx::DirectoryQ(typed)) {
        if (status_)
            status_->setText("\"" + pathBar_->text() + "\" is no folder");
        pathBar_->setText(ui::Q(model_->Directory().view()));
        return;
    }
    tree_->SelectPath(typed.view());
    // The tree may stop at a parent, for example at "/home/u" for "/home/u/.cache", and its
    // selection handler has then pointed the model there; this sets the folder really typed.
    if (model_->Directory() != typed) {
        model_->SetDirectory(typed.view());
        model_->Refresh(true);
    }
    // Set by hand because UpdateStatus skips the bar while it has the focus, which moves to the
    // list only on the next line.
    pathBar_->setText(ui::Q(typed.view()));
    list_->setFocus();
}

void CBrowseModal::accept() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int32_t selected = 0;
    const int32_t count = model_->ItemCount();
    for (int32_t row = 0; row < count; ++row)
        if (model_->ItemState(row, kStateSelected) == 1)
            ++selected;
    QApplication::restoreOverrideCursor();
    // Returning without the base call keeps the dialog open. Because of this check, an accepted
    // dialog had at least one selected row.
    if (selected == 0) {
        ui::MessageBox(this, "There is no selection", QApplication::applicationDisplayName());
        return;
    }
    // The scan is stopped and the list detached before closing, while the model stays for the
    // caller to read the selection. The base destructor detaches the list again, so Detach must
    // tolerate a second call.
    model_->ReleaseScanThread();
    list_->Detach();
    // Calls QDialog directly, since CBrowsePanel::accept does nothing.
    QDialog::accept();
}

// Qt also calls this for Escape and for closing a visible dialog, so the scan stops on those ways
// out too.
void CBrowseModal::reject() {
    model_->ReleaseScanThread();
    if (list_)
        list_->Detach();
    QDialog::reject();
}

}  // namespace lumora
