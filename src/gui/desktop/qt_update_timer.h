#pragma once

#include <QTimer>

#include "transfer/update_timer.h"

namespace nestwick {

// The periodic update timer on a QTimer. Enabled with an interval of 0 means no events,
// not a busy loop.
class qt_update_timer : public update_timer {
public:
    explicit qt_update_timer(QTimer& timer) : timer_(timer) {}

    void set_enabled(bool enabled) override;
    void set_interval(int milliseconds) override;

private:
    void apply();

    QTimer& timer_;
    bool enabled_ = false;
};

} // namespace nestwick
