/*
 * Asks getrusage for the peak resident set size of this process or of its waited-for children, and
 * converts it to bytes.
 */
#include "support/peak_rss.h"

#include <sys/resource.h>

namespace nestwick::bench {
namespace {

std::int64_t peak_of(int who)
{
    rusage usage {};
    if (getrusage(who, &usage) != 0)
        return -1;
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024; // Linux counts kibibytes
}

} // namespace

std::int64_t peak_rss_bytes()
{
    return peak_of(RUSAGE_SELF);
}

std::int64_t children_peak_rss_bytes()
{
    return peak_of(RUSAGE_CHILDREN);
}

} // namespace nestwick::bench
