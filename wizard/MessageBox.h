#pragma once
// Every message box of the wizard goes through here: an information box with
// an OK button only (or a Yes/No question), captioned with the application
// name, its text plain text. Tests install a
// handler that answers instead, so a modal box never blocks them.

#include <QString>
#include <QWidget>

#include <functional>

namespace solvane::wizard {

using MessageBoxHandler = std::function<void(QWidget* owner, const QString& caption, const QString& text)>;

void ShowMessageBox(QWidget* owner, const QString& text);

// Replaces the handler; an empty one restores the real message box.
void SetMessageBoxHandler(MessageBoxHandler handler);

// A question with Yes and No (No the default); true for Yes.
using QuestionHandler = std::function<bool(QWidget* owner, const QString& caption, const QString& text)>;
bool AskYesNo(QWidget* owner, const QString& text);
void SetQuestionHandler(QuestionHandler handler);

}  // namespace solvane::wizard
