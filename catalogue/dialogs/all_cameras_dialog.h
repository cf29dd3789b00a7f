// AllCamerasDialog (template 170, "All Cameras"): every camera with its model, lens and focal
// length, and the edits of a model's pixel size and default lens and of a camera's lens,
// focal length and name. Opened on a model and serial number the catalogue lacks, it adds
// them. OK saves and runs the request's checks (the dialog stays open while one fails);
// Cancel saves and closes. Every edit goes straight into the catalogue in memory.
//
// Deleting a camera also records its serial number in its model's pending-deletion set, so
// that the next save removes its registry key: otherwise the next load from the registry
// would bring the deleted camera back.
#pragma once

#include <QDialog>

#include <lumora/frame/interaction.h>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace lumora {

class CameraList;
struct CameraModel;
struct CameraEntry;

class AllCamerasDialog final : public QDialog {
  public:
    AllCamerasDialog(AllCamerasRequest& request, QWidget* owner);
    static bool Run(AllCamerasRequest& request);

    void accept() override;
    void reject() override;

    QTreeWidget* list() const { return list_; }
    int32_t selectedRow() const { return selectedRow_; }
    CameraModel* selectedModel() const { return model_; }
    CameraEntry* selectedCamera() const { return camera_; }

  private:
    void Fill(brx::cstring preferredModel, brx::cstring preferredSerial, int preferredIndex);
    void OnSelectionChanged();
    void RefreshDetails();
    void UpdateRowFocal();
    void ChangeLens(bool defaultLens);
    void ChangePixelSize();
    void OnFocalEdited();
    void OnRadio();
    void OnOnly();
    void DeleteCamera();
    void RenameCamera();
    void Save();

    AllCamerasRequest& request_;
    CameraList& catalogue_;
    int32_t selectedRow_ = -1;
    CameraModel* model_ = nullptr;
    CameraEntry* camera_ = nullptr;
    bool refreshing_ = false;

    QTreeWidget* list_ = nullptr;
    QCheckBox* onlyModel_ = nullptr;
    QCheckBox* onlySerial_ = nullptr;
    QLineEdit* pixelSize_ = nullptr;            // 1050
    QLineEdit* cameraFocal_ = nullptr;          // 1051
    QLineEdit* cameraLens_ = nullptr;           // 1055
    QLineEdit* defaultLens_ = nullptr;          // 1056
    QRadioButton* useLens_ = nullptr;           // 1062
    QRadioButton* specify_ = nullptr;           // 1063
    QPushButton* changeCameraLens_ = nullptr;   // 1054
    QPushButton* changePixelSize_ = nullptr;    // 1057
    QPushButton* changeDefaultLens_ = nullptr;  // 1058
    QPushButton* deleteCamera_ = nullptr;       // 5
    QPushButton* rename_ = nullptr;             // 9
};

}  // namespace lumora
