#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_options.h"
#include "support/json_writer.h"
#include "support/peak_rss.h"
#include "support/results_table.h"
#include "support/run_command.h"
#include "support/stopwatch.h"
#include "support/temp_dir.h"

namespace nestwick::bench {
namespace {

using nestwick::testing::read_file;
using nestwick::testing::temp_dir;
using nestwick::testing::write_file;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --- JSON ------------------------------------------------------------------------------------

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8)
{
    struct row {
        const char* why;
        std::string text;
        std::string expected;
    };
    const row rows[] = {
        {"plain text is quoted", "update pass", "\"update pass\""},
        {"an empty text", "", "\"\""},
        {"a quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a backslash", "C:\\dir", "\"C:\\\\dir\""},
        {"a slash stays", "/tmp/x", "\"/tmp/x\""},
        {"the short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other control characters", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"a zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"DEL needs no escape", "\x7f", "\"\x7f\""},
        {"valid UTF-8 passes", "\u8868 \u00e9 \U0001F600", "\"\u8868 \u00e9 \U0001F600\""},
        {"a stray continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"a cut sequence at the end", "a\xe8\xa1", "\"a\\ufffd\\ufffd\""},
        {"a lead byte followed by ASCII", "\xc3(", "\"\\ufffd(\""},
        {"an overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"code page 932 bytes", "\x95\x5c", "\"\\ufffd\\\\\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(json_string(r.text), r.expected);
    }
}

TEST(JsonNumber, ShortestRoundTripAndNullForWhatJsonCannotHold)
{
    EXPECT_EQ(json_number(0.5), "0.5");
    EXPECT_EQ(json_number(1.0), "1");
    EXPECT_EQ(json_number(0.0), "0");
    EXPECT_EQ(json_number(-0.0), "0");
    EXPECT_EQ(json_number(-2.25), "-2.25");
    EXPECT_EQ(json_number(1e-7), "1e-07");
    EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json_number(-std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json_number(std::size_t {100000}), "100000");
    EXPECT_EQ(json_number(-3), "-3");
    EXPECT_EQ(json_number(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");

    for (double value : {0.1, 1.0 / 3.0, 123456.789, 2.5e-9, 6.02e23, 1e300}) {
        const std::string text = json_number(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789.-+e"), std::string::npos) << text;
    }
}

// --- Results table ---------------------------------------------------------------------------

results_table sample_table()
{
    results_table table;
    table.add("update pass, nothing changed", 1000, 0.25, "rsync --dry-run", 0.5);
    table.add("fill", 100000, 12.5);
    table.add(result_row{"zero baseline", 10, 1.0, "floor", 0.0});
    return table;
}

TEST(ResultsTable, RatioIsTimeOverBaselineTime)
{
    const results_table table = sample_table();
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_DOUBLE_EQ(table.rows()[0].ratio(), 0.5);
    EXPECT_TRUE(std::isnan(table.rows()[1].ratio())); // no baseline
    EXPECT_TRUE(std::isnan(table.rows()[2].ratio())); // a baseline of no time
}

TEST(ResultsTable, PrintsAlignedColumns)
{
    std::ostringstream out;
    sample_table().print(out);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("name", 0), 0u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), lines[0].size()) << line; // the last column is right-aligned

    // Every column starts where its header starts (text) or ends where its header ends (numbers).
    const std::size_t n_end = lines[0].find(" N ") + 2;
    const std::size_t baseline_start = lines[0].find("baseline ");
    EXPECT_EQ(lines[1].substr(n_end - 4, 4), "1000");
    EXPECT_EQ(lines[2].substr(n_end - 6, 6), "100000");
    EXPECT_EQ(lines[1].substr(baseline_start, 15), "rsync --dry-run");
    EXPECT_EQ(lines[2].substr(baseline_start, 2), "- ");
    EXPECT_NE(lines[1].find("0.250000"), std::string::npos);
    EXPECT_NE(lines[1].find("0.500000"), std::string::npos);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), "0.500");
    EXPECT_EQ(lines[2].back(), '-');
}

TEST(ResultsTable, PrintsTinyRatiosWithTheirDigits)
{
    results_table table;
    table.add("tiny", 1, 0.000002, "slow", 2.0);
    table.add("large", 1, 2000.0, "fast", 0.5);
    std::ostringstream out;
    table.print(out);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "1.00e-06");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 8), "4000.000");
}

