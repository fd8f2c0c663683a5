#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace nestwick::bench {

// The figures of one measurement taken several times: its median, and the lowest and highest
// run as its spread.
struct spread {
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t runs = 0;
};

// The spread of the given times (in any order): the median of an even count is the mean of
// the middle two. Throws std::invalid_argument for no times at all.
spread spread_of(std::vector<double> seconds);

// Runs every piece of work in turn, `runs` times over (a, b, c, a, b, c, ...), so that a load
// that comes and goes on a shared machine falls on each of them alike. Each piece does its own
// untimed setup and returns the seconds of its timed part. Returns the times of each piece, in
// the order of `work`. runs below 1 count as 1.
std::vector<std::vector<double>> interleaved(int runs,
                                             const std::vector<std::function<double()>>& work);

} // namespace nestwick::bench
