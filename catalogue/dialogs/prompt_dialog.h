// PromptDialog (template 175): asks for one value and checks it with its validator before
// it closes with OK.
#pragma once

#include <QDialog>

#include <lumora/frame/interaction.h>

class QLineEdit;
class QLabel;

namespace lumora {

class PromptDialog final : public QDialog {
  public:
    PromptDialog(PromptRequest& request, QWidget* owner);
    // Runs it modally; true when closed with OK, the request's value then validated.
    static bool Run(PromptRequest& request);

    QLineEdit* edit() const { return edit_; }
    void accept() override;

  private:
    PromptRequest& request_;
    QLineEdit* edit_ = nullptr;
    QLabel* label_ = nullptr;
};

}  // namespace lumora
