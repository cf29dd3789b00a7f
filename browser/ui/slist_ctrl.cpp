/*
 * Shows the rows of a browser model as thumbnails with labels in four layouts, and turns mouse and
 * keyboard input into selection, sorting and a quick preview. The model is polled, not listened
 * to: Tick reads its row count and dirty marks, tells it which rows are on screen and repaints
 * rows whose thumbnails have arrived. Drawing closes the loop, since a row painted with the
 * "Loading..." image joins pending_, which Tick works off. Layout gives one grid from which
 * drawing, hit testing and scrolling all derive their positions. Attach must come before anything
 * that needs the model; StartTimer sets the polling going.
 */
#include "browser/ui/slist_ctrl.h"

#include <QApplication>
#include <QScreen>

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolTip>
#include <algorithm>

#include "browser/ui/picture_preview.h"
#include "brx/cstring.h"
#include "brx/log.h"
#include "frame/log_categories.h"
#include "platform/profile.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

namespace {

constexpr const char* kSection = "SListCtrl";
constexpr int kIconGap = 16;          // between two cells of the icon view
constexpr int kSideLabelWidth = 160;  // the name beside the thumbnail (small icon, list)
// Until the first screen's thumbnails are drawn the list looks at the model this often, so
// that a folder shows its pictures as they load rather than a second later; then only the
// one-second timer goes on.
constexpr int kFirstScreenPollMs = 30;
// 200 polls of 30 ms make about six seconds.
constexpr int kFirstScreenPolls = 200;  // then the one-second timer alone takes over

void LogUpdate(const brx::cstring& line) {
    if (brx::LogEnabledQ(BrowserUpdatesLog()))
        brx::LogLine(BrowserUpdatesLog(), line.view());
}

// Shortened from the end, one character at a time, with "..." until it fits.
QString FitText(const QFontMetrics& metrics, QString text, int width) {
    // Each round drops one character and measures again. If even the dots are too wide, the loop
    // ends on the empty text and "..." is returned all the same, so the result can be wider than
    // asked.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    while (!text.isEmpty() && metrics.horizontalAdvance(text + "...") > width) text.chop(1);
    return text + "...";
}

// A path keeps its end (the file's name): shortened from the start, "..." in front.
QString FitPath(const QFontMetrics& metrics, QString text, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    while (!text.isEmpty() && metrics.horizontalAdvance("..." + text) > width) text.remove(0, 1);
    return "..." + text;
}

// The width a column's texts need: its title, and for the date a long month's date.
int ColumnNeed(const QFontMetrics& metrics, int column, const QString& title) {
    // Measured in the list's current font, so the need follows a font change the next time the
    // columns are fitted.
    int need = metrics.horizontalAdvance(title) + 24;  // the sort arrow beside the title
    if (column == kColumnDate)
        need = std::max(need, metrics.horizontalAdvance("September 30, 2026") + 12);
    if (column == kColumnTime)
        need = std::max(need, metrics.horizontalAdvance("00:00") + 12);
    return need;
}

}  // namespace

SListCtrl::SListCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("SListCtrl");
    // Direction and column come back from the profile but nothing is sorted yet: sorted_ stays
    // false until a header click, so the header shows no arrow for them.
    ascending_ = GetProfileInt(kSection, "reverse_sort", 1) != 0;
    sortColumn_ = GetProfileInt(kSection, "column_no", 0);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Qt no longer clears the viewport before painting, so paintEvent itself has to fill the whole
    // area it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    headerModel_ = new QStandardItemModel(0, 0, this);
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setModel(headerModel_);
    header_->setSectionsClickable(true);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setStretchLastSection(false);
    header_->hide();
    connect(header_, &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        // Resizing sections from code raises this signal too. FitColumns sets fitting_ around its
        // own changes, so that only a drag by the user stops the automatic fitting.
        if (!fitting_)
            userSized_ = true;  // the user's widths stay until the columns are set again
        Arrange();
    });

    timer_.setInterval(kTimerPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    firstScreen_.setInterval(kFirstScreenPollMs);
    connect(&firstScreen_, &QTimer::timeout, this, [this] { PollFirstScreen(); });
}

SListCtrl::~SListCtrl() {
    timer_.stop();
    WriteProfileInt(kSection, "reverse_sort", ascending_ ? 1 : 0);
    WriteProfileInt(kSection, "column_no", sortColumn_);
}

// Only stores the size. Once a model is attached ResizeCells is the way to change it, because the
// two text images, the columns and the scroll ranges depend on it as well.
void SListCtrl::SetCellSize(int width, int height) {
    cellWidth_ = width;
    cellHeight_ = height;
}

void SListCtrl::StartTimer(QDialog* owner) {
    owner_ = owner;
    // The order matters: StartFirstScreen does nothing while this timer is not running.
    timer_.start();
    StartFirstScreen();
}

void SListCtrl::StartFirstScreen() {
    if (!timer_.isActive())
        return;
    // Starting again resets the count, so each new listing, cell size or reloaded thumbnail gets
    // the full number of quick polls.
    firstPolls_ = 0;
    firstScreen_.start();
}

