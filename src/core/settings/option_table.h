#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "settings/settings_keys.h"

namespace nestwick {

// The settings the program keeps beside the tray, each a number in the settings file.
enum class option : std::size_t {
    width,
    height,
    use_timer,
    interval,
    backup_count,
    write_back_on_save,
    close_to_tray,
};

// One option: where the file keeps it, what it is while the file does not say, and the values
// it can take. A stored value outside them reads as the nearer end; one that is no number reads
// as the default. A flag is written "1" or "0" and is on for any number but 0.
struct option_row {
    option id;
    std::string_view section;
    std::string_view key;
    bool flag;
    std::int32_t default_value;
    std::int32_t min;
    std::int32_t max;
};

inline constexpr std::int32_t any_int_min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t any_int_max = std::numeric_limits<std::int32_t>::max();

// In the order the program reads them at start-up.
inline constexpr std::array option_rows = {
    // The main window's outer size in pixels, stored at close; the window system keeps it to
    // what the screen allows.
    option_row{option::width, settings_keys::general, settings_keys::width, false, 360, any_int_min, any_int_max},
    option_row{option::height, settings_keys::general, settings_keys::height, false, 280, any_int_min, any_int_max},
    // The periodic update and its interval in minutes; 0 leaves the timer off.
    option_row{option::use_timer, settings_keys::update, settings_keys::use_timer, true, 0, 0, 1},
    option_row{option::interval, settings_keys::update, settings_keys::interval, false, 0, 0, any_int_max},
    // How many backups of each source a write-back keeps: 1 is the single "<source>.bak". A
    // write-back always keeps the source's previous content, and the maximum bounds the renames
    // each write-back makes.
    option_row{option::backup_count, settings_keys::update, settings_keys::backup_count, false, 1, 1, 99},
    // Whether a copy is written back soon after each save.
    option_row{option::write_back_on_save, settings_keys::update, settings_keys::write_back_on_save, true, 0, 0, 1},
    // Whether the window's close box puts the program into the notification area instead of
    // ending it.
    option_row{option::close_to_tray, settings_keys::general, settings_keys::close_to_tray, true, 0, 0, 1},
};

inline constexpr std::size_t option_count = option_rows.size();

constexpr const option_row& row_of(option id)
{
    return option_rows[static_cast<std::size_t>(id)];
}

// value brought into the option's range.
constexpr std::int32_t within_range(option id, std::int32_t value)
{
    return std::clamp(value, row_of(id).min, row_of(id).max);
}

static_assert([] {
    for (std::size_t i = 0; i < option_count; ++i) {
        const option_row& row = option_rows[i];
        if (static_cast<std::size_t>(row.id) != i || row.min > row.max ||
            row.default_value < row.min || row.default_value > row.max || (row.flag && row.max != 1))
            return false;
    }
    return true;
}(), "every option's row stands at its own place, with its default in its range");

} // namespace nestwick
