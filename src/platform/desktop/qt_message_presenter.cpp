/*
 * Shows a modal Qt message box for a caller that speaks in MB_ flags, and turns the button pressed
 * back into an ID code.
 */
#include "platform/desktop/qt_message_presenter.h"

#include <QApplication>
#include <QMessageBox>

namespace nestwick {

int qt_message_presenter::show(const std::string& caption, const std::string& text, mb_flags flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Any type other than MB_YESNO gets a single OK button.
    const bool question = (flags & MB_TYPEMASK) == MB_YESNO;
    if (question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (!question)
        return IDOK;
    // Whatever ends the box without Yes, such as Escape, counts as IDNO.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

} // namespace nestwick
