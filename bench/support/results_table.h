#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace nestwick::bench {

struct bench_options;

// One measurement: what ran, on how many files, how long it took, and what it is set against.
struct result_row {
    std::string name;
    std::size_t size = 0;          // N
    double seconds = 0;
    std::string baseline;          // empty: no baseline
    double baseline_seconds = 0;

    bool has_baseline() const { return !baseline.empty(); }
    // seconds / baseline_seconds; NaN without a baseline or with a baseline time of 0.
    double ratio() const;
};

// The rows of one benchmark run, printed as an aligned table and written as JSON.
class results_table {
public:
    void add(result_row row);
    void add(std::string name, std::size_t size, double seconds);
    void add(std::string name, std::size_t size, double seconds, std::string baseline,
             double baseline_seconds);

    const std::vector<result_row>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

    // Columns name, N, seconds, baseline, baseline s, ratio; text left-aligned, numbers
    // right-aligned, "-" where a row has no baseline.
    void print(std::ostream& out) const;

    // {"rows": [{"name": ..., "n": ..., "seconds": ..., "baseline": ..., "baseline_seconds": ...,
    //            "ratio": ...}, ...]}
    // with null for baseline, baseline_seconds and ratio where a row has none.
    std::string json() const;
    // Writes json() to the file (created or truncated). Throws std::runtime_error naming the
    // file and the failed step (open, write, close) with the system's text.
    void save_json(const std::string& path) const;

private:
    std::vector<result_row> rows_;
};

// The end of a benchmark's main(): prints the table to out and, when options.json_path is
// set, saves the JSON there. Returns 0, or 1 after saying on err why the JSON was not saved.
int report_results(const results_table& table, const bench_options& options, std::ostream& out,
                   std::ostream& err);
int report_results(const results_table& table, const bench_options& options);

} // namespace nestwick::bench
