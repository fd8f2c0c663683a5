#include "dialogs/folder_name_dlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "commands/folder_name_check.h"
#include "desktop/design_metrics.h"

namespace nestwick {
namespace {

constexpr double design_dpi = 96;

} // namespace

TFolderNameDlg::TFolderNameDlg(QWidget* owner, const QString& caption,
                               const std::string& initial_name, const folder_name_check& check)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      name_group(new QGroupBox(QStringLiteral("名前(&N):"), this)),
      folder_name_edit(new QLineEdit(name_group)),
      ok_button(new QPushButton(QStringLiteral("OK"), this)),
      cancel_button(new QPushButton(QStringLiteral("キャンセル"), this)),
      check_(check)
{
    setObjectName(QStringLiteral("TFolderNameDlg"));
    name_group->setObjectName(QStringLiteral("GroupBox1"));
    folder_name_edit->setObjectName(QStringLiteral("edtFolderName"));
    ok_button->setObjectName(QStringLiteral("btnOK"));
    cancel_button->setObjectName(QStringLiteral("btnCancel"));

    setWindowTitle(caption);
    const design_metrics m(owner, design_dpi, 12);
    setFont(m.font(12));
    setFixedSize(m.size(352, 95));
    name_group->setGeometry(m.rect(8, 8, 337, 48));
    folder_name_edit->setGeometry(m.rect(8, 18, 321, 20));
    ok_button->setGeometry(m.rect(160, 64, 89, 25));
    cancel_button->setGeometry(m.rect(256, 64, 89, 25));

    ok_button->setDefault(true);
    ok_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(folder_name_edit, &QLineEdit::textChanged, this, &TFolderNameDlg::edtFolderNameChange);

    // The name first, then Cancel before OK, as the keyboard has always walked this dialog.
    setTabOrder(folder_name_edit, cancel_button);
    setTabOrder(cancel_button, ok_button);
    folder_name_edit->setFocus();

    folder_name_edit->setText(QString::fromStdString(initial_name));
    // setText does not signal a change when the text stays empty; the button starts off all
    // the same.
    edtFolderNameChange();
    centre_on_screen(*this);
}

std::string TFolderNameDlg::folder_name() const
{
    return folder_name_edit->text().toStdString();
}

void TFolderNameDlg::edtFolderNameChange()
{
    ok_button->setEnabled(check_.ok_enabled(folder_name()));
}

bool TFolderNameDlg::FormCloseQuery()
{
    return check_.can_close(folder_name());
}

void TFolderNameDlg::done(int result)
{
    // Only OK is checked; the check has told the user why when it keeps the dialog open.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}

} // namespace nestwick