// True once every row on screen has its thumbnail and no redraw is outstanding. An empty list
// counts as not drawn, so the quick polling goes on while a folder's rows have yet to appear.
bool SListCtrl::FirstScreenDrawn() {
    if (!model_ || itemCount_ <= 0)
        return false;
    const int32_t top = TopIndex();
    const int32_t end = std::min(itemCount_, top + CountPerPage());
    for (int32_t row = top; row < end; ++row)
        if (model_->ItemState(row, kStateThumbnailLoaded) != 1)
            return false;
    return pending_.empty();
}

void SListCtrl::PollFirstScreen() {
    // The count goes up before the comparison, so 200 polls call Tick and the 201st only stops the
    // timer.
    if (!model_ || ++firstPolls_ > kFirstScreenPolls) {
        firstScreen_.stop();
        return;
    }
    Tick();
    if (FirstScreenDrawn())
        firstScreen_.stop();
}

// Both notifications are accepted without any work, because Tick finds new rows and changed items
// by itself.
bool SListCtrl::OnModelChanged(IBrowserModel*) {
    return true;
}
bool SListCtrl::OnItemChanged(IBrowserModel*) {
    return true;
}

// Forgets what belongs to the old listing: row numbers in pending_, focus_ and anchor_ would point
// at other pictures in the new one. With the count at 0, the next Tick sees the model's rows as
// newly added. The sort column and direction are kept for the next header click.
void SListCtrl::Reset() {
    itemCount_ = 0;
    pending_.clear();
    focus_ = anchor_ = -1;
    sorted_ = false;
    header_->setSortIndicatorShown(false);
    Arrange();
    StartFirstScreen();
}

