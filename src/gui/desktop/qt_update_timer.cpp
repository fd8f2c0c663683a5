#include "desktop/qt_update_timer.h"

namespace nestwick {

void qt_update_timer::set_enabled(bool enabled)
{
    enabled_ = enabled;
    apply();
}

void qt_update_timer::set_interval(int milliseconds)
{
    timer_.setInterval(milliseconds > 0 ? milliseconds : 0);
    apply();
}

void qt_update_timer::apply()
{
    // A QTimer started with 0 would fire on every pass of the event loop.
    if (enabled_ && timer_.interval() > 0)
        timer_.start();
    else
        timer_.stop();
}

} // namespace nestwick