TEST(ResultsTable, JsonHoldsEveryRowWithNullWhereThereIsNoBaseline)
{
    results_table table = sample_table();
    table.add("a \"quoted\" name\n", 1, 0.125, "C:\\tool", 0.0625);
    EXPECT_EQ(table.json(),
              "{\n"
              "  \"rows\": [\n"
              "    {\"name\": \"update pass, nothing changed\", \"n\": 1000, \"seconds\": 0.25, "
              "\"baseline\": \"rsync --dry-run\", \"baseline_seconds\": 0.5, \"ratio\": 0.5},\n"
              "    {\"name\": \"fill\", \"n\": 100000, \"seconds\": 12.5, \"baseline\": null, "
              "\"baseline_seconds\": null, \"ratio\": null},\n"
              "    {\"name\": \"zero baseline\", \"n\": 10, \"seconds\": 1, \"baseline\": \"floor\", "
              "\"baseline_seconds\": 0, \"ratio\": null},\n"
              "    {\"name\": \"a \\\"quoted\\\" name\\n\", \"n\": 1, \"seconds\": 0.125, "
              "\"baseline\": \"C:\\\\tool\", \"baseline_seconds\": 0.0625, \"ratio\": 2}\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(results_table().json(), "{\n  \"rows\": []\n}\n");
}

TEST(ResultsTable, SavesTheJsonAndNamesTheFailedStep)
{
    const temp_dir dir;
    const results_table table = sample_table();
    write_file(dir / "out.json", "old content that is longer than nothing at all");
    table.save_json(dir / "out.json");
    EXPECT_EQ(read_file(dir / "out.json"), table.json());

    try {
        table.save_json(dir / "missing/out.json");
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("cannot open"), std::string::npos) << text;
        EXPECT_NE(text.find("missing/out.json"), std::string::npos) << text;
    }
}

TEST(ResultsTable, ReportPrintsAndWritesTheJsonWhenAsked)
{
    const temp_dir dir;
    const results_table table = sample_table();
    std::ostringstream out;
    std::ostringstream err;

    bench_options options;
    EXPECT_EQ(report_results(table, options, out, err), 0);
    EXPECT_EQ(lines_of(out.str()).size(), 4u);

    options.json_path = dir / "results.json";
    EXPECT_EQ(report_results(table, options, out, err), 0);
    EXPECT_EQ(read_file(options.json_path), table.json());
    EXPECT_EQ(err.str(), "");

    options.json_path = dir / "no/such/folder.json";
    EXPECT_EQ(report_results(table, options, out, err), 1);
    EXPECT_NE(err.str().find("no/such/folder.json"), std::string::npos);
}

// --- Options ---------------------------------------------------------------------------------

bench_options parse(std::vector<const char*> args, std::vector<std::size_t> defaults = {})
{
    args.insert(args.begin(), "bench");
    return parse_bench_options(static_cast<int>(args.size()), args.data(), std::move(defaults));
}

TEST(BenchOptions, ReadsJsonAndSizesInBothSpellings)
{
    struct row {
        const char* why;
        std::vector<const char*> args;
        std::string json;
        std::vector<std::size_t> sizes;
        std::vector<std::string> others;
    };
    const std::vector<std::size_t> defaults = {100, 1000};
    const row rows[] = {
        {"no arguments: the defaults", {}, "", defaults, {}},
        {"separate values", {"--json", "out.json", "--sizes", "1000,10000"}, "out.json",
         {1000, 10000}, {}},
        {"joined values", {"--sizes=5", "--json=r.json"}, "r.json", {5}, {}},
        {"the later option wins", {"--sizes", "1", "--sizes", "2,3", "--json", "a", "--json=b"},
         "b", {2, 3}, {}},
        {"other arguments are kept in order", {"--keep", "--sizes", "7", "x"}, "", {7},
         {"--keep", "x"}},
        {"everything after -- is the program's", {"--", "--json", "f"}, "", defaults,
         {"--json", "f"}},
        {"a prefix is not the option", {"--jsonx", "--sizesy=1"}, "", defaults,
         {"--jsonx", "--sizesy=1"}},
        {"sizes keep their order and repeats", {"--sizes", "10,1,10,0"}, "", {10, 1, 10, 0}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const bench_options options = parse(r.args, defaults);
        EXPECT_EQ(options.json_path, r.json);
        EXPECT_EQ(options.sizes, r.sizes);
        EXPECT_EQ(options.others, r.others);
        EXPECT_FALSE(options.help);
    }
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--help"}).help);
}

TEST(BenchOptions, RefusesMissingAndBadValues)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--json"},
        {"--json="},
        {"--sizes"},
        {"--sizes="},
        {"--sizes", "1000,"},
        {"--sizes", ",1000"},
        {"--sizes", "1000,,10"},
        {"--sizes", "10k"},
        {"--sizes", "-5"},
        {"--sizes", "+5"},
        {"--sizes", " 5"},
        {"--sizes", "1.5"},
        {"--sizes", "99999999999999999999999"},
    };
    for (const auto& args : bad) {
        std::string shown;
        for (const char* arg : args)
            shown += std::string(arg) + " ";
        EXPECT_THROW(parse(args), std::invalid_argument) << shown;
    }
    try {
        parse({"--sizes", "12,abc"});
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("abc"), std::string::npos);
    }
    EXPECT_NE(std::string(bench_options_usage()).find("--json FILE"), std::string::npos);
}

