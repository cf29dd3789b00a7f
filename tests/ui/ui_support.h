// Plays the user on the library's real dialogs (Qt's offscreen platform): a queue of steps,
// one per modal dialog in the order they open. A dialog the script did not plan for is
// cancelled, and every dialog is recorded.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/window_system.h"

namespace lumora::test {

class UserScript final : public ui::ScriptedUser {
  public:
    using Step = std::function<void(QDialog&)>;
    UserScript() : previous_(ui::SetScriptedUser(this)) {}
    ~UserScript() { ui::SetScriptedUser(previous_); }

    std::deque<Step> steps;
    // "title|text" of each dialog as it opened (text: a message box's text).
    std::vector<std::string> seen;

    void OnModal(QDialog& dialog) override;
    std::string Transcript() const;

  private:
    ui::ScriptedUser* previous_;
};

// The application, on Qt's offscreen platform, made once per test program.
QApplication& App();

// Processes events until pred holds; false after the (generous) deadline.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(60));

// A control of a dialog made from a template, by its identifier.
QWidget* ControlOf(QWidget& dialog, int id);
QLineEdit* EditOf(QWidget& dialog, int id);
void Click(QWidget& dialog, int id);

// Steps for message boxes: answer with a button, after checking caption and text.
UserScript::Step Answer(QMessageBox::StandardButton button, std::string expectText = {},
                        std::string expectCaption = {});
// A prompt step: types text and presses OK.
UserScript::Step Type(std::string text);

}  // namespace lumora::test
