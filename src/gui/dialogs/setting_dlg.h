#pragma once

#include <QDialog>

#include "commands/prompts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace nestwick {

// The options dialog: the periodic update on or off and its interval in minutes, the backups a
// write-back keeps, the write-back soon after each save, what the window's close box does, the
// start at login, and the program that shows two versions side by side. It shows and returns the values; reading the number out of the interval's
// text is the command's job, and OK closes it only when the command's check lets it.
//
// It is laid out for the desktop's font at any size: the controls take the room their texts
// need, never less than the design gave them, and the dialog is fixed at the size that makes.
class TSettingDlg : public QDialog {
    Q_OBJECT

public:
    // check: run on OK with the values left in the controls; false keeps the dialog open.
    explicit TSettingDlg(QWidget* owner, prompts::options_check check = {});

    // The controls start from options; options() is what the user left in them, the interval
    // text whether or not its edit is enabled.
    void set_options(const update_options& options);
    update_options options() const;

    // The interval can be edited only while the periodic update is checked.
    void UpdateIntervalEnabled();

    QGroupBox* update_group;
    QCheckBox* periodic_update_check;
    QLabel* interval_label;
    QLineEdit* interval_edit;
    QLabel* minutes_label;
    QCheckBox* write_back_on_save_check;
    QLabel* backup_count_label;
    QSpinBox* backup_count_spin;
    QCheckBox* close_to_tray_check;
    QCheckBox* start_at_login_check;
    QLabel* diff_program_label;
    QLineEdit* diff_program_edit; // the desktop's program for 差分を表示; empty: the built-in view
    QPushButton* ok_button;
    QPushButton* cancel_button;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The user ticked the periodic update: an interval of none becomes the suggested one.
    void chkRegularityClick(bool checked);

    prompts::options_check check_;
};

} // namespace nestwick
