#pragma once

#include <QColor>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

namespace nestwick {

// Icons for the tray tree: a folder with its closed and open picture, and each file the icon
// of its type. Types are looked up once and cached, so that thousands of files cost a
// handful of look-ups; a source that does not exist gets the generic file icon.
class file_icons {
public:
    file_icons();

    // Closed picture for the normal state, open picture for the selected state.
    const QIcon& folder() const { return folder_; }
    // The icon of a source file's type, by its name; generic when it does not exist.
    QIcon file(const QString& path);

    int type_lookups() const { return type_lookups_; }

private:
    QFileIconProvider provider_;
    QMimeDatabase mime_;
    QIcon folder_;
    QIcon generic_;
    QHash<QString, QIcon> by_type_;
    int type_lookups_ = 0;
};

// The icon with a small round badge in its lower right corner: a colour and a one-character
// mark, so that a state reads at a glance, also for those who cannot tell the colours apart.
QIcon with_badge(const QIcon& icon, const QColor& colour, QChar mark);

} // namespace nestwick
