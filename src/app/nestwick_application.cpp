/*
 * Sets the application's name and icon, wraps event delivery so that a thrown error becomes a
 * warning box, and prepares Japanese texts and a font.
 */
#include "app/nestwick_application.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

#include "messages/message_catalogue.h"
#include "tray/profile_write_error.h"

namespace nestwick {

nestwick_application::nestwick_application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("nestwick"));
    setDesktopFileName(QStringLiteral("nestwick"));
    // The window may hide while the icon stays, so Qt must not end the program by itself; main
    // connects the quitting explicitly.
    setQuitOnLastWindowClosed(false);
    QIcon icon(QStringLiteral(":/icons/nestwick.svg"));
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/nestwick-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
}

bool nestwick_application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const profile_write_error& error) {
        // Its text names the file; the report adds the step that failed and why.
        message_box(error.report(), MB_OK | MB_ICONEXCLAMATION);
    } catch (const std::exception& error) {
        message_box(error.what(), MB_OK | MB_ICONEXCLAMATION);
    }
    // After an exception the event counts as not handled, and the event loop goes on.
    return false;
}

void set_up_language(QApplication& app)
{
    // The application owns a translator that loaded; one that did not is deleted at once and Qt
    // keeps its own texts.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;

    const QString gothic = QStringLiteral("IPAPGothic");
    if (QFontDatabase::families().contains(gothic)) {
        QFont font(gothic);
        // Takes over the size of the current font, so only the typeface changes.
        font.setPointSize(QApplication::font().pointSize());
        QApplication::setFont(font);
    }
}

} // namespace nestwick
