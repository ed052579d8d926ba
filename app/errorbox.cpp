/*
 * Shows message boxes titled after the executable's file name, with plain text so that a message
 * is never read as markup.
 */
#include "app/errorbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString ProgramTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // Cut at the first full stop, or kept whole when there is none.
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString &message)
{
    // An empty message is left empty; otherwise the last character is compared by its code.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

void ShowBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    // Each box is modal and returns only once its OK is pressed.
    QMessageBox box(icon, ProgramTitle(QCoreApplication::applicationFilePath()), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ShowErrorBox(QWidget *parent, const QString &message)
{
    ShowBox(parent, QMessageBox::Critical, ErrorBoxText(message));
}

void ShowMessage(QWidget *parent, const QString &message)
{
    ShowBox(parent, QMessageBox::NoIcon, message);
}

bool AskYesNo(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, ProgramTitle(QCoreApplication::applicationFilePath()), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // exec returns the button pressed; Escape counts as "Não".
    return box.exec() == QMessageBox::Yes;
}
