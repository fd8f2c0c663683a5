#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/samples.h"

namespace nestwick::bench {

struct bench_options;

// One measurement: what ran, on how many files, how long it took over its runs, what it is set
// against, and what it is held to.
struct result_row {
    std::string name;
    std::size_t size = 0;          // N
    spread seconds;
    std::string baseline;          // empty: no baseline
    spread baseline_seconds;
    // The goal, when there is one: the ratio at most ratio_goal (above 0), or the median at
    // most seconds_goal (above 0).
    double ratio_goal = 0;
    double seconds_goal = 0;

    bool has_baseline() const { return !baseline.empty(); }
    // The median over the baseline's median; NaN without a baseline or with a baseline time
    // of 0.
    double ratio() const;
    // Whether the row meets its goal; nothing when it has none or its ratio cannot be had.
    std::optional<bool> goal_met() const;
};

// The rows of one benchmark run, printed as an aligned table and written as JSON.
class results_table {
public:
    // Returns the row as stored, for its goal to be set.
    result_row& add(result_row row);
    result_row& add(std::string name, std::size_t size, const spread& seconds);
    result_row& add(std::string name, std::size_t size, const spread& seconds,
                    std::string baseline, const spread& baseline_seconds);

    const std::vector<result_row>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

    // Columns name, N, runs, median s, min-max, baseline, its median s and min-max, ratio, goal
    // and whether it is met; text left-aligned, numbers right-aligned, "-" where a row has no
    // baseline or no goal. runs reads "5/10" where the baseline ran a different number of times.
    void print(std::ostream& out) const;

    // {"rows": [{"name": ..., "n": ...,
    //            "seconds": {"median": ..., "min": ..., "max": ..., "runs": ...},
    //            "baseline": ..., "baseline_seconds": {...}, "ratio": ...,
    //            "goal": {"ratio": ...} or {"seconds": ...}, "met": true/false}, ...]}
    // with null for baseline, baseline_seconds, ratio, goal and met where a row has none.
    std::string json() const;
    // Writes json() to the file (created or truncated). Throws std::runtime_error naming the
    // file and the failed step (open, write, close) with the system's text.
    void save_json(const std::string& path) const;

private:
    std::vector<result_row> rows_;
};

// The end of a benchmark's main(): prints the table to out and, when options.json_path is
// set, saves the JSON there. Returns 0, or 1 after saying on err why the JSON was not saved.
// Goals missed do not change what it returns: the figures are for people to read.
int report_results(const results_table& table, const bench_options& options, std::ostream& out,
                   std::ostream& err);
int report_results(const results_table& table, const bench_options& options);

} // namespace nestwick::bench
