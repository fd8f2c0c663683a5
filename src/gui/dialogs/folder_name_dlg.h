#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace nestwick {

class folder_name_check;

// Asks for the name of a tray sub-folder, new or renamed. The rules are check's: the OK button
// follows check.ok_enabled on every change of the text, and OK closes the dialog only when
// check.can_close agrees (it tells the user why not). Cancel, Escape and the close box close it
// unchecked.
class TFolderNameDlg : public QDialog {
    Q_OBJECT

public:
    TFolderNameDlg(QWidget* owner, const QString& caption, const std::string& initial_name,
                   const folder_name_check& check);

    // The text as typed (no trimming), UTF-8.
    std::string folder_name() const;

    void done(int result) override;

    QGroupBox* name_group;
    QLineEdit* folder_name_edit;
    QPushButton* ok_button;
    QPushButton* cancel_button;

private:
    void edtFolderNameChange();
    bool FormCloseQuery();

    const folder_name_check& check_;
};

} // namespace nestwick
