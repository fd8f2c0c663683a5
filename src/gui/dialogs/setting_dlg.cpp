#include "dialogs/setting_dlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <utility>

#include "commands/tray_commands.h"
#include "desktop/design_metrics.h"
#include "settings/option_table.h"

namespace nestwick {
namespace {

constexpr double design_dpi = 96;

// A row of controls side by side, each gap as the design drew it before the control after it.
QHBoxLayout* row_of_controls(std::initializer_list<std::pair<int, QWidget*>> controls)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    for (const auto& [gap, control] : controls) {
        row->addSpacing(gap);
        row->addWidget(control);
    }
    row->addStretch(1);
    return row;
}

} // namespace

TSettingDlg::TSettingDlg(QWidget* owner, prompts::options_check check)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      update_group(new QGroupBox(QStringLiteral("更新(&U):"), this)),
      periodic_update_check(new QCheckBox(QStringLiteral("定期的に更新する(&G)"), update_group)),
      interval_label(new QLabel(QStringLiteral("間隔(&I):"), update_group)),
      interval_edit(new QLineEdit(QStringLiteral("0"), update_group)),
      minutes_label(new QLabel(QStringLiteral("分"), update_group)),
      write_back_on_save_check(
          new QCheckBox(QStringLiteral("保存したらすぐに書き戻す(&W)"), update_group)),
      backup_count_label(new QLabel(QStringLiteral("残すバックアップの数(&B):"), update_group)),
      backup_count_spin(new QSpinBox(update_group)),
      close_to_tray_check(new QCheckBox(QStringLiteral("閉じるボタンでトレイに格納する(&C)"), this)),
      start_at_login_check(new QCheckBox(QStringLiteral("ログイン時に起動する(&L)"), this)),
      diff_program_label(new QLabel(QStringLiteral("差分を表示するプログラム(&D):"), this)),
      diff_program_edit(new QLineEdit(this)),
      ok_button(new QPushButton(QStringLiteral("OK"), this)),
      cancel_button(new QPushButton(QStringLiteral("キャンセル"), this)),
      check_(std::move(check))
{
    setObjectName(QStringLiteral("TSettingDlg"));
    update_group->setObjectName(QStringLiteral("GroupBox3"));
    periodic_update_check->setObjectName(QStringLiteral("chkRegularity"));
    interval_label->setObjectName(QStringLiteral("Label1"));
    interval_edit->setObjectName(QStringLiteral("edtInterval"));
    minutes_label->setObjectName(QStringLiteral("Label2"));
    write_back_on_save_check->setObjectName(QStringLiteral("chkWriteBackOnSave"));
    backup_count_label->setObjectName(QStringLiteral("lblBackupCount"));
    backup_count_spin->setObjectName(QStringLiteral("spnBackupCount"));
    close_to_tray_check->setObjectName(QStringLiteral("chkCloseToTray"));
    start_at_login_check->setObjectName(QStringLiteral("chkStartAtLogin"));
    diff_program_label->setObjectName(QStringLiteral("lblDiffProgram"));
    diff_program_edit->setObjectName(QStringLiteral("edtDiffProgram"));
    ok_button->setObjectName(QStringLiteral("btnOK"));
    cancel_button->setObjectName(QStringLiteral("btnCancel"));
    setWindowTitle(QStringLiteral("オプション"));

    // The desktop's font, whatever its size: the layout grows with it. The design's pixels
    // (at 96 dots per inch) are the least each gap and control gets.
    const design_metrics m(owner, design_dpi);
    for (QWidget* box : {static_cast<QWidget*>(periodic_update_check), static_cast<QWidget*>(write_back_on_save_check),
                         static_cast<QWidget*>(close_to_tray_check), static_cast<QWidget*>(start_at_login_check)})
        box->setMinimumHeight(m.px(17));
    // Room for the longest interval anyone types, at least the design's width.
    interval_edit->setMinimumWidth(
        std::max(m.px(32), interval_edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + m.px(8)));
    interval_edit->setMaximumWidth(interval_edit->minimumWidth());
    interval_edit->setMinimumHeight(m.px(20));
    const option_row& backups = row_of(option::backup_count);
    backup_count_spin->setRange(backups.min, backups.max);
    backup_count_spin->setMinimumHeight(m.px(20));
    for (QPushButton* button : {ok_button, cancel_button})
        button->setMinimumSize(m.size(89, 25));
    diff_program_edit->setMinimumHeight(m.px(20));
    diff_program_edit->setPlaceholderText(QStringLiteral("例: meld(空欄: Nestwickの差分表示)"));

    auto* group_rows = new QVBoxLayout(update_group);
    group_rows->setContentsMargins(m.px(8), m.px(4), m.px(8), m.px(6));
    group_rows->setSpacing(m.px(5));
    group_rows->addLayout(row_of_controls({{0, periodic_update_check},
                                           {m.px(11), interval_label},
                                           {m.px(11), interval_edit},
                                           {m.px(8), minutes_label}}));
    group_rows->addWidget(write_back_on_save_check);
    group_rows->addLayout(row_of_controls({{0, backup_count_label}, {m.px(11), backup_count_spin}}));
    update_group->setMinimumWidth(m.px(269));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(m.px(7));
    buttons->addStretch(1);
    buttons->addWidget(ok_button);
    buttons->addWidget(cancel_button);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(m.px(8), m.px(8), m.px(7), m.px(6));
    rows->setSpacing(m.px(5));
    rows->addWidget(update_group);
    rows->addLayout(row_of_controls({{m.px(8), close_to_tray_check}}));
    rows->addLayout(row_of_controls({{m.px(8), start_at_login_check}}));
    rows->addSpacing(m.px(3));
    rows->addLayout(row_of_controls({{m.px(8), diff_program_label}}));
    auto* diff_row = new QHBoxLayout;
    diff_row->addSpacing(m.px(8));
    diff_row->addWidget(diff_program_edit, 1);
    rows->addLayout(diff_row);
    rows->addSpacing(m.px(3));
    rows->addLayout(buttons);
    // Fixed in size, at the size the texts need.
    rows->setSizeConstraint(QLayout::SetFixedSize);

    // The hints are not shown as pop-ups (they would cover the edit while typing); screen
    // readers still get them.
    periodic_update_check->setAccessibleDescription(
        QStringLiteral("一定時間ごとにファイルを更新するときチェックします"));
    interval_edit->setAccessibleDescription(QStringLiteral("定期更新の間隔を指定します"));
    write_back_on_save_check->setAccessibleDescription(
        QStringLiteral("コピーを保存したら、2秒ほど後に元のファイルへ書き戻すときチェックします"));
    backup_count_spin->setAccessibleDescription(
        QStringLiteral("書き戻すときに残す、元のファイルの前の内容の数です。1なら「.bak」だけを残します"));
    close_to_tray_check->setAccessibleDescription(
        QStringLiteral("ウィンドウの閉じるボタンで終了せずに通知領域へしまうときチェックします"));
    start_at_login_check->setAccessibleDescription(
        QStringLiteral("ログインしたときにこのプログラムを起動するときチェックします"));
    diff_program_edit->setAccessibleDescription(QStringLiteral(
        "差分を表示で使うプログラムと、そのオプションです。2つのファイルが後に付けて渡されます。空欄のときはNestwickの差分表示を使います"));

    // A number of minutes: an input method would only stand between the user and the digits.
    interval_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    interval_edit->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    // Without a buddy Qt would print the label's ampersand instead of underlining its key.
    interval_label->setBuddy(interval_edit);
    backup_count_label->setBuddy(backup_count_spin);
    diff_program_label->setBuddy(diff_program_edit);

    ok_button->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    cancel_button->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ok_button->setDefault(true);
    ok_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // toggled, not clicked: the rule must also hold when the box is set from the values.
    connect(periodic_update_check, &QCheckBox::toggled, this, &TSettingDlg::UpdateIntervalEnabled);
    // clicked: only the user's own tick suggests an interval.
    connect(periodic_update_check, &QCheckBox::clicked, this, &TSettingDlg::chkRegularityClick);

    setTabOrder(ok_button, cancel_button);
    setTabOrder(cancel_button, periodic_update_check);
    setTabOrder(periodic_update_check, interval_edit);
    setTabOrder(interval_edit, write_back_on_save_check);
    setTabOrder(write_back_on_save_check, backup_count_spin);
    setTabOrder(backup_count_spin, close_to_tray_check);
    setTabOrder(close_to_tray_check, start_at_login_check);
    setTabOrder(start_at_login_check, diff_program_edit);
    ok_button->setFocus();

    UpdateIntervalEnabled();
    adjustSize();
    centre_on_screen(*this);
}