QPixmap SListCtrl::TextImage(const QString& text) const {
    // A side of at least 1 keeps the pixmap from being null, which a painter could not open.
    QPixmap image(std::max(1, cellWidth_), std::max(1, cellHeight_));
    image.fill(imageBackground_);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

void SListCtrl::Attach(IBrowserModel* model) {
    if (cellWidth_ <= 0 || cellHeight_ <= 0)
        SetCellSize(96, 80);
    // The control's background, else the window colour.
    imageBackground_ = palette().color(QPalette::Base);
    if (!imageBackground_.isValid())
        imageBackground_ = palette().color(QPalette::Window);
    loadingImage_ = TextImage("Loading...");
    noDataImage_ = TextImage("No data");

    model_ = model;
    sorted_ = false;
    SetColumns();
    OnModelChanged(model);
    Arrange();
    StartFirstScreen();
}

void SListCtrl::SetColumns() {
    modelColumns_ = model_ ? model_->ColumnCount() : 0;
    // The details follow the model's own columns.
    const int count = modelColumns_ > 0 ? modelColumns_ + kDetailCount : 0;
    headerModel_->setColumnCount(count);
    for (int c = 0; c < count; ++c) {
        const QString title = c < modelColumns_ ? Q(model_->ColumnTitle(c).view())
                                                : QString(DetailTitle(c - modelColumns_));
        headerModel_->setHeaderData(c, Qt::Horizontal, title);
        headerModel_->setHeaderData(c, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter),
                                    Qt::TextAlignmentRole);
    }
    // New columns void the widths the user dragged, and this has to happen before FitColumns,
    // which returns at once while userSized_ is set.
    userSized_ = false;
    FitColumns();
    // The arrow shows only a sort this list made: a new listing comes in the folder's order.
    header_->setSortIndicatorShown(count > 0 && sorted_);
    header_->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// With a client width of 800 and four model columns, each column but the name gets at least 800 /
// 8 = 100. If all three stay at that, others is 300 and the name takes the remaining 500, before
// any details join. In a narrow list the name keeps its minimum, the sum exceeds the viewport and
// the horizontal scroll bar covers the difference.
void SListCtrl::FitColumns() {
    const int count = headerModel_->columnCount();
    if (count <= 0 || userSized_)
        return;
    // The columns fill the list's width: each other column of the model takes what its texts
    // need (at least an eighth of the width), and the name, the widest, the rest.
    const int client = std::max(1, viewport()->width());
    const QFontMetrics metrics = fontMetrics();
    std::vector<int> widths(size_t(count), 0);
    int others = 0;
    for (int c = 1; c < modelColumns_; ++c) {
        const QString title = headerModel_->headerData(c, Qt::Horizontal).toString();
        widths[size_t(c)] = std::max(ColumnNeed(metrics, c, title), client / (2 * modelColumns_));
        others += widths[size_t(c)];
    }
    const int nameMinimum = cellWidth_ + 120;
    FitDetails(client, nameMinimum, widths, others);
    widths[0] = std::max(client - others, nameMinimum);
    fitting_ = true;
    for (int c = 0; c < count; ++c) {
        // Width 0 marks a detail that found no room. It is hidden rather than resized, and it is
        // shown again by this same call once a later fit gives it a width.
        header_->setSectionHidden(c, c > 0 && widths[size_t(c)] == 0);
        if (widths[size_t(c)] > 0)
            header_->resizeSection(c, widths[size_t(c)]);
    }
    fitting_ = false;
}

// Adds widths for the details and raises others by the same amount, so that the caller's name
// column shrinks to match. Example: client 800, others 300, name minimum 216, needs of 90, 150 and
// 110. The first leaves 410 and the second 260, so both join; the third would leave 150, less than
// 216, and stays out.
void SListCtrl::FitDetails(int client, int nameMinimum, std::vector<int>& widths,
                           int& others) const {
    // The details join in order while the name keeps its minimum and stays the widest; those
    // that do not fit wait for a wider list (the status line names them all the same).
    const QFontMetrics metrics = fontMetrics();
    static constexpr const char* samples[kDetailCount] = {"999.9 MB", "00000 \u00d7 00000",
                                                          "Canon EOS 5D"};
    // The name's own width is still 0 at this point, so this is the widest of the other model
    // columns.
    const int widest = *std::max_element(widths.begin(), widths.end());
    for (int d = 0; d < kDetailCount && modelColumns_ + d < int(widths.size()); ++d) {
        const int need = std::max(metrics.horizontalAdvance(DetailTitle(d)) + 24,
                                  metrics.horizontalAdvance(QString::fromUtf8(samples[d])) + 12);
        // Stopping at the first detail that does not fit keeps their order: a narrower one further
        // on does not jump the queue.
        if (client - others - need < std::max({nameMinimum, widest, need}))
            break;
        widths[size_t(modelColumns_ + d)] = need;
        others += need;
    }
}

// Only the pointer is cleared. The timers may go on running, since Tick returns at once without a
// model and PollFirstScreen stops its own timer.
void SListCtrl::Detach() {
    model_ = nullptr;
}

// A row that is only partly inside the viewport counts as visible.
bool SListCtrl::IsItemVisible(int32_t index) {
    return index >= 0 && index < itemCount_ && ItemRect(index).intersects(viewport()->rect());
}

void SListCtrl::SetViewType(int32_t type) {
    // The range test relies on the view constants being consecutive, with the report view first
    // and the list view last.
    if (type < kReportView || type > kListView)
        return;
    viewType_ = type;
    Arrange();
}

void SListCtrl::Arrange() {
    // The header goes first because it takes its height from the viewport, and the scroll ranges
    // are worked out from what is left.
    LayoutHeader();
    UpdateScrollBars();
    viewport()->update();
}

void SListCtrl::ResizeCells(int width, int height) {
    if (width <= 0 || height <= 0 || (width == cellWidth_ && height == cellHeight_))
        return;
    SetCellSize(width, height);
    if (!model_)
        return;  // Attach makes the images of the new size
    loadingImage_ = TextImage("Loading...");
    noDataImage_ = TextImage("No data");
    FitColumns();
    Arrange();
    EnsureVisible(focus_);
    // More rows may be on screen now: they load first, and show as soon as they do.
    StartFirstScreen();
}

void SListCtrl::SelectAll() {
    if (!model_)
        return;
    // Row -1 addresses all rows at once, here and in SelectOnly.
    model_->SetItemState(this, -1, kStateSelected, 1);
    viewport()->update();
}

// --- geometry ---------------------------------------------------------------------------

int SListCtrl::LabelHeight() const {
    return fontMetrics().height() + 4;
}

int SListCtrl::HeaderHeight() const {
    return viewType_ == kReportView ? header_->sizeHint().height() : 0;
}

// Worked out anew on each call from the view type, cell size, header and viewport, so there is no
// cached grid to invalidate. A line is a row of cells, or a column of cells when columnMajor is
// set, and perLine is the number of places in it. Pitches and perLine are at least 1, so callers
// divide by them without a check. Example: 96 x 80 cells in a 600 wide icon view have pitchX 112
// and perLine 5.
SListCtrl::Grid SListCtrl::Layout() const {
    Grid g;
    const int w = std::max(1, cellWidth_), h = std::max(1, cellHeight_);
    const QSize vp = viewport()->size();
    switch (viewType_) {
        case kReportView:
            g.pitchX = std::max(1, header_->length());
            g.pitchY = h + 4;
            g.perLine = 1;
            break;
        case kIconView:
            g.pitchX = w + kIconGap;
            g.pitchY = h + LabelHeight() + 10;
            g.perLine = std::max(1, vp.width() / g.pitchX);
            break;
        case kSmallIconView:
        case kListView:
            g.pitchX = w + 12 + kSideLabelWidth;
            g.pitchY = h + 8;
            g.columnMajor = viewType_ == kListView;
            g.perLine =
                std::max(1, (g.columnMajor ? vp.height() / g.pitchY : vp.width() / g.pitchX));
            break;
    }
    return g;
}

QPoint SListCtrl::ScrollOffset() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QPoint SListCtrl::ItemOrigin(int32_t row) const {
    const Grid g = Layout();
    const int line = row / g.perLine, place = row % g.perLine;
    if (g.columnMajor)
        return {line * g.pitchX, place * g.pitchY};
    return {place * g.pitchX, line * g.pitchY};
}

QRect SListCtrl::ItemRect(int32_t row) const {
    const Grid g = Layout();
    QPoint at = ItemOrigin(row) - ScrollOffset();
    // A report row reaches at least to the viewport's right edge, so a click beyond the last
    // column still hits it.
    const int width = viewType_ == kReportView ? std::max(g.pitchX, viewport()->width()) : g.pitchX;
    return {at, QSize(width, g.pitchY)};
}

QRect SListCtrl::IconRect(int32_t row) const {
    const QRect item = ItemRect(row);
    switch (viewType_) {
        case kIconView:
            // Half the gap lies on either side of the thumbnail: 8 + 96 + 8 gives the pitch of
            // 112.
            return {item.left() + kIconGap / 2, item.top() + 4, cellWidth_, cellHeight_};
        case kReportView:
            return {item.left() + 2, item.top() + 2, cellWidth_, cellHeight_};
        default:
            return {item.left() + 4, item.top() + 4, cellWidth_, cellHeight_};
    }
}

// RowsIn narrows the search to the one cell under the point, but it clamps positions before the
// first line or place to 0, so the rectangle still has to be tested.
int32_t SListCtrl::HitTest(const QPoint& point) const {
    for (int32_t row : RowsIn(QRect(point, QSize(1, 1))))
        if (ItemRect(row).contains(point))
            return row;
    return -1;
}

// Takes an area in viewport coordinates and returns the rows whose grid cells it touches, in
// ascending order. The cost depends on the size of the area and not on the number of rows, which
// lets painting and hit testing use it freely.
std::vector<int32_t> SListCtrl::RowsIn(const QRect& area) const {
    std::vector<int32_t> rows;
    if (itemCount_ <= 0 || area.isEmpty())
        return rows;
    const Grid g = Layout();
    const QRect c = area.translated(ScrollOffset());
    // Along the flow (lines) and across it (places within a line).
    const int lineStart = g.columnMajor ? c.left() : c.top();
    const int lineEnd = g.columnMajor ? c.right() : c.bottom();
    const int placeStart = g.columnMajor ? c.top() : c.left();
    const int placeEnd = g.columnMajor ? c.bottom() : c.right();
    const int linePitch = g.columnMajor ? g.pitchX : g.pitchY;
    const int placePitch = g.columnMajor ? g.pitchY : g.pitchX;
    // Rounded up so that a part-filled last line counts: 12 rows at 5 per line make (12 + 4) / 5 =
    // 3 lines.
    const int lines = (itemCount_ + g.perLine - 1) / g.perLine;
    // QRect's right and bottom are the last pixels inside it, so dividing them by the pitch gives
    // the last line touched without going one too far.
    const int firstLine = std::max(0, lineStart / linePitch);
    const int lastLine = std::min(lines - 1, std::max(0, lineEnd) / linePitch);
    int firstPlace = std::max(0, placeStart / placePitch);
    int lastPlace = std::min(g.perLine - 1, std::max(0, placeEnd) / placePitch);
    // A report line has a single place as wide as the header, so a point to the right of the
    // columns must still map to place 0.
    if (viewType_ == kReportView)
        firstPlace = lastPlace = 0;
    for (int line = firstLine; line <= lastLine; ++line)
        for (int place = firstPlace; place <= lastPlace; ++place) {
            const int32_t row = line * g.perLine + place;
            if (row < itemCount_)
                rows.push_back(row);
        }
    return rows;
}

// The first row of the line at the viewport's leading edge, even if that line is partly scrolled
// out.
int32_t SListCtrl::TopIndex() const {
    const Grid g = Layout();
    const QPoint s = ScrollOffset();
    const int line = g.columnMajor ? s.x() / g.pitchX : s.y() / g.pitchY;
    return std::min(itemCount_, line * g.perLine);
}

int32_t SListCtrl::CountPerPage() const {
    const Grid g = Layout();
    const QPoint s = ScrollOffset();
    const int extent = g.columnMajor ? viewport()->width() : viewport()->height();
    const int pitch = g.columnMajor ? g.pitchX : g.pitchY;
    const int start = g.columnMajor ? s.x() : s.y();
    const int lines = (start + std::max(1, extent) - 1) / pitch - start / pitch + 1;
    return lines * g.perLine;
}

void SListCtrl::UpdateScrollBars() {
    const Grid g = Layout();
    const QSize vp = viewport()->size();
    const int lines = (itemCount_ + g.perLine - 1) / g.perLine;
    QScrollBar* along = g.columnMajor ? horizontalScrollBar() : verticalScrollBar();
    QScrollBar* across = g.columnMajor ? verticalScrollBar() : horizontalScrollBar();
    const int alongExtent = g.columnMajor ? vp.width() : vp.height();
    const int alongPitch = g.columnMajor ? g.pitchX : g.pitchY;
    // The maximum is the content that does not fit, and 0 when it all does. Three list-view lines
    // of 268 in a 600 wide viewport give 804 - 600 = 204. Qt pulls the current value into the new
    // range, so a shrinking list cannot stay scrolled past its end.
    along->setRange(0, std::max(0, lines * alongPitch - alongExtent));
    along->setPageStep(std::max(1, alongExtent));
    along->setSingleStep(std::max(1, alongPitch / 4));
    const int acrossContent = viewType_ == kReportView ? g.pitchX
                              : g.columnMajor          ? g.perLine * g.pitchY
                                                       : g.perLine * g.pitchX;
    const int acrossExtent = g.columnMajor ? vp.height() : vp.width();
    across->setRange(0, std::max(0, acrossContent - acrossExtent));
    across->setPageStep(std::max(1, acrossExtent));
    across->setSingleStep(20);
    // New ranges can show or hide a scroll bar or change its value, so the header's width and
    // offset are set once more.
    LayoutHeader();
}

void SListCtrl::LayoutHeader() {
    const bool report = viewType_ == kReportView;
    header_->setVisible(report && model_);
    const int h = report ? HeaderHeight() : 0;
    // The margin frees a strip above the viewport for the header. It must be set before the
    // viewport's geometry is read below, since it moves the viewport.
    setViewportMargins(0, h, 0, 0);
    if (report) {
        const QRect vp = viewport()->geometry();
        header_->setGeometry(vp.left(), vp.top() - h, vp.width(), h);
        header_->setOffset(horizontalScrollBar()->value());
    }
}

// Scrolls as little as possible, and along the flow only. An item ending at pixel 349 in an extent
// of 300 moves the bar by 349 - 300 + 1 = 50; the 1 is there because the end is the item's last
// pixel. Row -1, meaning no focus, is ignored.
void SListCtrl::EnsureVisible(int32_t row) {
    if (row < 0 || row >= itemCount_)
        return;
    const QRect r = ItemRect(row);
    const QRect vp = viewport()->rect();
    const Grid g = Layout();
    QScrollBar* bar = g.columnMajor ? horizontalScrollBar() : verticalScrollBar();
    const int start = g.columnMajor ? r.left() : r.top();
    const int end = g.columnMajor ? r.right() : r.bottom();
    const int extent = g.columnMajor ? vp.width() : vp.height();
    if (start < 0)
        bar->setValue(bar->value() + start);
    else if (end >= extent)
        bar->setValue(bar->value() + end - extent + 1);
}

// --- timer ------------------------------------------------------------------------------

void SListCtrl::Tick() {
    if (!model_)
        return;
    const int32_t count = model_->ItemCount();
    if (count != itemCount_) {
        const int32_t old = itemCount_;
        itemCount_ = count;
        // When the list becomes empty, count - 1 is -1, which is also the value for no focus.
        if (focus_ >= count)
            focus_ = anchor_ = count - 1;
        // Rows beyond the new end leave the queue before the model is asked about them below.
        pending_.erase(
            std::remove_if(pending_.begin(), pending_.end(), [&](int32_t r) { return r >= count; }),
            pending_.end());
        UpdateScrollBars();
        if (count == 0 || count < old) {
            // Rows went: the folder was listed again, in its own order.
            sorted_ = false;
            header_->setSortIndicatorShown(false);
            if (count == 0)
                StartFirstScreen();
            viewport()->update();
        } else {
            // Added rows leave the existing ones where they were, so it is enough to repaint the
            // new rows that are on screen.
            for (int32_t row : RowsIn(viewport()->rect()))
                if (row >= old)
                    RedrawItem(row);
        }
    }

    IntArray priority;
    const int32_t top = TopIndex();
    const int32_t end = std::min(count, top + CountPerPage());
    // Selected rows are put in front of the list for the model. With rows 10 to 14 on screen and
    // 12 selected, it receives 12, 10, 11, 13, 14.
    for (int32_t row = top; row < end; ++row) {
        if (model_->ItemState(row, kStateSelected) == 1)
            priority.Append(row);
        if (model_->IsDirty(row)) {
            // A row can be here already from an earlier tick or from being drawn as loading; one
            // entry is enough.
            if (std::find(pending_.begin(), pending_.end(), row) == pending_.end())
                pending_.push_back(row);
            brx::cstring line;
            line << "dirty " << row << " scheduled";
            LogUpdate(line);
            // The mark is cleared as soon as the row is queued; from here on pending_ remembers it
            // until its thumbnail is loaded.
            model_->ClearDirty(row);
        }
    }
    for (int32_t row = top; row < end; ++row)
        if (priority.Find(row) < 0)
            priority.Append(row);
    model_->SetVisibleItems(priority);

    // Sorted so that repaints are asked for in row order. RedrawItem only schedules painting, so
    // DrawThumbnail cannot add to pending_ while this loop walks it.
    std::sort(pending_.begin(), pending_.end());
    std::vector<int32_t> waiting;
    for (int32_t row : pending_) {
        if (model_->ItemState(row, kStateThumbnailLoaded) == 1) {
            brx::cstring line;
            line << "calling update for " << row;
            LogUpdate(line);
            RedrawItem(row);
        } else {
            waiting.push_back(row);
        }
    }
    pending_.swap(waiting);
}

void SListCtrl::RedrawItem(int32_t row) {
    viewport()->update(ItemRect(row));
}

// Returns the number of rows drawn since the last call and starts the count again at 0.
int32_t SListCtrl::TakePaintedCount() {
    return std::exchange(painted_, 0);
}

// --- drawing ----------------------------------------------------------------------------

void SListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    // The painter is clipped to the region that needs repainting, so filling the bounding
    // rectangle does not wipe the rows skipped below.
    painter.fillRect(area, palette().color(QPalette::Base));
    if (!model_)
        return;
    // Rows inside the area's bounding rectangle but outside what was asked to be repainted (two
    // rows far apart, updated in one tick) are left as they are: drawing one asks the model
    // about it, and waits if its thumbnail is being loaded.
    const QRegion& region = event->region();
    for (int32_t row : RowsIn(area))
        if (region.intersects(ItemRect(row)))
            DrawItem(painter, row, area);
}

