/*
 * Pushes and pops a wait cursor on Qt's override stack, doing nothing on other threads or before
 * the application object exists.
 */
#include "desktop/qt_busy_indicator.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

namespace nestwick {
namespace {

bool on_window_thread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void qt_busy_indicator::push_busy()
{
    if (on_window_thread())
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void qt_busy_indicator::pop_busy()
{
    // Push and pop must come from the same thread to stay balanced.
    if (on_window_thread())
        QApplication::restoreOverrideCursor();
}

} // namespace nestwick
