#include "dialogs/folder_name_dlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "commands/folder_name_check.h"
#include "platform/desktop/design_metrics.h"

namespace nestwick {
namespace {

constexpr double design_dpi = 96;

} // namespace

TFolderNameDlg::TFolderNameDlg(QWidget* owner, const QString& caption,
                               const std::string& initial_name, const folder_name_check& check)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      GroupBox1(new QGroupBox(QStringLiteral("名前(&N):"), this)),
      edtFolderName(new QLineEdit(GroupBox1)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("キャンセル"), this)),
      check_(check)
{
    setObjectName(QStringLiteral("TFolderNameDlg"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    edtFolderName->setObjectName(QStringLiteral("edtFolderName"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    setWindowTitle(caption);
    const design_metrics m(owner, design_dpi);
    setFont(m.font(12));
    setFixedSize(m.size(352, 95));
    GroupBox1->setGeometry(m.rect(8, 8, 337, 48));
    edtFolderName->setGeometry(m.rect(8, 18, 321, 20));
    btnOK->setGeometry(m.rect(160, 64, 89, 25));
    btnCancel->setGeometry(m.rect(256, 64, 89, 25));

    btnOK->setDefault(true);
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtFolderName, &QLineEdit::textChanged, this, &TFolderNameDlg::edtFolderNameChange);

    // The name first, then Cancel before OK, as the keyboard has always walked this dialog.
    setTabOrder(edtFolderName, btnCancel);
    setTabOrder(btnCancel, btnOK);
    edtFolderName->setFocus();

    edtFolderName->setText(QString::fromStdString(initial_name));
    // setText does not signal a change when the text stays empty; the button starts off all
    // the same.
    edtFolderNameChange();
    centre_on_screen(*this);
}

std::string TFolderNameDlg::folder_name() const
{
    return edtFolderName->text().toStdString();
}

void TFolderNameDlg::edtFolderNameChange()
{
    btnOK->setEnabled(check_.ok_enabled(folder_name()));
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
