#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace nestwick {

// The program's icon, name, version and copyright notice, with an OK button.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Copyright2;
    QPushButton* btnOk;
};

} // namespace nestwick
