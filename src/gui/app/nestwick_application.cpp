#include "app/nestwick_application.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <exception>

#include "messages/message_catalogue.h"
#include "settings/profile_write_error.h"

namespace nestwick {
namespace {

// Whether a family sets Latin letters at widths of their own. Fontconfig calls a Japanese font
// with half- and full-width cells "dual", not monospaced, so Qt does not count it as fixed
// pitch; its narrow letters still stand as far apart as its wide ones.
bool sets_letters_proportionally(const QString& family)
{
    QFont font(family);
    font.setPixelSize(32);
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) !=
           metrics.horizontalAdvance(QLatin1Char('W'));
}

// Whether a family's name, in any of its spellings, calls it a gothic (sans-serif) face.
bool named_gothic(const QString& family)
{
    for (const char16_t* word : {u"gothic", u"ゴシック", u"sans"}) {
        if (family.contains(QString::fromUtf16(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The Japanese proportional font the dialogs are set in, as the font database names it in the
// running locale ("IPAPGothic" or "IPA Pゴシック" are the same family). The desktop's own font
// when it is one already; otherwise a gothic before any other face. Empty when no font of the
// database sets Japanese proportionally.
QString japanese_proportional_font()
{
    QStringList candidates;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
        if (!QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family) &&
            sets_letters_proportionally(family))
            candidates.push_back(family);
    }
    const QString desktop = QFontInfo(QApplication::font()).family();
    if (candidates.contains(desktop))
        return desktop;
    std::stable_partition(candidates.begin(), candidates.end(), named_gothic);
    return candidates.isEmpty() ? QString() : candidates.front();
}

} // namespace

nestwick_application::nestwick_application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("nestwick"));
    setDesktopFileName(QStringLiteral("nestwick"));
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
    return false;
}

void set_up_language(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;

    // Without a Japanese font the desktop's stays, and Qt finds glyphs where it can.
    const QString gothic = japanese_proportional_font();
    if (!gothic.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamily(gothic);
        QApplication::setFont(font);
    }
}

} // namespace nestwick
