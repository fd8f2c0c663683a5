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

// Qt's own texts in Japanese, like the program's, and a Japanese gothic font where installed.
void set_up_language(QApplication& app);

} // namespace nestwick
