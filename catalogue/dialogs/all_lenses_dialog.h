// AllLensesDialog (template 174, "All lenses"): the lens table with focal lengths; picks a
// lens. The selection at closing (with either button) is the request's selectedLens, which
// the request's checks read while the dialog runs. Closing saves the catalogue.
#pragma once

#include <QDialog>

#include <lumora/frame/interaction.h>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace lumora {

class CameraList;

class AllLensesDialog final : public QDialog {
  public:
    AllLensesDialog(AllLensesRequest& request, QWidget* owner);
    static bool Run(AllLensesRequest& request);

    void accept() override;  // saves, then the checks must pass
    void reject() override;  // saves and closes

    QTreeWidget* list() const { return list_; }
    int32_t selectedRow() const { return selectedRow_; }
    int32_t useCount() const { return useCount_; }

  private:
    void Fill();
    void SelectRow(int row);
    void OnSelectionChanged();
    void OnFocalEdited();
    void OnNew();
    void OnDelete();
    void OnRename();
    void Save();
    int FindRow(const QString& name, bool ignoreCase) const;

    AllLensesRequest& request_;
    CameraList& catalogue_;
    brx::cstring& selected_;
    int32_t selectedRow_ = -1;
    int32_t useCount_ = 0;
    QTreeWidget* list_ = nullptr;
    QLineEdit* focal_ = nullptr;
    QLineEdit* uses_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* rename_ = nullptr;
    bool filling_ = false;
};

}  // namespace lumora
