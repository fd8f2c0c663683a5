#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "transfer/sync_record.h"

namespace nestwick {

// Where a file or a sub-folder stands, as the window and the icon show it: the sync record's
// states, a write-back that failed, and what only a sub-folder can hold.
enum class shown_state {
    in_sync,
    copy_edited,
    source_changed,
    both_changed,
    source_missing,
    copy_missing,
    failed,      // the last pass could not write the copy back
    name_taken,
    unreadable,
    in_the_way,  // a folder the program did not make has the sub-folder's name
    users_files, // (a sub-folder) it holds files the program did not make
};
inline constexpr std::size_t shown_state_count = 11;

shown_state shown_state_of(copy_state state) noexcept;

// The word the window and the icon's tooltip use.
const char* state_word(shown_state state) noexcept;

// Which of two states a sub-folder shows for its files: the higher.
int urgency(shown_state state) noexcept;

// Whether the user must act: the icon asks for attention.
bool needs_user(shown_state state) noexcept;

// How many files stand in each state.
using state_counts = std::array<int, shown_state_count>;

// The icon's tooltip: the program's name, the time of the last pass ("HH:MM", empty before
// any) and the count of each state other than in sync, in the order of shown_state.
std::string status_summary(const std::string& pass_time, const state_counts& counts);

} // namespace nestwick
