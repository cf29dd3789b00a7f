/*
 * Shows the folder hierarchy as a tree that reads each level only when it is needed. Real items
 * carry their identifier list from the root, while a placeholder child marks an item not yet
 * filled. Expanding an item fills it; selecting one turns its identifiers into a path and points
 * the model at it. SelectPath walks down by the same two steps. Initialize must come first to make
 * the root, and until a model is set a selection only records its path.
 */
#include "browser/ui/folder_tree.h"

#include <QFileIconProvider>
#include <QHeaderView>

#include "browser/browser_model.h"
#include "platform/qt/window_system.h"

namespace lumora {

using ui::Q;

namespace {

constexpr int kRecordRole = Qt::UserRole;  // the identifier list (QStringList)
// Needed because the root's identifier list is empty, just like the data of a placeholder; the
// flag tells them apart.
constexpr int kHasRecordRole = Qt::UserRole + 1;

QStringList ToStrings(const ShellIdList& ids) {
    QStringList out;
    for (const std::string& id : ids) out << Q(id);
    return out;
}

}  // namespace

CFolderTree::CFolderTree(QWidget* parent, ShellNamespace shell)
    : QTreeWidget(parent), shell_(std::move(shell)), icons_(new QFileIconProvider) {
    setObjectName("CFolderTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { FillItem(item); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelectionChanged(current); });
}

CFolderTree::~CFolderTree() {
    // QFileIconProvider is no QObject, so no parent deletes it.
    delete icons_;
}

// Returns false for null and for a placeholder, and then leaves out unchanged.
bool CFolderTree::RecordOf(const QTreeWidgetItem* item, ShellIdList& out) {
    if (!item || !item->data(0, kHasRecordRole).toBool())
        return false;
    out.clear();
    for (const QString& s : item->data(0, kRecordRole).toStringList())
        out.push_back(s.toStdString());
    return true;
}

QIcon CFolderTree::IconFor(ShellKind kind, const ShellIdList& ids) const {
    switch (kind) {
        case ShellKind::Desktop:
            return icons_->icon(QFileIconProvider::Desktop);
        case ShellKind::Computer:
            return icons_->icon(QFileIconProvider::Computer);
        case ShellKind::Volume:
            return icons_->icon(QFileIconProvider::Drive);
        default:
            break;
    }
    if (auto path = shell_.PathFromIdList(ids))
        return icons_->icon(QFileInfo(Q(*path)));
    return icons_->icon(QFileIconProvider::Folder);
}

void CFolderTree::Initialize(QWidget* owner) {
    owner_ = owner;
    clear();
    auto* root = new QTreeWidgetItem(this, QStringList{"Desktop"});
    root->setData(0, kRecordRole, QStringList{});
    root->setData(0, kHasRecordRole, true);
    root->setIcon(0, IconFor(ShellKind::Desktop, {}));
    new QTreeWidgetItem(root, QStringList{kPlaceholder});
}

QTreeWidgetItem* CFolderTree::AddItem(QTreeWidgetItem* parent, const ShellChild& child,
                                      const ShellIdList& ids) {
    auto* item = new QTreeWidgetItem(parent, QStringList{Q(child.displayName)});
    item->setData(0, kRecordRole, ToStrings(ids));
    item->setData(0, kHasRecordRole, true);
    item->setIcon(0, IconFor(child.kind, ids));
    // The placeholder makes Qt draw the expander before the subfolders have been read.
    if (child.hasSubFolders)
        new QTreeWidgetItem(item, QStringList{kPlaceholder});
    return item;
}

void CFolderTree::FillItem(QTreeWidgetItem* item) {
    ShellIdList ids;
    // A first child with a record means the item was filled before. Each folder is therefore read
    // once, and folders made later do not appear until Initialize rebuilds the tree.
    if (!RecordOf(item, ids) || item->childCount() == 0 || RecordOf(item->child(0), ids))
        return;  // no children, or filled before
    RecordOf(item, ids);
    delete item->takeChild(0);  // the placeholder
    for (const ShellChild& child : shell_.EnumerateFolders(ids)) {
        ShellIdList childIds = ids;
        childIds.push_back(child.id);
        AddItem(item, child, childIds);
    }
}

void CFolderTree::OnSelectionChanged(QTreeWidgetItem* item) {
    ShellIdList ids;
    if (!RecordOf(item, ids))
        return;
    const std::optional<std::string> path = shell_.PathFromIdList(ids);
    if (!path)
        return;  // a virtual folder: the list stays on the previous one
    selectedPath_ = *path;
    if (model_) {
        model_->SetDirectory(*path);
        model_->Refresh(true);
    }
}

void CFolderTree::SelectPath(std::string_view path) {
    const std::optional<ShellIdList> parsed = shell_.ParseThroughPlaces(path);
    if (!parsed || topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* current = topLevelItem(0);
    // For identifiers a, b, c the root's children are searched for a, then a's for b, then b's for
    // c. A level not found ends the walk with the last one reached still selected.
    for (size_t depth = 0; depth < parsed->size(); ++depth) {
        FillItem(current);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            ShellIdList ids;
            if (RecordOf(current->child(i), ids) && ids.size() == depth + 1 &&
                ShellNamespace::CompareIds(ids.back(), (*parsed)[depth]))
                next = current->child(i);
        }
        if (!next)
            return;
        // Expanding may call FillItem again, which returns at once because the item is filled.
        // setCurrentItem runs OnSelectionChanged, so each level with a path passes through the
        // model.
        current->setExpanded(true);
        setCurrentItem(next);
        current = next;
    }
    scrollToItem(current);
}

}  // namespace lumora
