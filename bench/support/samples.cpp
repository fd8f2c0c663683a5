/*
 * Reduces repeated timings to a median with its range, and collects such timings from several
 * pieces of work by turns.
 */
#include "support/samples.h"

#include <algorithm>
#include <stdexcept>

namespace nestwick::bench {

spread spread_of(std::vector<double> seconds)
{
    if (seconds.empty())
        throw std::invalid_argument("no times to take a median of");
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    // Sorted 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5; sorted 1, 3, 5 gives the element at index 1, 3.
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return {median, seconds.front(), seconds.back(), n};
}

std::vector<std::vector<double>> interleaved(int runs,
                                             const std::vector<std::function<double()>>& work)
{
    std::vector<std::vector<double>> times(work.size());
    // Runs form the outer loop, so times[i] gains one entry per round.
    for (int run = 0; run < std::max(1, runs); ++run)
        for (std::size_t i = 0; i < work.size(); ++i)
            times[i].push_back(work[i]());
    return times;
}

} // namespace nestwick::bench