void SListCtrl::DrawItem(QPainter& painter, int32_t row, const QRect& area) {
    const QRect item = ItemRect(row);
    const QRect icon = IconRect(row);
    if (!item.intersects(area))
        return;
    ++painted_;
    const bool selected = model_->ItemState(row, kStateSelected) == 1;
    const bool drawIcon = icon.intersects(area);
    // If the area to repaint lies wholly inside the thumbnail, the label is untouched and its
    // texts need not be fetched or fitted.
    const bool drawText = !icon.contains(area);
    if (brx::LogEnabledQ(BrowserUpdatesLog())) {
        brx::cstring line;
        line.Format("item:%d, sel:%d, draw_icon:%d, draw_text:%d", row, selected ? 1 : 0,
                    drawIcon ? 1 : 0, drawText ? 1 : 0);
        LogUpdate(line);
    }
    if (drawIcon)
        DrawThumbnail(painter, row, icon, selected);
    if (drawText)
        DrawLabel(painter, row, item, icon, selected);
    // Told once the row is drawn, so that the model keeps its thumbnail or loads a dropped one
    // again; not before, or the label would wait for that load. The row is then looked at
    // soon, as the first screen's are.
    if (drawIcon && model_->ItemDrawn(row) && !firstScreen_.isActive())
        StartFirstScreen();
    if (row == focus_ && hasFocus()) {
        // The keyboard's place: a dotted frame inside the item, over whatever it shows.
        QPen pen(palette().color(QPalette::Text), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence
        // the 2 there against the 1 at the left and top.
        painter.drawRect(item.adjusted(1, 1, -2, -2));
    }
}

void SListCtrl::DrawThumbnail(QPainter& painter, int32_t row, const QRect& icon, bool selected) {
    const QColor window = palette().color(QPalette::Base);
    // The frame is painted for unselected rows as well, in the background colour, which is how a
    // former selection frame disappears.
    const QColor frame = selected ? palette().color(QPalette::Highlight) : imageBackground_;
    bool loaded = model_->ItemState(row, kStateThumbnailLoaded) == 1;
    // Only a loaded thumbnail is fetched: asking for one that is not would decode it here.
    std::unique_ptr<brx::Snap> snap = loaded ? model_->GetThumbnail(row) : nullptr;
    // The model may have begun to drop it or load it again in between: then it is pending,
    // not a picture without data.
    if (loaded && !snap)
        loaded = model_->ItemState(row, kStateThumbnailLoaded) == 1;
    if (snap && snap->channels() == 3 && snap->width() > 0 && snap->height() > 0) {
        snap->swapcomp();  // blue, green, red -> red, green, blue
        const QImage image = QImage(snap->data(), snap->width(), snap->height(), snap->stride(),
                                    QImage::Format_RGB888)
                                 .mirrored(false, true);  // bottom row first -> top row first
        const double inner = 2.0 * kFrameWidth;
        // The smaller ratio keeps the whole picture inside the frame: a 160 x 80 thumbnail in a
        // room of 80 x 60 gets min(0.5, 0.75) = 0.5 and becomes 80 x 40, centred. Small thumbnails
        // are enlarged by the same rule. A very long, thin one keeps at least one pixel across.
        const double scale = std::min((icon.width() - inner) / snap->width(),
                                      (icon.height() - inner) / snap->height());
        const QSize size(std::max(1, int(snap->width() * scale)),
                         std::max(1, int(snap->height() * scale)));
        const QRect target(icon.left() + (icon.width() - size.width()) / 2,
                           icon.top() + (icon.height() - size.height()) / 2, size.width(),
                           size.height());
        painter.fillRect(icon, window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    } else {
        painter.drawPixmap(icon.topLeft(), loaded ? noDataImage_ : loadingImage_);
        // Queued so that a later Tick repaints the row once its thumbnail is loaded. A loaded row
        // without usable data is not queued, as waiting would change nothing.
        if (!loaded && std::find(pending_.begin(), pending_.end(), row) == pending_.end())
            pending_.push_back(row);
    }
    const int f = kFrameWidth;
    painter.fillRect(QRect(icon.left(), icon.top(), icon.width(), f), frame);
    painter.fillRect(QRect(icon.left(), icon.bottom() - f + 1, icon.width(), f), frame);
    painter.fillRect(QRect(icon.left(), icon.top(), f, icon.height()), frame);
    painter.fillRect(QRect(icon.right() - f + 1, icon.top(), f, icon.height()), frame);
}

void SListCtrl::DrawLabel(QPainter& painter, int32_t row, const QRect& item, const QRect& icon,
                          bool selected) {
    const QFontMetrics metrics = fontMetrics();
    const QColor back =
        selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base);
    const QColor text =
        selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text);
    painter.setFont(font());
    if (viewType_ == kReportView) {
        const int columns = headerModel_->columnCount();
        for (int c = 0; c < columns; ++c) {
            const QRect cell = CellRect(row, c);
            // A hidden detail has section size 0, which the cell's side margins turn into a
            // negative width.
            if (cell.width() <= 0)
                continue;
            const QString fitted = CellText(row, c);
            const QRect used = metrics.boundingRect(cell, Qt::AlignLeft | Qt::AlignVCenter, fitted);
            // The fill goes 2 pixels beyond the text area on both sides but stays within the row,
            // so the highlight of a selected row shows as one block per column.
            painter.fillRect(cell.adjusted(-2, 0, 2, 0).intersected(item), back);
            painter.setPen(text);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fitted);
            (void)used;
        }
        return;
    }
    QRect label;
    Qt::Alignment align;
    if (viewType_ == kIconView) {
        label = QRect(item.left() + 2, icon.bottom() + 3, item.width() - 4, LabelHeight());
        align = Qt::AlignHCenter | Qt::AlignVCenter;
    } else {
        label = QRect(icon.right() + 6, item.top(), kSideLabelWidth - 2, item.height());
        align = Qt::AlignLeft | Qt::AlignVCenter;
    }
    // The whole label is cleared first, because the highlight after it covers only the fitted text
    // with 2 pixels on either side.
    painter.fillRect(label, palette().color(QPalette::Base));
    const QString fitted = FitText(metrics, Q(model_->ItemName(row).view()), label.width() - 4);
    QRect used = metrics.boundingRect(label, align, fitted).adjusted(-2, 0, 2, 0);
    used.setTop(label.top() + 1);
    used.setBottom(label.bottom() - 1);
    painter.fillRect(used.intersected(label), back);
    painter.setPen(text);
    painter.drawText(label, align | Qt::TextSingleLine, fitted);
}

