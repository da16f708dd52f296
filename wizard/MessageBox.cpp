#include "wizard/MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace solvane::wizard {

namespace {
MessageBoxHandler& Handler()
{
    // Built on first use, so a handler can be set even during another file's static
    // initialisation.
    static MessageBoxHandler handler;
    return handler;
}
QuestionHandler& Questions()
{
    static QuestionHandler handler;
    return handler;
}
}  // namespace

void ShowMessageBox(QWidget* owner, const QString& text)
{
    const QString caption = QCoreApplication::applicationName();
    if (Handler()) {
        Handler()(owner, caption, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    // Text from files (a backup's time, a folder's name) is text, never
    // markup: the automatic format would take a tag in it for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    Handler() = std::move(handler);
}

bool AskYesNo(QWidget* owner, const QString& text)
{
    const QString caption = QCoreApplication::applicationName();
    if (Questions())
        return Questions()(owner, caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetQuestionHandler(QuestionHandler handler)
{
    Questions() = std::move(handler);
}

}  // namespace solvane::wizard
