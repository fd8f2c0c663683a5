#include "dialogs/file_select_dialog.h"

#include <QFile>

#include <utility>

#include "dialogs/dialog_layout.h"
#include "messages/message_catalogue.h"
#include "paths/file_system.h"

namespace nestwick {

file_select_dialog::file_select_dialog(QWidget* owner, const QString& title, const QString& filter,
                                       prompts::files_check check)
    : QFileDialog(owner, title), check_(std::move(check))
{
    setObjectName(QStringLiteral("dlgFileSelect"));
    // Qt's own dialog behaves the same on every desktop, and it is the one whose closing we
    // can hold back.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setOption(QFileDialog::ReadOnly, false);
    setNameFilter(filter);
    size_chooser(*this);
}

std::vector<std::string> file_select_dialog::chosen_paths() const
{
    std::vector<std::string> paths;
    for (const QString& file : selectedFiles())
        paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}

bool file_select_dialog::dlgFileSelectCanClose()
{
    const std::vector<std::string> paths = chosen_paths();
    // The chooser refuses read-only files itself, before anyone else looks at the choice.
    for (const std::string& path : paths) {
        if (is_read_only_file(path)) {
            message_box(message_text_with_path(msg_file_read_only, path), MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    return !check_ || check_(paths);
}

void file_select_dialog::done(int result)
{
    if (result == QDialog::Accepted && !dlgFileSelectCanClose())
        return;
    QFileDialog::done(result);
}

} // namespace nestwick