// The horizontal position comes from the header, whose offset must therefore match the scroll bar;
// LayoutHeader and scrollContentsBy see to that. In column 0 the text starts to the right of the
// thumbnail.
QRect SListCtrl::CellRect(int32_t row, int column) const {
    const QRect item = ItemRect(row);
    QRect cell(header_->sectionViewportPosition(column), item.top(), header_->sectionSize(column),
               item.height());
    if (column == 0)
        cell.setLeft(IconRect(row).right() + 6);
    return cell.adjusted(4, 0, -4, 0);
}

QString SListCtrl::CellText(int32_t row, int column) const {
    if (!model_ || row < 0 || row >= itemCount_ || column < 0 ||
        column >= headerModel_->columnCount())
        return {};
    const int width = CellRect(row, column).width();
    if (width <= 0)
        return {};
    // Columns past the model's own are details, counted from 0 again: with four model columns,
    // column 5 is detail 1.
    const QString value = column < modelColumns_
                              ? Q(model_->ItemText(row, column).view())
                              : Q(model_->DetailText(row, column - modelColumns_).view());
    return column == kColumnName ? FitPath(fontMetrics(), value, width)
                                 : FitText(fontMetrics(), value, width);
}

void SListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Has no effect once the user has dragged a column; otherwise a wider list can bring in
    // further details.
    FitColumns();
    Arrange();
}

