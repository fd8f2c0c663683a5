#include "desktop/qt_busy_indicator.h"

#include <QApplication>
#include <QCursor>

namespace nestwick {

void qt_busy_indicator::push_busy()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void qt_busy_indicator::pop_busy()
{
    QApplication::restoreOverrideCursor();
}

} // namespace nestwick