void TSettingDlg::set_options(const update_options& options)
{
    periodic_update_check->setChecked(options.use_timer);
    interval_edit->setText(QString::fromStdString(options.interval_text));
    backup_count_spin->setValue(options.backup_count);
    write_back_on_save_check->setChecked(options.write_back_on_save);
    close_to_tray_check->setChecked(options.close_to_tray);
    start_at_login_check->setChecked(options.start_at_login);
    diff_program_edit->setText(QString::fromStdString(options.diff_program));
    UpdateIntervalEnabled();
}

update_options TSettingDlg::options() const
{
    update_options options;
    options.use_timer = periodic_update_check->isChecked();
    options.interval_text = interval_edit->text().toStdString();
    options.backup_count = backup_count_spin->value();
    options.write_back_on_save = write_back_on_save_check->isChecked();
    options.close_to_tray = close_to_tray_check->isChecked();
    options.start_at_login = start_at_login_check->isChecked();
    options.diff_program = diff_program_edit->text().trimmed().toStdString();
    return options;
}

void TSettingDlg::UpdateIntervalEnabled()
{
    interval_edit->setEnabled(periodic_update_check->isChecked());
}

void TSettingDlg::chkRegularityClick(bool checked)
{
    // Ticked with the edit at 0 (its first text), the update would never run: the edit shows
    // the interval it takes instead. The focus stays on the box, so that Tab goes on to the
    // edit as it always did (and selects the number there for typing over).
    if (checked && parse_interval(interval_edit->text().toStdString()) == 0)
        interval_edit->setText(QString::number(suggested_interval));
}

void TSettingDlg::accept()
{
    // What the check refuses is the interval: the user is put back there to mend it.
    if (check_ && !check_(options())) {
        interval_edit->setFocus();
        interval_edit->selectAll();
        return;
    }
    QDialog::accept();
}

void TSettingDlg::showEvent(QShowEvent* event)
{
    UpdateIntervalEnabled();
    QDialog::showEvent(event);
}

} // namespace nestwick
