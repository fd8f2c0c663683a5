#pragma once

#include "messages/wait_cursor.h"

namespace nestwick {

// The busy cursor as Qt's override cursor, whose stack nests the same way. Work done on a
// worker thread shows its progress instead and never touches the cursor, which belongs to the
// window's thread.
class qt_busy_indicator : public busy_indicator {
public:
    void push_busy() override;
    void pop_busy() override;
};

} // namespace nestwick
