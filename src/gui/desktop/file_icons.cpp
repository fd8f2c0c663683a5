/*
 * Makes icons from the desktop's theme: with_badge paints a round mark onto an icon, and
 * file_icons picks pictures for folders and files. file works by suffix and keeps each result in
 * by_type_, so the type database is asked once per suffix. The constructor sets generic_, on which
 * file falls back.
 */
#include "desktop/file_icons.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "os/files.h"

namespace nestwick {
namespace {

// Puts the second icon under the Selected mode, so a view shows the open folder for a selected row
// by itself.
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

QIcon with_badge(const QIcon& icon, const QColor& colour, QChar mark)
{
    QIcon badged;
    for (int size : {16, 22, 32, 48, 64}) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            QPixmap picture(size, size);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawPixmap(0, 0, icon.pixmap(size, size, mode));
            // Whole-number arithmetic: at 16 pixels the badge is 10 wide and starts at 6, with a
            // mark 8 high; at 64 it is 40 wide and starts at 24.
            const int side = size * 5 / 8;
            const QRectF badge(size - side, size - side, side, side);
            painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
            painter.setBrush(colour);
            painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(std::max(6, side * 4 / 5));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, QString(mark));
            // The painter must let go of the picture before the icon takes it.
            painter.end();
            badged.addPixmap(picture, mode);
        }
    }
    return badged;
}

file_icons::file_icons()
{
    const QIcon closed = QIcon::fromTheme(QStringLiteral("folder"), provider_.icon(QFileIconProvider::Folder));
    // A theme without an open folder gives the closed one for both modes.
    const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), closed);
    folder_ = with_selected_picture(closed, open);
    generic_ = QIcon::fromTheme(QStringLiteral("text-x-generic"), provider_.icon(QFileIconProvider::File));
}

QIcon file_icons::file(const QString& path)
{
    // One stat tells a missing source; the type comes from the name alone.
    os::file_status info;
    if (!os::stat(path.toLocal8Bit().toStdString(), info) || info.type != os::file_type::regular)
        return generic_;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const auto cached = by_type_.constFind(suffix);
    if (cached != by_type_.constEnd())
        return *cached;
    ++type_lookups_;
    // The made-up name keeps the lookup to the extension: "Report.PDF" is looked up as "x.pdf".
    const QMimeType type = mime_.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = generic_;
    // A suffix that ended at generic_ is stored too, so it is not looked up again.
    by_type_.insert(suffix, icon);
    return icon;
}

} // namespace nestwick
