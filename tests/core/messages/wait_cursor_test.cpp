/*
 * Checks that WaitCursor shows the busy cursor for the length of its scope, using a recorder that
 * keeps the cursors as a stack.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "messages/recorders.h"

namespace nestwick {
namespace {

TEST(WaitCursor, NestedScopesEndWithTheCursorFromBeforeTheOutermost)
{
    testing::cursor_recorder cursor;
    // With "ibeam" on top, a scope that reset to the plain arrow would be noticed.
    cursor.cursors = {"arrow", "ibeam"};
    {
        WaitCursor outer;
        EXPECT_EQ(cursor.current(), "busy");
        {
            WaitCursor inner;
            EXPECT_EQ(cursor.current(), "busy");
        }
        EXPECT_EQ(cursor.current(), "busy");
    }
    EXPECT_EQ(cursor.current(), "ibeam");
    EXPECT_EQ(cursor.pushes, 2);
}

TEST(WaitCursor, RestoresWhenAnExceptionLeavesTheScope)
{
    testing::cursor_recorder cursor;
    try {
        WaitCursor busy;
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(cursor.current(), "arrow");
}

TEST(WaitCursor, DoesNothingWithoutAnIndicator)
{
    // Passes if nothing crashes; the earlier indicator is put back afterwards.
    busy_indicator* previous = set_busy_indicator(nullptr);
    { WaitCursor busy; }
    set_busy_indicator(previous);
}

} // namespace
} // namespace nestwick
