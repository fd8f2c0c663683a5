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

    QFrame* info_panel;
    QLabel* program_icon;
    QLabel* product_name_label;
    QLabel* version_label;
    QLabel* copyright_label;
    QLabel* licence_label;
    QPushButton* ok_button;
};

} // namespace nestwick