// The dotted frame depends on hasFocus(), so its row has to be repainted when the focus comes and
// when it goes.
void SListCtrl::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (focus_ >= 0)
        RedrawItem(focus_);
}

void SListCtrl::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (focus_ >= 0)
        RedrawItem(focus_);
}

bool SListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && model_) {
        // The whole path of the picture under the mouse: the report view cuts it.
        auto* help = static_cast<QHelpEvent*>(event);
        const int32_t row = HitTest(help->pos());
        if (row >= 0)
            QToolTip::showText(help->globalPos(), Q(model_->ItemText(row, kColumnName).view()),
                               viewport(), ItemRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Repaints everything instead of shifting pixels. The header moves along first, since the cells
// take their positions from it.
void SListCtrl::scrollContentsBy(int, int) {
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

// --- selection and commands -------------------------------------------------------------

void SListCtrl::SetSelected(int32_t row, bool on) {
    model_->SetItemState(this, row, kStateSelected, on ? 1 : 0);
}

// Clears all rows and then selects one; -1 leaves nothing selected. As in SetSelected, the caller
// has made sure there is a model.
void SListCtrl::SelectOnly(int32_t row) {
    model_->SetItemState(this, -1, kStateSelected, 0);
    if (row >= 0)
        SetSelected(row, true);
}

void SListCtrl::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (!model_ || event->button() != Qt::LeftButton)
        return;
    const int32_t row = HitTest(event->position().toPoint());
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (row < 0) {
        if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
            SelectOnly(-1);
    } else if (mods & Qt::ShiftModifier && anchor_ >= 0) {
        if (!(mods & Qt::ControlModifier))
            SelectOnly(-1);
        for (int32_t r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r)
            SetSelected(r, true);
        focus_ = row;
    } else if (mods & Qt::ControlModifier) {
        SetSelected(row, model_->ItemState(row, kStateSelected) != 1);
        focus_ = anchor_ = row;
    } else {
        SelectOnly(row);
        focus_ = anchor_ = row;
    }
    viewport()->update();
}

void SListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton)
        return;
    const int32_t row = HitTest(event->position().toPoint());
    if (row < 0)
        return;
    // The row is selected alone before the dialog is accepted, so the result is this one picture
    // even if several were selected.
    SelectOnly(row);
    viewport()->update();
    if (owner_)
        owner_->accept();
}

