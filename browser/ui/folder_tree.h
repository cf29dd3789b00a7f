// CFolderTree: the folder tree on the left of the browse dialog, over the shell namespace
// (platform/shell_namespace.h) from "Desktop" down, folders only.
//
// Levels are filled when first expanded: an item whose folder has sub-folders carries one
// placeholder child "_DUMMY_" (no record) until then, so that it shows an expand button.
// Each real item carries its record: its absolute identifier list. Selecting a folder that
// has a file-system path points the browser model at it (full refresh); selecting a virtual
// folder (Desktop, Computer) leaves the model where it was.
#pragma once

#include <QTreeWidget>
#include <string>
#include <string_view>

#include "brx/cstring.h"
#include "platform/shell_namespace.h"

class QFileIconProvider;

namespace lumora {

class BrowserModel;

class CFolderTree final : public QTreeWidget {
  public:
    static constexpr const char* kPlaceholder = "_DUMMY_";

    explicit CFolderTree(QWidget* parent = nullptr, ShellNamespace shell = ShellNamespace());
    ~CFolderTree() override;

    // Builds the root "Desktop" with its placeholder.
    void Initialize(QWidget* owner);
    void SetModel(BrowserModel* model) { model_ = model; }
    // Expands from the root down to the folder of path, selecting each level on the way;
    // a path the namespace cannot parse or reach leaves the tree as it was.
    void SelectPath(std::string_view path);
    brx::cstring GetSelectedPath() const { return selectedPath_; }

    // Fills an item's level if it still holds its placeholder (what expanding does).
    void FillItem(QTreeWidgetItem* item);
    const ShellNamespace& shell() const { return shell_; }
    // The identifier list an item's record holds; false for the placeholder.
    static bool RecordOf(const QTreeWidgetItem* item, ShellIdList& out);

  private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const ShellChild& child,
                             const ShellIdList& ids);
    QIcon IconFor(ShellKind kind, const ShellIdList& ids) const;
    void OnSelectionChanged(QTreeWidgetItem* item);

    ShellNamespace shell_;
    QFileIconProvider* icons_;
    brx::cstring selectedPath_;
    BrowserModel* model_ = nullptr;
    QWidget* owner_ = nullptr;
};

}  // namespace lumora
