#pragma once

#include <QFileDialog>

#include <string>
#include <vector>

#include "commands/prompts.h"

namespace nestwick {

// The chooser of files to copy into the tray: several existing files at once, read-only files
// refused, and the caller's check run on the chosen paths before it may close. A refusal keeps
// it open with the selection, so the user can change it or cancel.
class file_select_dialog : public QFileDialog {
    Q_OBJECT

public:
    file_select_dialog(QWidget* owner, const QString& title, const QString& filter,
                       prompts::files_check check);

    // The chosen paths as the file system spells them, in the chooser's order.
    std::vector<std::string> chosen_paths() const;

    // QFileDialog::accept has made sure that the files exist (and has stepped into a folder
    // whose name was typed) by the time it closes with Accepted, so the checks go here.
    void done(int result) override;

private:
    bool dlgFileSelectCanClose();

    prompts::files_check check_;
};

} // namespace nestwick
