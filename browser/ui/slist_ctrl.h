// SListCtrl: the thumbnail list of the browse dialogs, a virtual list over the browser model.
//
// It stores no rows: texts, states and thumbnails come from the model when a row is painted,
// and a thumbnail's pixels live only while it is drawn. Once a second (the timer) it learns
// the model's row count, tells the model which rows are on screen (selected ones first) so
// that the scan loads those first, and repaints the rows whose thumbnails have arrived.
// Painting covers only the rows that meet the area to repaint, so a folder of thousands of
// pictures scrolls as fast as one of ten.
//
// The selection lives in the model (its rows' selection flags): clicks and keys change it
// there, and painting reads it back, so the two can never disagree.
//
// Four view types, numbered as the dialog's profile stores them: report 0 (one row per
// picture with the four columns and a header whose clicks sort), icon 1 (the thumbnail grid),
// small icon 2 (thumbnail with the name beside it, in rows), list 3 (the same in columns).
// Every view draws the cell-size thumbnail, as both image lists of the control are the one
// image list of cell-size images.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "browser/browser_model_interface.h"

class QDialog;
class QHeaderView;
class QStandardItemModel;

namespace lumora {

enum ListViewType : int32_t {
    kReportView = 0,
    kIconView = 1,
    kSmallIconView = 2,
    kListView = 3,
};

class SListCtrl final : public QAbstractScrollArea, public IBrowserView {
  public:
    static constexpr int kFrameWidth = 3;
    static constexpr int kTimerPeriodMs = 1000;

    // Reads "reverse_sort" and "column_no" from the profile section "SListCtrl".
    explicit SListCtrl(QWidget* parent = nullptr);
    // Writes them back.
    ~SListCtrl() override;

    void SetCellSize(int width, int height);  // before Attach
    // A new cell size while attached (the dialog's size slider): the rows are laid out again.
    void ResizeCells(int width, int height);
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    // The one-second timer; a double click ends `owner` with OK.
    void StartTimer(QDialog* owner);

    // IBrowserView.
    bool OnModelChanged(IBrowserModel* model) override;
    bool OnItemChanged(IBrowserModel* model) override;
    void Reset() override;
    void Attach(IBrowserModel* model) override;
    void Detach() override;
    bool IsItemVisible(int32_t index) override;

    void SetReportView() { SetViewType(kReportView); }
    void SetIconView() { SetViewType(kIconView); }
    void SetSmallIconView() { SetViewType(kSmallIconView); }
    void SetListView() { SetViewType(kListView); }
    void SetViewType(int32_t type);
    int32_t GetViewType() const { return viewType_; }
    void SelectAll();
    // Lays the items out again for the viewport's size (after a resize of the dialog).
    void Arrange();

    // What the control shows (for its dialog, the tests and the benchmark).
    int32_t ItemCount() const { return itemCount_; }
    bool ascending() const { return ascending_; }
    int32_t sortColumn() const { return sortColumn_; }
    IBrowserModel* model() const { return model_; }
    QHeaderView* header() const { return header_; }
    // A row's icon and whole-item rectangles in viewport coordinates.
    QRect IconRect(int32_t row) const;
    QRect ItemRect(int32_t row) const;
    // A report row's cell (viewport coordinates) and its text as drawn: the name column's
    // path cut from its start so that the file's name stays, the others from their end.
    QRect CellRect(int32_t row, int column) const;
    QString CellText(int32_t row, int column) const;
    // The row under a viewport point, or -1.
    int32_t HitTest(const QPoint& point) const;
    int32_t TopIndex() const;
    int32_t CountPerPage() const;
    void EnsureVisible(int32_t row);
    // Rows waiting for their thumbnails to be repainted.
    const std::vector<int32_t>& pending() const { return pending_; }
    // Rows painted since the counter was last taken (tests and the benchmark).
    int32_t TakePaintedCount();
    // One tick of the timer (it runs on its own once a second).
    void Tick();
    // The row the keyboard is on (drawn with a focus frame while the list has the focus), or -1.
    int32_t FocusRow() const { return focus_; }
    // Whether the header's arrow is shown: only after a sort of the rows as listed now.
    bool SortShown() const { return sorted_; }
    // The quick larger look at the focused row, which the P key opens and closes; null
    // while none is shown.
    class PicturePreview* Preview() const;
    void TogglePreview();
    // Whether the list still looks at the model quickly for the first screen's thumbnails.
    bool WatchingFirstScreen() const { return firstScreen_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    struct Grid {
        int pitchX = 1;
        int pitchY = 1;
        int perLine = 1;  // items per row (rows flow down) or per column (list view)
        bool columnMajor = false;
    };
    Grid Layout() const;
    int LabelHeight() const;
    int HeaderHeight() const;
    QPoint ItemOrigin(int32_t row) const;  // content coordinates
    QPoint ScrollOffset() const;
    void UpdateScrollBars();
    void LayoutHeader();
    void SetColumns();
    void FitColumns();
    void FitDetails(int client, int nameMinimum, std::vector<int>& widths, int& others) const;
    void StartFirstScreen();
    void PollFirstScreen();
    bool FirstScreenDrawn();
    std::vector<int32_t> RowsIn(const QRect& area) const;  // viewport coordinates
    void DrawItem(QPainter& painter, int32_t row, const QRect& area);
    void DrawThumbnail(QPainter& painter, int32_t row, const QRect& icon, bool selected);
    void DrawLabel(QPainter& painter, int32_t row, const QRect& item, const QRect& icon,
                   bool selected);
    QPixmap TextImage(const QString& text) const;
    void RedrawItem(int32_t row);
    void SelectOnly(int32_t row);
    void SetSelected(int32_t row, bool on);
    void MoveFocus(int32_t row, Qt::KeyboardModifiers modifiers);
    void OnColumnClick(int column);

    IBrowserModel* model_ = nullptr;
    bool ascending_ = true;
    int32_t sortColumn_ = 0;
    QPointer<QDialog> owner_;
    int cellWidth_ = -1;
    int cellHeight_ = -1;
    QTimer timer_;
    QTimer firstScreen_;  // quick looks until the first screen's thumbnails are drawn
    int firstPolls_ = 0;
    int modelColumns_ = 0;    // the model's columns; the details follow them
    bool sorted_ = false;     // the rows are in the order of the last column click
    bool userSized_ = false;  // the user dragged a column's edge
    bool fitting_ = false;
    std::vector<int32_t> pending_;
    // The image list: its two fixed images ("Loading...", "No data") and background.
    QPixmap loadingImage_;
    QPixmap noDataImage_;
    QColor imageBackground_;

    int32_t viewType_ = kIconView;
    int32_t itemCount_ = 0;  // the control's item count, set from the model on the timer
    int32_t focus_ = -1;
    int32_t anchor_ = -1;
    int32_t painted_ = 0;
    QHeaderView* header_ = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    QPointer<class PicturePreview> preview_;
};

}  // namespace lumora
