/*
 * Collects benchmark rows and renders them as an aligned text table or as JSON, which can be saved
 * to a file. Ratios and verdicts are not stored: ratio() and goal_met() work them out from the
 * medians at each call, so a goal set on the row that add returns counts in any later output.
 * print() turns all rows into text cells before it writes the first line, because the widths
 * depend on every row. report_results prints before it saves, so the table is shown even when the
 * file cannot be written.
 */
#include "support/results_table.h"

#include "support/bench_options.h"
#include "support/json_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace nestwick::bench {
namespace {

// right_aligned, the header in print() and cells_of() all list the columns in this same order and
// have to change together.
constexpr std::size_t column_count = 11;
using table_line = std::array<std::string, column_count>;
// Numbers to the right; text and the min-max ranges to the left.
constexpr std::array<bool, column_count> right_aligned = {false, true, true, true, false,
                                                          false, true, false, true, false, false};

std::string fixed(double value, int decimals)
{
    // A missing ratio arrives here as NaN and becomes a dash.
    if (!std::isfinite(value))
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Ratios far below 1 keep their first digits instead of showing as 0.000.
std::string ratio_text(double ratio)
{
    // Zero is left out, so a true 0 prints as 0.000. A ratio of 0.000001 prints as 1.00e-06.
    if (std::isfinite(ratio) && ratio != 0 && std::fabs(ratio) < 0.001) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2e", ratio);
        return buffer;
    }
    return fixed(ratio, 3);
}

std::string range_text(const spread& s)
{
    return fixed(s.min, 6) + "-" + fixed(s.max, 6);
}

std::string runs_text(const result_row& row)
{
    std::string text = std::to_string(row.seconds.runs);
    // Equal counts show once, as "5"; different ones show both, as "5/10".
    if (row.has_baseline() && row.baseline_seconds.runs != row.seconds.runs)
        text += "/" + std::to_string(row.baseline_seconds.runs);
    return text;
}

std::string goal_text(const result_row& row)
{
    // The ratio goal comes first when both are set, the same order as in goal_met() and json().
    if (row.ratio_goal > 0)
        return "<=" + fixed(row.ratio_goal, 2) + "x";
    if (row.seconds_goal > 0)
        return "<=" + fixed(row.seconds_goal, 3) + "s";
    return "-";
}

std::string met_text(const result_row& row)
{
    const std::optional<bool> met = row.goal_met();
    // No verdict, met and missed are three different answers. The capitals make a missed goal
    // stand out.
    return !met ? "-" : *met ? "yes" : "NO";
}

table_line cells_of(const result_row& row)
{
    const bool b = row.has_baseline();
    return {row.name,
            std::to_string(row.size),
            runs_text(row),
            fixed(row.seconds.median, 6),
            range_text(row.seconds),
            b ? row.baseline : "-",
            b ? fixed(row.baseline_seconds.median, 6) : "-",
            b ? range_text(row.baseline_seconds) : "-",
            ratio_text(row.ratio()),
            goal_text(row),
            met_text(row)};
}

std::string spread_json(const spread& s)
{
    return "{\"median\": " + json_number(s.median) + ", \"min\": " + json_number(s.min) +
           ", \"max\": " + json_number(s.max) + ", \"runs\": " + json_number(s.runs) + "}";
}

[[noreturn]] void fail(const std::string& step, const std::string& path, int code)
{
    throw std::runtime_error("cannot " + step + " " + path + ": " + std::strerror(code));
}

} // namespace

