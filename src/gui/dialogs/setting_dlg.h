#pragma once

#include <QDialog>

#include "commands/prompts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nestwick {

// The options dialog: the periodic update on or off and its interval in minutes, the write-back
// soon after each save, and the start at login. It only shows and returns the values; reading
// the number out of the text is the command's job, so nothing typed here is refused.
class TSettingDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSettingDlg(QWidget* owner);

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
    QCheckBox* start_at_login_check;
    QPushButton* ok_button;
    QPushButton* cancel_button;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace nestwick
