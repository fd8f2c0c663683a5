/*
 * Runs a dialog built on the stack for one call, blocks in exec() and reads the answer before the
 * dialog is destroyed. The caller's checks run inside the dialogs as they try to close, so a
 * refused answer keeps exec() going and never gets back here. Cancelling comes back as an empty
 * list, nullopt or false.
 */
#include "dialogs/qt_prompts.h"

#include <QString>

#include <utility>

#include "dialogs/about_box.h"
#include "dialogs/diff_dlg.h"
#include "dialogs/browse_folder.h"
#include "dialogs/file_select_dialog.h"
#include "dialogs/folder_name_dlg.h"
#include "dialogs/setting_dlg.h"

namespace nestwick {

qt_prompts::qt_prompts(QWidget* owner, node_selector select)
    : owner_(owner), select_(std::move(select))
{
}

std::vector<std::string> qt_prompts::choose_files(const std::string& title,
                                                  const std::string& filter,
                                                  const files_check& check)
{
    // A new chooser each time: no name left over from the last run, and it starts in its own
    // default folder.
    file_select_dialog dialog(owner_, QString::fromStdString(title),
                              QString::fromStdString(filter), check);
    // An empty list means cancelled; the paths are read only after Accepted, once check has passed
    // them.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen_paths();
}

std::optional<std::string> qt_prompts::choose_folder(const std::string& title)
{
    std::string path;
    if (!BrowseFolder(title, path, owner_))
        return std::nullopt;
    return path;
}

std::optional<std::string> qt_prompts::ask_folder_name(const std::string& caption,
                                                       const std::string& initial,
                                                       const folder_name_check& check)
{
    // The dialog keeps a reference to check, which must outlive exec().
    TFolderNameDlg dialog(owner_, QString::fromStdString(caption), initial, check);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.folder_name();
}

bool qt_prompts::edit_options(update_options& options, const options_check& check)
{
    TSettingDlg dialog(owner_, check);
    dialog.set_options(options);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only after OK, so cancelling leaves the caller's options as they were.
    options = dialog.options();
    return true;
}

void qt_prompts::select_node(const tray_node& node)
{
    // Calling an empty std::function would throw, so without a selector this does nothing.
    if (select_)
        select_(node);
}

void qt_prompts::show_comparison(const file_comparison& comparison)
{
    TDiffDlg dialog(owner_, comparison);
    dialog.exec();
}

void qt_prompts::show_about()
{
    TAboutBox box(owner_);
    box.exec();
}

} // namespace nestwick