// Common end of the keyboard moves: a target outside the list is clamped to its first or last row.
// Shift spans from the anchor and drops the rest of the selection. Ctrl alone moves the focus and
// changes neither selection nor anchor, so that Space can then toggle single rows.
void SListCtrl::MoveFocus(int32_t row, Qt::KeyboardModifiers modifiers) {
    if (itemCount_ <= 0)
        return;
    row = std::clamp(row, 0, itemCount_ - 1);
    if (modifiers & Qt::ShiftModifier && anchor_ >= 0) {
        SelectOnly(-1);
        for (int32_t r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r)
            SetSelected(r, true);
    } else if (!(modifiers & Qt::ControlModifier)) {
        SelectOnly(row);
        anchor_ = row;
    }
    focus_ = row;
    EnsureVisible(row);
    viewport()->update();
}

void SListCtrl::keyPressEvent(QKeyEvent* event) {
    if (!model_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_A && event->modifiers() & Qt::ControlModifier) {
        SelectAll();
        return;
    }
    const Grid g = Layout();
    // In the list view rows run downwards, so Left and Right jump a whole column: with 5 rows to a
    // column, Right goes from row 7 to row 12. In the other views they move by one, and Up and
    // Down jump a line.
    const int step = g.columnMajor ? g.perLine : 1;      // left/right
    const int lineStep = g.columnMajor ? 1 : g.perLine;  // up/down
    const int32_t at = focus_ < 0 ? 0 : focus_;
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
        case Qt::Key_Left:
            // Without a focused row, an arrow key goes to the first row instead of stepping.
            MoveFocus(focus_ < 0 ? 0 : at - step, mods);
            return;
        case Qt::Key_Right:
            MoveFocus(focus_ < 0 ? 0 : at + step, mods);
            return;
        case Qt::Key_Up:
            MoveFocus(focus_ < 0 ? 0 : at - lineStep, mods);
            return;
        case Qt::Key_Down:
            MoveFocus(focus_ < 0 ? 0 : at + lineStep, mods);
            return;
        case Qt::Key_Home:
            MoveFocus(0, mods);
            return;
        case Qt::Key_End:
            MoveFocus(itemCount_ - 1, mods);
            return;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp: {
            QScrollBar* bar = g.columnMajor ? horizontalScrollBar() : verticalScrollBar();
            const bool down = event->key() == Qt::Key_PageDown;
            // The bar is moved before TopIndex is read, so the focus is compared with the new
            // page. The max and min below keep PageDown from moving the focus up and PageUp from
            // moving it down.
            bar->setValue(bar->value() + (down ? bar->pageStep() : -bar->pageStep()));
            MoveFocus(down ? std::max(at, TopIndex()) : std::min(at, TopIndex()), mods);
            return;
        }
        case Qt::Key_P:
            // Ctrl+P and Alt+P are left to the base class.
            if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
                TogglePreview();
                return;
            }
            break;
        case Qt::Key_Space:
            if (focus_ >= 0) {
                // The anchor stays where it was, so a later Shift move still spans from the last
                // plain click or move.
                SetSelected(focus_, model_->ItemState(focus_, kStateSelected) != 1);
                viewport()->update();
                return;
            }
            break;
        default:
            break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Null also for a window that exists but is closed; TogglePreview shows that one again instead of
