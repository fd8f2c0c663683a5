/*
 * Allows one running instance: a guard keyed by the application's name looks for another and, if
 * it finds one, asks it to come forward and ends this process. Otherwise the application, its
 * language and the message and busy hooks are in place before the form, which may report through
 * them.
 */
#include <QCoreApplication>

#include <exception>
#include <string>

#include "app/app_coordinator.h"
#include "app/nestwick_app_form.h"
#include "app/nestwick_application.h"
#include "messages/message_catalogue.h"
#include "platform/desktop/qt_busy_indicator.h"
#include "platform/desktop/qt_message_presenter.h"

using namespace nestwick;

int main(int argc, char** argv)
{
    const std::string name = message_text(msg_app_name);
    AppCoordinator guard(name);
    if (guard.is_running()) {
        // Only the socket is needed here: no display, window, icon or lock of our own.
        QCoreApplication core(argc, argv);
        guard.activate_running(name);
        return 0;
    }

    nestwick_application app(argc, argv);
    set_up_language(app);
    qt_message_presenter presenter;
    qt_busy_indicator busy;
    set_message_presenter(&presenter);
    set_busy_indicator(&busy);

    guard.acquire(); // without a lock the program still runs, unguarded

    try {
        TNestwickAppForm form;
        QObject::connect(&guard, &AppCoordinator::activation_requested, &form,
                         &TNestwickAppForm::bring_to_front);
        // The application object switches Qt's automatic quit off, so this connection is what ends
        // exec().
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
        form.show();
        app.exec();
    } catch (const std::exception& error) {
        message_box(error.what(), MB_OK | MB_ICONEXCLAMATION);
    }

    // The form is already gone here, while the two locals the hooks point to still exist.
    set_busy_indicator(nullptr);
    set_message_presenter(nullptr);
    guard.release();
    return 0;
}
