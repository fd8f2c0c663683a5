/*
 * Runs a modal Qt folder chooser and hands back the picked folder, leaving path empty whenever it
 * returns false.
 */
#include "dialogs/browse_folder.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "dialogs/dialog_layout.h"

namespace nestwick {

bool BrowseFolder(const std::string& title, std::string& path, QWidget* owner)
{
    path.clear();
    QFileDialog dialog(owner, QString::fromStdString(title));
    dialog.setObjectName(QStringLiteral("dlgBrowseFolder"));
    // The same chooser on every desktop, one that tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Comes after the non-native option, because it looks for the tree view inside Qt's own
    // chooser to set the column widths.
    size_chooser(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // encodeName gives the bytes that file calls take; title, in contrast, is read as UTF-8.
    path = QFile::encodeName(chosen.front()).toStdString();
    return true;
}

} // namespace nestwick