// making another.
PicturePreview* SListCtrl::Preview() const {
    return preview_ && preview_->isVisible() ? preview_.data() : nullptr;
}

void SListCtrl::TogglePreview() {
    if (Preview()) {
        preview_->close();
        return;
    }
    if (!model_ || focus_ < 0 || focus_ >= itemCount_)
        return;
    if (!preview_)
        preview_ = new PicturePreview(window());
    // Most of the screen the list is on, less room for the window's frame and caption.
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    // On an available area of 1920 x 1080 this is 1632 x 918, and the picture may take up to 1620
    // x 870 of it.
    const QSize room = on ? on->availableGeometry().size() * 0.85 : QSize(1024, 768);
    // Show decodes the file before it returns, so the wait cursor covers that time. If it finds
    // nothing to show, no window opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    preview_->Show(model_, focus_, room - QSize(12, 48));
    QApplication::restoreOverrideCursor();
}

void SListCtrl::OnColumnClick(int column) {
    if (!model_ || column >= modelColumns_)
        return;  // the details do not sort
    // A second click on a column reverses it, while a new column starts descending. From column 0
    // ascending, clicks on 0, 2 and 2 give 0 descending, 2 descending and 2 ascending. The column
    // restored from the profile counts as the current one, so a first click on it reverses the
    // saved direction.
    if (column == sortColumn_)
        ascending_ = !ascending_;
    else
        ascending_ = false;
    sortColumn_ = column;
    model_->Sort(column, ascending_);
    sorted_ = true;
    header_->setSortIndicatorShown(true);
    header_->setSortIndicator(column, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    viewport()->update();
}

}  // namespace lumora