double result_row::ratio() const
{
    // NaN means "no ratio" to the callers: the table prints it as a dash, json_number writes null
    // and goal_met() gives no verdict.
    if (!has_baseline() || baseline_seconds.median == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return seconds.median / baseline_seconds.median;
}

std::optional<bool> result_row::goal_met() const
{
    if (ratio_goal > 0) {
        const double r = ratio();
        // A ratio goal that cannot be judged ends here; the seconds goal is not tried in its
        // place.
        if (!std::isfinite(r))
            return std::nullopt;
        return r <= ratio_goal;
    }
    if (seconds_goal > 0)
        return seconds.median <= seconds_goal;
    return std::nullopt;
}

result_row& results_table::add(result_row row)
{
    rows_.push_back(std::move(row));
    // Returns the row as stored, not a copy, so that the caller can still set a goal on it.
    return rows_.back();
}

result_row& results_table::add(std::string name, std::size_t size, const spread& seconds)
{
    return add(result_row{std::move(name), size, seconds, std::string(), spread{}});
}

result_row& results_table::add(std::string name, std::size_t size, const spread& seconds,
                               std::string baseline, const spread& baseline_seconds)
{
    return add(result_row{std::move(name), size, seconds, std::move(baseline), baseline_seconds});
}

void results_table::print(std::ostream& out) const
{
    std::vector<table_line> lines;
    // The header goes in as an ordinary line, so its words count towards the widths.
    lines.push_back({"name", "N", "runs", "median s", "min-max", "baseline", "median s",
                     "min-max", "ratio", "goal", "met"});
    for (const result_row& row : rows_)
        lines.push_back(cells_of(row));

    // Widths in bytes; names are expected to be ASCII.
    std::array<std::size_t, column_count> widths {};
    for (const table_line& line : lines)
        for (std::size_t c = 0; c < column_count; ++c)
            widths[c] = std::max(widths[c], line[c].size());

    for (const table_line& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < column_count; ++c) {
            if (c > 0)
                text += "  ";
            // The width is the largest size in the column, so this subtraction cannot go below
            // zero.
            const std::string padding(widths[c] - line[c].size(), ' ');
            text += right_aligned[c] ? padding + line[c] : line[c] + padding;
        }
        // Removes the padding of the last column, so lines do not end in spaces.
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
}

std::string results_table::json() const
{
    std::string text = "{\n  \"rows\": [";
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const result_row& row = rows_[i];
        const bool b = row.has_baseline();
        // The comma goes before each row but the first, which leaves none after the last.
        text += i == 0 ? "\n" : ",\n";
        text += "    {\"name\": " + json_string(row.name);
        text += ", \"n\": " + json_number(row.size);
        text += ", \"seconds\": " + spread_json(row.seconds);
        text += ", \"baseline\": " + (b ? json_string(row.baseline) : "null");
        text += ", \"baseline_seconds\": " + (b ? spread_json(row.baseline_seconds) : "null");
        text += ", \"ratio\": " + json_number(row.ratio());
        if (row.ratio_goal > 0)
            text += ", \"goal\": {\"ratio\": " + json_number(row.ratio_goal) + "}";
        else if (row.seconds_goal > 0)
            text += ", \"goal\": {\"seconds\": " + json_number(row.seconds_goal) + "}";
        else
            text += ", \"goal\": null";
        const std::optional<bool> met = row.goal_met();
        text += ", \"met\": " + std::string(!met ? "null" : *met ? "true" : "false") + "}";
    }
    // Without rows the list closes at once, as "rows": [].
    text += rows_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

void results_table::save_json(const std::string& path) const
{
    // Built before the file is opened, so a failure here leaves an existing file as it was.
    const std::string text = json();
    // Existing content is dropped on opening, and the umask narrows the mode of a new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("open", path, errno);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so done moves on by what was written and the rest
    // follows in the next turn.
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            // Kept because close may change errno before the message is built.
            const int code = errno;
            ::close(fd);
            fail("write", path, code);
        }
        done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only on close, so this result counts as well.
    if (::close(fd) != 0)
        fail("close", path, errno);
}

int report_results(const results_table& table, const bench_options& options, std::ostream& out,
                   std::ostream& err)
{
    table.print(out);
    // Pushes the table out before any error text goes to the other stream.
    out.flush();
    if (options.json_path.empty())
        return 0;
    try {
        table.save_json(options.json_path);
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        // The exception ends here and becomes a result that main can return as its exit status.
        return 1;
    }
    return 0;
}

int report_results(const results_table& table, const bench_options& options)
{
    return report_results(table, options, std::cout, std::cerr);
}

} // namespace nestwick::bench
