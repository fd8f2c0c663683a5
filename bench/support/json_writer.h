#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace nestwick::bench {

// Small pieces for writing JSON by hand.

// The text as a JSON string, quotes included: '"' and '\\' escaped, control characters as
// \n, \t, ... or \u00XX, valid UTF-8 passed through, and every byte that is not part of valid
// UTF-8 replaced by \ufffd (JSON text must be UTF-8; benchmark names may hold file names).
std::string json_string(std::string_view text);

// A number as JSON: the shortest text that reads back as the same double; NaN and the
// infinities, which JSON cannot hold, as null.
std::string json_number(double value);
template <std::integral Integer>
    requires(!std::same_as<Integer, bool>)
std::string json_number(Integer value)
{
    return std::to_string(value);
}

} // namespace nestwick::bench
