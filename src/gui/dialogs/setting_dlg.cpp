#include "dialogs/setting_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "dialogs/dialog_layout.h"
#include "desktop/design_metrics.h"

namespace nestwick {
namespace {

constexpr double design_dpi = 96;
// How far a row of check boxes lies below the one above it.
constexpr int row_step = 22;

} // namespace

TSettingDlg::TSettingDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      update_group(new QGroupBox(QStringLiteral("更新(&U):"), this)),
      periodic_update_check(new QCheckBox(QStringLiteral("定期的に更新する(&G)"), update_group)),
      interval_label(new QLabel(QStringLiteral("間隔(&I):"), update_group)),
      interval_edit(new QLineEdit(QStringLiteral("0"), update_group)),
      minutes_label(new QLabel(QStringLiteral("分"), update_group)),
      write_back_on_save_check(
          new QCheckBox(QStringLiteral("保存したらすぐに書き戻す(&W)"), update_group)),
      start_at_login_check(new QCheckBox(QStringLiteral("ログイン時に起動する(&L)"), this)),
      ok_button(new QPushButton(QStringLiteral("OK"), this)),
      cancel_button(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setObjectName(QStringLiteral("TSettingDlg"));
    update_group->setObjectName(QStringLiteral("GroupBox3"));
    periodic_update_check->setObjectName(QStringLiteral("chkRegularity"));
    interval_label->setObjectName(QStringLiteral("Label1"));
    interval_edit->setObjectName(QStringLiteral("edtInterval"));
    minutes_label->setObjectName(QStringLiteral("Label2"));
    write_back_on_save_check->setObjectName(QStringLiteral("chkWriteBackOnSave"));
    start_at_login_check->setObjectName(QStringLiteral("chkStartAtLogin"));
    ok_button->setObjectName(QStringLiteral("btnOK"));
    cancel_button->setObjectName(QStringLiteral("btnCancel"));

    setWindowTitle(QStringLiteral("オプション"));
    const design_metrics m(owner, design_dpi);
    setFont(m.font(12));
    // The design's rows, and below them one row in the group box and one under it, each as
    // high as the periodic update's row and as far from what is above it.
    setFixedSize(m.size(284, 91 + 2 * row_step));
    update_group->setGeometry(m.rect(8, 8, 269, 44 + row_step));
    periodic_update_check->setGeometry(m.rect(16, 18, 129, 17));
    interval_label->setGeometry(m.rect(156, 20, 37, 12));
    interval_edit->setGeometry(m.rect(204, 17, 32, 20));
    minutes_label->setGeometry(m.rect(244, 20, 12, 12));
    write_back_on_save_check->setGeometry(m.rect(16, 18 + row_step, 245, 17));
    start_at_login_check->setGeometry(m.rect(16, 60 + row_step, 253, 17));
    ok_button->setGeometry(m.rect(92, 60 + 2 * row_step, 89, 25));
    cancel_button->setGeometry(m.rect(188, 60 + 2 * row_step, 89, 25));

    // The hints are not shown as pop-ups (they would cover the edit while typing); screen
    // readers still get them.
    periodic_update_check->setAccessibleDescription(
        QStringLiteral("一定時間ごとにファイルを更新するときチェックします"));
    interval_edit->setAccessibleDescription(QStringLiteral("定期更新の間隔を指定します"));
    write_back_on_save_check->setAccessibleDescription(
        QStringLiteral("コピーを保存したら、2秒ほど後に元のファイルへ書き戻すときチェックします"));
    start_at_login_check->setAccessibleDescription(
        QStringLiteral("ログインしたときにこのプログラムを起動するときチェックします"));

    // A number of minutes: an input method would only stand between the user and the digits.
    interval_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    interval_edit->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    // Without a buddy Qt would print the label's ampersand instead of underlining its key.
    interval_label->setBuddy(interval_edit);

    // The design's widths were what its own font needed. Where this font needs more (measured
    // now that the buddy hides the ampersand), the row makes room from left to right and keeps
    // its gaps; the group box and the dialog widen with it, and the buttons keep to the right
    // edge, as their anchors say. The edit keeps its width.
    QWidget* const row[] = {periodic_update_check, interval_label, interval_edit, minutes_label};
    int shift = 0;
    for (QWidget* control : row) {
        control->move(control->x() + shift, control->y());
        if (control != interval_edit)
            shift += fit_text(*control);
    }
    // The rows of one check box each take the room of the whole row; the widest row sets the
    // dialog's width.
    const int write_back_shift = fit_text(*write_back_on_save_check);
    const int login_shift = fit_text(*start_at_login_check);
    shift = std::max({shift, write_back_shift, login_shift});
    write_back_on_save_check->resize(write_back_on_save_check->width() + shift - write_back_shift,
                                     write_back_on_save_check->height());
    start_at_login_check->resize(start_at_login_check->width() + shift - login_shift,
                                 start_at_login_check->height());
    widen_dialog(*this, shift, {update_group}, {ok_button, cancel_button});

    ok_button->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    cancel_button->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ok_button->setDefault(true);
    ok_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // toggled, not clicked: the rule must also hold when the box is set from the values.
    connect(periodic_update_check, &QCheckBox::toggled, this, &TSettingDlg::UpdateIntervalEnabled);

    setTabOrder(ok_button, cancel_button);
    setTabOrder(cancel_button, periodic_update_check);
    setTabOrder(periodic_update_check, interval_edit);
    setTabOrder(interval_edit, write_back_on_save_check);
    setTabOrder(write_back_on_save_check, start_at_login_check);
    ok_button->setFocus();

    UpdateIntervalEnabled();
    centre_on_screen(*this);
}

void TSettingDlg::set_options(const update_options& options)
{
    periodic_update_check->setChecked(options.use_timer);
    interval_edit->setText(QString::fromStdString(options.interval_text));
    write_back_on_save_check->setChecked(options.write_back_on_save);
    start_at_login_check->setChecked(options.start_at_login);
    UpdateIntervalEnabled();
}

update_options TSettingDlg::options() const
{
    return update_options{periodic_update_check->isChecked(), interval_edit->text().toStdString(),
                          write_back_on_save_check->isChecked(), start_at_login_check->isChecked()};
}

void TSettingDlg::UpdateIntervalEnabled()
{
    interval_edit->setEnabled(periodic_update_check->isChecked());
}

void TSettingDlg::showEvent(QShowEvent* event)
{
    UpdateIntervalEnabled();
    QDialog::showEvent(event);
}

} // namespace nestwick
