/*
 * Turns a path into a file URL for a replaceable function, and starts argument lists as detached
 * processes.
 */
#include "desktop/qt_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QUrl>

namespace nestwick {

qt_opener::qt_opener() : open_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

bool qt_opener::open(const std::string& path)
{
    return open_(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool qt_opener::run(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    QStringList arguments;
    // No shell splits the arguments: {"a", "b c"} starts a with the single argument "b c".
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    return QProcess::startDetached(QString::fromStdString(argv[0]), arguments);
}

} // namespace nestwick
