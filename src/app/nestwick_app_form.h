#pragma once

#include <QMainWindow>

namespace nestwick {

// The program's main window.
class TNestwickAppForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TNestwickAppForm(QWidget* parent = nullptr);

    // Makes the window visible (restored when minimized) and brings it to the front.
    void bring_to_front();
};

} // namespace nestwick
