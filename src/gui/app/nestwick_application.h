#pragma once

#include <QApplication>

namespace nestwick {

// The application object. An exception that escapes an event handler is reported with its
// text in a warning box instead of ending the program.
class nestwick_application : public QApplication {
    Q_OBJECT

public:
    nestwick_application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own texts in Japanese, like the program's, and a Japanese proportional font (a gothic
// where there is one) when one is installed, whatever name the locale gives it.
void set_up_language(QApplication& app);

} // namespace nestwick
