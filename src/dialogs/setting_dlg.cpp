#include "dialogs/setting_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "dialogs/dialog_layout.h"
#include "platform/desktop/design_metrics.h"

namespace nestwick {
namespace {

constexpr double design_dpi = 96;
// How far a row of check boxes lies below the one above it.
constexpr int row_step = 22;

} // namespace

TSettingDlg::TSettingDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      GroupBox3(new QGroupBox(QStringLiteral("更新(&U):"), this)),
      chkRegularity(new QCheckBox(QStringLiteral("定期的に更新する(&G)"), GroupBox3)),
      Label1(new QLabel(QStringLiteral("間隔(&I):"), GroupBox3)),
      edtInterval(new QLineEdit(QStringLiteral("0"), GroupBox3)),
      Label2(new QLabel(QStringLiteral("分"), GroupBox3)),
      chkWriteBackOnSave(new QCheckBox(QStringLiteral("保存したらすぐに書き戻す(&W)"), GroupBox3)),
      chkStartAtLogin(new QCheckBox(QStringLiteral("ログイン時に起動する(&L)"), this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setObjectName(QStringLiteral("TSettingDlg"));
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    chkRegularity->setObjectName(QStringLiteral("chkRegularity"));
    Label1->setObjectName(QStringLiteral("Label1"));
    edtInterval->setObjectName(QStringLiteral("edtInterval"));
    Label2->setObjectName(QStringLiteral("Label2"));
    chkWriteBackOnSave->setObjectName(QStringLiteral("chkWriteBackOnSave"));
    chkStartAtLogin->setObjectName(QStringLiteral("chkStartAtLogin"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    setWindowTitle(QStringLiteral("オプション"));
    const design_metrics m(owner, design_dpi);
    setFont(m.font(12));
    // The design's rows, and below them one row in the group box and one under it, each as
    // high as the periodic update's row and as far from what is above it.
    setFixedSize(m.size(284, 91 + 2 * row_step));
    GroupBox3->setGeometry(m.rect(8, 8, 269, 44 + row_step));
    chkRegularity->setGeometry(m.rect(16, 18, 129, 17));
    Label1->setGeometry(m.rect(156, 20, 37, 12));
    edtInterval->setGeometry(m.rect(204, 17, 32, 20));
    Label2->setGeometry(m.rect(244, 20, 12, 12));
    chkWriteBackOnSave->setGeometry(m.rect(16, 18 + row_step, 245, 17));
    chkStartAtLogin->setGeometry(m.rect(16, 60 + row_step, 253, 17));
    btnOK->setGeometry(m.rect(92, 60 + 2 * row_step, 89, 25));
    btnCancel->setGeometry(m.rect(188, 60 + 2 * row_step, 89, 25));

    // The hints are not shown as pop-ups (they would cover the edit while typing); screen
    // readers still get them.
    chkRegularity->setAccessibleDescription(
        QStringLiteral("一定時間ごとにファイルを更新するときチェックします"));
    edtInterval->setAccessibleDescription(QStringLiteral("定期更新の間隔を指定します"));
    chkWriteBackOnSave->setAccessibleDescription(
        QStringLiteral("コピーを保存したら、2秒ほど後に元のファイルへ書き戻すときチェックします"));
    chkStartAtLogin->setAccessibleDescription(
        QStringLiteral("ログインしたときにこのプログラムを起動するときチェックします"));

    // A number of minutes: an input method would only stand between the user and the digits.
    edtInterval->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtInterval->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    // Without a buddy Qt would print the label's ampersand instead of underlining its key.
    Label1->setBuddy(edtInterval);

    // The design's widths were what its own font needed. Where this font needs more (measured
    // now that the buddy hides the ampersand), the row makes room from left to right and keeps
    // its gaps; the group box and the dialog widen with it, and the buttons keep to the right
    // edge, as their anchors say. The edit keeps its width.
    QWidget* const row[] = {chkRegularity, Label1, edtInterval, Label2};
    int shift = 0;
    for (QWidget* control : row) {
        control->move(control->x() + shift, control->y());
        if (control != edtInterval)
            shift += fit_text(*control);
    }
    // The rows of one check box each take the room of the whole row; the widest row sets the
    // dialog's width.
    const int write_back_shift = fit_text(*chkWriteBackOnSave);
    const int login_shift = fit_text(*chkStartAtLogin);
    shift = std::max({shift, write_back_shift, login_shift});
    chkWriteBackOnSave->resize(chkWriteBackOnSave->width() + shift - write_back_shift,
                               chkWriteBackOnSave->height());
    chkStartAtLogin->resize(chkStartAtLogin->width() + shift - login_shift, chkStartAtLogin->height());
    widen_dialog(*this, shift, {GroupBox3}, {btnOK, btnCancel});

    btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // toggled, not clicked: the rule must also hold when the box is set from the values.
    connect(chkRegularity, &QCheckBox::toggled, this, &TSettingDlg::UpdateIntervalEnabled);

    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, chkRegularity);
    setTabOrder(chkRegularity, edtInterval);
    setTabOrder(edtInterval, chkWriteBackOnSave);
    setTabOrder(chkWriteBackOnSave, chkStartAtLogin);
    btnOK->setFocus();

    UpdateIntervalEnabled();
    centre_on_screen(*this);
}

void TSettingDlg::set_options(const update_options& options)
{
    chkRegularity->setChecked(options.use_timer);
    edtInterval->setText(QString::fromStdString(options.interval_text));
    chkWriteBackOnSave->setChecked(options.write_back_on_save);
    chkStartAtLogin->setChecked(options.start_at_login);
    UpdateIntervalEnabled();
}

update_options TSettingDlg::options() const
{
    return update_options{chkRegularity->isChecked(), edtInterval->text().toStdString(),
                          chkWriteBackOnSave->isChecked(), chkStartAtLogin->isChecked()};
}

void TSettingDlg::UpdateIntervalEnabled()
{
    edtInterval->setEnabled(chkRegularity->isChecked());
}

void TSettingDlg::showEvent(QShowEvent* event)
{
    UpdateIntervalEnabled();
    QDialog::showEvent(event);
}

} // namespace nestwick