// --- Running a command -----------------------------------------------------------------------

TEST(RunCommand, ReportsTheExitStatus)
{
    const command_result ok = run_command({"true"});
    EXPECT_TRUE(ok.started);
    EXPECT_TRUE(ok.exited);
    EXPECT_EQ(ok.exit_status, 0);
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.describe(), "exit status 0");
    EXPECT_GT(ok.peak_rss_bytes, 0);
    EXPECT_GE(ok.seconds, 0.0);

    const command_result three = run_command({"sh", "-c", "exit 3"});
    EXPECT_TRUE(three.started);
    EXPECT_EQ(three.exit_status, 3);
    EXPECT_FALSE(three.succeeded());
    EXPECT_EQ(three.describe(), "exit status 3");
}

TEST(RunCommand, ReportsTheSignalThatEndedIt)
{
    const command_result killed = run_command({"sh", "-c", "kill -KILL $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(killed.exit_status, -1);
    EXPECT_FALSE(killed.succeeded());
    EXPECT_EQ(killed.describe().rfind("killed by signal 9", 0), 0u) << killed.describe();
}

TEST(RunCommand, PassesArgumentsWithoutAShell)
{
    // Through a shell these would split, glob and expand, and test would fail.
    EXPECT_TRUE(run_command({"test", "a b", "=", "a b"}).succeeded());
    EXPECT_TRUE(run_command({"test", "*", "=", "*"}).succeeded());
    EXPECT_TRUE(run_command({"test", "$HOME;false", "=", "$HOME;false"}).succeeded());
    EXPECT_TRUE(run_command({"sh", "-c", "test \"$1\" = \"x'y\"", "sh", "x'y"}).succeeded());
    EXPECT_FALSE(run_command({"test", "a", "=", "b"}).succeeded());
}

TEST(RunCommand, TellsAProgramThatCannotStartFromOneThatFails)
{
    const command_result missing = run_command({"nestwick-no-such-program-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.succeeded());
    EXPECT_EQ(missing.describe().rfind("could not start: ", 0), 0u);

    const temp_dir dir;
    write_file(dir / "script", "#!/bin/sh\nexit 0\n"); // not executable
    const command_result not_executable = run_command({dir / "script"});
    EXPECT_FALSE(not_executable.started);
    EXPECT_EQ(not_executable.error, EACCES);

    const command_result no_folder = run_command({"true"}, {dir / "missing", false, false});
    EXPECT_FALSE(no_folder.started);
    EXPECT_EQ(no_folder.error, ENOENT);

    const command_result empty = run_command({});
    EXPECT_FALSE(empty.started);
    EXPECT_EQ(empty.error, EINVAL);
}

TEST(RunCommand, RunsInTheGivenFolderWithOutputDiscarded)
{
    const temp_dir dir;
    write_file(dir / "marker", "");
    command_options options;
    options.working_directory = dir.path();
    options.discard_stdout = true;
    options.discard_stderr = true;
    EXPECT_TRUE(run_command({"test", "-f", "marker"}, options).succeeded());
    EXPECT_TRUE(run_command({"sh", "-c", "echo out; echo err >&2; ls -la"}, options).succeeded());
    // Standard input is /dev/null: a reader ends at once instead of waiting.
    EXPECT_TRUE(run_command({"sh", "-c", "cat > copied"}, options).succeeded());
    EXPECT_EQ(read_file(dir / "copied"), "");
}

TEST(RunCommand, MeasuresTheWholeRun)
{
    const command_result slept = run_command({"sleep", "0.2"});
    EXPECT_TRUE(slept.succeeded());
    EXPECT_GE(slept.seconds, 0.2);
    EXPECT_LT(slept.seconds, 30.0);
    EXPECT_GT(children_peak_rss_bytes(), 0);
}

// --- Clock and memory ------------------------------------------------------------------------

TEST(Stopwatch, MeasuresWallTimeOnTheMonotonicClock)
{
    stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = watch.seconds();
    EXPECT_GE(first, 0.02);
    EXPECT_GE(watch.seconds(), first);
    watch.restart();
    EXPECT_LT(watch.seconds(), first);

    EXPECT_GE(time_seconds([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }), 0.01);
    int calls = 0;
    const double best = best_of(3, [&] { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_GE(best, 0.0);
    calls = 0;
    best_of(0, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(PeakRss, IsTheProcessesHighWaterMark)
{
    const std::int64_t before = peak_rss_bytes();
    EXPECT_GT(before, 0);
    std::vector<char> block(64 << 20, 1); // touched, so resident
    const std::int64_t after = peak_rss_bytes();
    EXPECT_GE(after, before);
    EXPECT_GE(after, static_cast<std::int64_t>(block.size()));
}

} // namespace
} // namespace nestwick::bench
