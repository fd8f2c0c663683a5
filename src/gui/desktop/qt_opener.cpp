#include "desktop/qt_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace nestwick {

qt_opener::qt_opener() : open_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

bool qt_opener::open(const std::string& path)
{
    return open_(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace nestwick
