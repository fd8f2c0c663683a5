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

constexpr std::size_t column_count = 6;
using table_line = std::array<std::string, column_count>;
constexpr std::array<bool, column_count> right_aligned = {false, true, true, false, true, true};

std::string fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Ratios far below 1 keep their first digits instead of showing as 0.000.
std::string ratio_text(double ratio)
{
    if (std::isfinite(ratio) && ratio != 0 && std::fabs(ratio) < 0.001) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2e", ratio);
        return buffer;
    }
    return fixed(ratio, 3);
}

table_line cells_of(const result_row& row)
{
    return {row.name,
            std::to_string(row.size),
            fixed(row.seconds, 6),
            row.has_baseline() ? row.baseline : "-",
            row.has_baseline() ? fixed(row.baseline_seconds, 6) : "-",
            ratio_text(row.ratio())};
}

[[noreturn]] void fail(const std::string& step, const std::string& path, int code)
{
    throw std::runtime_error("cannot " + step + " " + path + ": " + std::strerror(code));
}

} // namespace

double result_row::ratio() const
{
    if (!has_baseline() || baseline_seconds == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return seconds / baseline_seconds;
}

void results_table::add(result_row row)
{
    rows_.push_back(std::move(row));
}

void results_table::add(std::string name, std::size_t size, double seconds)
{
    add(result_row{std::move(name), size, seconds, std::string(), 0});
}

void results_table::add(std::string name, std::size_t size, double seconds, std::string baseline,
                        double baseline_seconds)
{
    add(result_row{std::move(name), size, seconds, std::move(baseline), baseline_seconds});
}

void results_table::print(std::ostream& out) const
{
    std::vector<table_line> lines;
    lines.push_back({"name", "N", "seconds", "baseline", "baseline s", "ratio"});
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
            const std::string padding(widths[c] - line[c].size(), ' ');
            text += right_aligned[c] ? padding + line[c] : line[c] + padding;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
}

std::string results_table::json() const
{
    std::string text = "{\n  \"rows\": [";
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const result_row& row = rows_[i];
        text += i == 0 ? "\n" : ",\n";
        text += "    {\"name\": " + json_string(row.name);
        text += ", \"n\": " + json_number(row.size);
        text += ", \"seconds\": " + json_number(row.seconds);
        text += ", \"baseline\": " + (row.has_baseline() ? json_string(row.baseline) : "null");
        text += ", \"baseline_seconds\": "
                + (row.has_baseline() ? json_number(row.baseline_seconds) : "null");
        text += ", \"ratio\": " + json_number(row.ratio()) + "}";
    }
    text += rows_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

void results_table::save_json(const std::string& path) const
{
    const std::string text = json();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("open", path, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            fail("write", path, code);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
        fail("close", path, errno);
}

int report_results(const results_table& table, const bench_options& options, std::ostream& out,
                   std::ostream& err)
{
    table.print(out);
    out.flush();
    if (options.json_path.empty())
        return 0;
    try {
        table.save_json(options.json_path);
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        return 1;
    }
    return 0;
}

int report_results(const results_table& table, const bench_options& options)
{
    return report_results(table, options, std::cout, std::cerr);
}

} // namespace nestwick::bench
