/*
 * Chooses icons for folders and files from the desktop theme, with Qt's own provider icons as the
 * fallback. The constructor prepares the folder and generic icons, and file() looks up others by
 * suffix and keeps each result in by_type_.
 */
#include "platform/desktop/file_icons.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace nestwick {
namespace {

QIcon with_selected_picture(const QIcon& normal, const QIcon& selected)
{
    QIcon icon;
    for (int size : {16, 22, 32}) {
        icon.addPixmap(normal.pixmap(size, size), QIcon::Normal);
        icon.addPixmap(selected.pixmap(size, size), QIcon::Selected);
    }
    return icon;
}

} // namespace

file_icons::file_icons()
{
    const QIcon closed = QIcon::fromTheme(QStringLiteral("folder"), provider_.icon(QFileIconProvider::Folder));
    // A theme without an open folder shows the closed one when selected too.
    const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), closed);
    folder_ = with_selected_picture(closed, open);
    generic_ = QIcon::fromTheme(QStringLiteral("text-x-generic"), provider_.icon(QFileIconProvider::File));
}

QIcon file_icons::file(const QString& path)
{
    // One stat tells a missing source; the type comes from the name alone.
    struct stat info {};
    const QByteArray native = path.toLocal8Bit();
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return generic_;
    // Only the last suffix counts, in lower case, so "a.tar.GZ" and "b.gz" share the cache key
    // "gz".
    const QString suffix = QFileInfo(path).suffix().toLower();
    const auto cached = by_type_.constFind(suffix);
    if (cached != by_type_.constEnd())
        return *cached;
    ++type_lookups_;
    const QMimeType type = mime_.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    // The fallback is cached as well, so an unknown suffix is looked up only once.
    if (icon.isNull())
        icon = generic_;
    by_type_.insert(suffix, icon);
    return icon;
}

} // namespace nestwick
