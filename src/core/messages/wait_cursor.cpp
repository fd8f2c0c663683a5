#include "messages/wait_cursor.h"

namespace nestwick {
namespace {
busy_indicator* current_indicator = nullptr;
}

busy_indicator* set_busy_indicator(busy_indicator* indicator)
{
    busy_indicator* previous = current_indicator;
    current_indicator = indicator;
    return previous;
}

// The indicator is remembered so that the matching pop reaches the same one even if
// another is installed meanwhile.
WaitCursor::WaitCursor() : indicator_(current_indicator)
{
    if (indicator_)
        indicator_->push_busy();
}

WaitCursor::~WaitCursor()
{
    if (indicator_)
        indicator_->pop_busy();
}

} // namespace nestwick
