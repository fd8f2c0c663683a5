#pragma once

#include <cstdint>

namespace nestwick::bench {

// Peak resident set size of this process so far, in bytes (getrusage RUSAGE_SELF); -1 when
// the system does not say.
std::int64_t peak_rss_bytes();

// The largest peak resident set size among the children of this process that have been waited
// for (getrusage RUSAGE_CHILDREN), in bytes; -1 when the system does not say. For one child's
// own figure use command_result::peak_rss_bytes from run_command.
std::int64_t children_peak_rss_bytes();

} // namespace nestwick::bench
