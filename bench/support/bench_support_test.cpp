/*
 * Checks the benchmark support code: JSON text, run statistics, the results table, option parsing,
 * child processes, the clock and peak memory. Several tests loop over a local table of rows whose
 * why text goes to SCOPED_TRACE, so a failure names its case. The table tests share sample_table,
 * so a changed row there also changes the text, counts and goals they expect. Tests that write
 * files do so in a temp_dir of their own, and the command tests start real programs such as sh,
 * test and sleep.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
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
#include "support/samples.h"
#include "support/stopwatch.h"
#include "support/temp_dir.h"

namespace nestwick::bench {
namespace {

using nestwick::testing::read_file;
using nestwick::testing::temp_dir;
using nestwick::testing::write_file;

// getline drops the newline and gives no extra empty line after the last one, so a printed table
// has one entry for its header and one per row.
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
    // Negative zero equals 0, so it takes the same path as 0.0 and loses its sign.
    EXPECT_EQ(json_number(-0.0), "0");
    EXPECT_EQ(json_number(-2.25), "-2.25");
    // to_chars writes at least two exponent digits, hence 1e-07.
    EXPECT_EQ(json_number(1e-7), "1e-07");
    EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json_number(-std::numeric_limits<double>::infinity()), "null");
    // The integer types pick the template overload, which prints every digit and no exponent.
    EXPECT_EQ(json_number(std::size_t {100000}), "100000");
    EXPECT_EQ(json_number(-3), "-3");
    // A double cannot hold this value exactly, so it would come out wrong if integers went through
    // the double overload.
    EXPECT_EQ(json_number(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");

    for (double value : {0.1, 1.0 / 3.0, 123456.789, 2.5e-9, 6.02e23, 1e300}) {
        const std::string text = json_number(value);
        // An exact comparison on purpose: the text must read back as the very same double, not one
        // close to it.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // Only characters that a JSON number may contain are allowed, so a decimal comma or the
        // letters of "inf" would fail here.
        EXPECT_EQ(text.find_first_not_of("0123456789.-+e"), std::string::npos) << text;
    }
}

// --- Samples -------------------------------------------------------------------------------

TEST(Samples, SpreadIsTheMedianWithTheLowestAndHighestRun)
{
    struct row {
        const char* why;
        std::vector<double> seconds;
        spread expected;
    };
    // The expected spread lists median, lowest, highest and number of runs. 3, 1, 2, 9, 0.5 sorts
    // to 0.5, 1, 2, 3, 9 with 2 in the middle; 4, 1, 3, 2 has 2 and 3 in the middle, so its median
    // is 2.5.
    const row rows[] = {
        {"one run", {0.5}, {0.5, 0.5, 0.5, 1}},
        {"odd count, unsorted", {3, 1, 2, 9, 0.5}, {2, 0.5, 9, 5}},
        {"even count: the mean of the middle two", {4, 1, 3, 2}, {2.5, 1, 4, 4}},
        {"repeats", {1, 1, 7, 1}, {1, 1, 7, 4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const spread s = spread_of(r.seconds);
        EXPECT_DOUBLE_EQ(s.median, r.expected.median);
        EXPECT_DOUBLE_EQ(s.min, r.expected.min);
        EXPECT_DOUBLE_EQ(s.max, r.expected.max);
        EXPECT_EQ(s.runs, r.expected.runs);
    }
    // Without runs there is no median, and the caller gets an exception instead of a made-up zero.
    EXPECT_THROW(spread_of({}), std::invalid_argument);
}

TEST(Samples, InterleavedRunsEachPieceInTurn)
{
    std::string order;
    int a = 0;
    int b = 0;
    // Each piece returns its own figure, 1, 2, 3 for the first and 10, 20, 30 for the second, so a
    // result filed under the wrong piece would show. The letters record the order of the calls.
    const auto times = interleaved(3, {[&] { order += 'a'; return double(++a); },
                                       [&] { order += 'b'; return 10.0 * ++b; }});
    EXPECT_EQ(order, "ababab");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(times[1], (std::vector<double>{10, 20, 30}));

    order.clear();
    // A count of zero still runs the piece once, so its list has a value that spread_of can take.
    EXPECT_EQ(interleaved(0, {[&] { order += 'x'; return 0.0; }})[0].size(), 1u);
    EXPECT_EQ(order, "x");
}

// --- Results table ---------------------------------------------------------------------------

spread one(double seconds) { return spread{seconds, seconds, seconds, 1}; }

// Three rows with different outcomes: a ratio of 0.25 / 0.5 = 0.5 that just meets its goal, a row
// without a baseline whose 12.5 s miss a goal of 10 s, and a baseline of zero seconds that allows
// no ratio. The expected lines, JSON and ratios below rest on these numbers and on this order.
results_table sample_table()
{
    results_table table;
    // add returns the stored row, so the goal is set on it in the same statement.
    table.add("update pass, nothing changed", 1000, spread{0.25, 0.2, 0.5, 5}, "rsync --dry-run",
              spread{0.5, 0.4, 0.75, 5})
        .ratio_goal = 0.5;
    table.add("fill", 100000, spread{12.5, 12, 13, 5}).seconds_goal = 10;
    table.add(result_row{"zero baseline", 10, one(1.0), "floor", one(0.0)});
    return table;
}

TEST(ResultsTable, RatioIsMedianOverBaselineMedianAndTheGoalJudgesIt)
{
    const results_table table = sample_table();
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_DOUBLE_EQ(table.rows()[0].ratio(), 0.5);
    EXPECT_TRUE(std::isnan(table.rows()[1].ratio())); // no baseline
    EXPECT_TRUE(std::isnan(table.rows()[2].ratio())); // a baseline of no time

    struct row {
        const char* why;
        result_row r;
        std::optional<bool> met;
    };
    // The trailing numbers of a result_row are the ratio goal and then the seconds goal, with 0
    // for none. A goal is met at equality, so 1.5 against 1.5 passes. The 0.09 s row passes 0.1
    // although its slowest run took 5 s, since only the median is judged.
    const row rows[] = {
        {"no goal", {"a", 1, one(1), "b", one(1)}, std::nullopt},
        {"ratio at the goal", {"a", 1, one(1.5), "b", one(1), 1.5}, true},
        {"ratio above the goal", {"a", 1, one(1.51), "b", one(1), 1.5}, false},
        {"a ratio goal without a ratio", {"a", 1, one(1), "b", one(0), 1.5}, std::nullopt},
        {"median within seconds", {"a", 1, spread{0.09, 0.01, 5, 5}, "", {}, 0, 0.1}, true},
        {"median over seconds", {"a", 1, spread{0.11, 0.01, 0.11, 5}, "", {}, 0, 0.1}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // Compares optionals, so "no verdict" and "not met" are different results.
        EXPECT_EQ(r.r.goal_met(), r.met);
    }
}

TEST(ResultsTable, PrintsAlignedColumns)
{
    std::ostringstream out;
    sample_table().print(out);
    const std::vector<std::string> lines = lines_of(out.str());
    // The header and the three rows of sample_table.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("name", 0), 0u);

    // Every column starts where its header starts (text) or ends where its header ends (numbers).
    const std::size_t n_end = lines[0].find(" N ") + 2;
    const std::size_t baseline_start = lines[0].find("baseline ");
    // met is the last column, so the search runs from the end of the header.
    const std::size_t met_start = lines[0].rfind("met");
    EXPECT_EQ(lines[1].substr(n_end - 4, 4), "1000");
    EXPECT_EQ(lines[2].substr(n_end - 6, 6), "100000");
    EXPECT_EQ(lines[1].substr(baseline_start, 15), "rsync --dry-run");
    // fill has no baseline: its cell is a dash padded to the width of the column.
    EXPECT_EQ(lines[2].substr(baseline_start, 2), "- ");
    // The two spaces are the gap between columns, so these searches check neighbouring cells as
    // well as their number formats.
    EXPECT_NE(lines[1].find("0.250000  0.200000-0.500000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("0.500000  0.400000-0.750000  0.500  <=0.50x"), std::string::npos)
        << lines[1];
    // The rest of the line must be exactly this word, which also shows that no padding is left at
    // the end of a line.
    EXPECT_EQ(lines[1].substr(met_start), "yes");
    // A goal in seconds has three decimals and an s, where a ratio goal has two and an x.
    EXPECT_NE(lines[2].find("<=10.000s"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].substr(met_start), "NO");
    // Without a goal there is no verdict, so the cell is a dash and not NO.
    EXPECT_EQ(lines[3].substr(met_start), "-");
}

TEST(ResultsTable, PrintsTinyRatiosAndUnequalRuns)
{
    results_table table;
    // 0.000002 / 2 is 0.000001, which three decimals would show as 0.000, so it is printed as
    // 1.00e-06.
    table.add("tiny", 1, one(0.000002), "slow", one(2.0));
    // 2000 / 0.5 is 4000, which keeps the plain form. The run counts 5 and 10 differ, so the runs
    // cell shows both.
    table.add("large", 1, spread{2000.0, 2000.0, 2000.0, 5}, "fast", spread{0.5, 0.5, 0.5, 10});
    std::ostringstream out;
    table.print(out);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("1.00e-06"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("4000.000"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" 5/10 "), std::string::npos) << lines[2];
}

TEST(ResultsTable, JsonHoldsEveryRowWithNullWhereThereIsNone)
{
    results_table table = sample_table();
    // A name and a baseline that need escaping, in a copy of the table that belongs to this test
    // alone. 0.125 / 0.0625 is exactly 2, so the ratio prints without decimals.
    table.add("a \"quoted\" name\n", 1, one(0.125), "C:\\tool", one(0.0625));
    // The whole text is compared, so key order, spacing and the final newline are fixed too. Null
    // appears for the baseline, its seconds and the ratio of fill, and for the ratio, goal and
    // verdict of the zero baseline.
    EXPECT_EQ(table.json(),
              "{\n"
              "  \"rows\": [\n"
              "    {\"name\": \"update pass, nothing changed\", \"n\": 1000, "
              "\"seconds\": {\"median\": 0.25, \"min\": 0.2, \"max\": 0.5, \"runs\": 5}, "
              "\"baseline\": \"rsync --dry-run\", "
              "\"baseline_seconds\": {\"median\": 0.5, \"min\": 0.4, \"max\": 0.75, \"runs\": 5}, "
              "\"ratio\": 0.5, \"goal\": {\"ratio\": 0.5}, \"met\": true},\n"
              "    {\"name\": \"fill\", \"n\": 100000, "
              "\"seconds\": {\"median\": 12.5, \"min\": 12, \"max\": 13, \"runs\": 5}, "
              "\"baseline\": null, \"baseline_seconds\": null, \"ratio\": null, "
              "\"goal\": {\"seconds\": 10}, \"met\": false},\n"
              "    {\"name\": \"zero baseline\", \"n\": 10, "
              "\"seconds\": {\"median\": 1, \"min\": 1, \"max\": 1, \"runs\": 1}, "
              "\"baseline\": \"floor\", "
              "\"baseline_seconds\": {\"median\": 0, \"min\": 0, \"max\": 0, \"runs\": 1}, "
              "\"ratio\": null, \"goal\": null, \"met\": null},\n"
              "    {\"name\": \"a \\\"quoted\\\" name\\n\", \"n\": 1, "
              "\"seconds\": {\"median\": 0.125, \"min\": 0.125, \"max\": 0.125, \"runs\": 1}, "
              "\"baseline\": \"C:\\\\tool\", "
              "\"baseline_seconds\": {\"median\": 0.0625, \"min\": 0.0625, \"max\": 0.0625, "
              "\"runs\": 1}, \"ratio\": 2, \"goal\": null, \"met\": null}\n"
              "  ]\n"
              "}\n");
    // With no rows the brackets close on the same line.
    EXPECT_EQ(results_table().json(), "{\n  \"rows\": []\n}\n");
}

TEST(ResultsTable, SavesTheJsonAndNamesTheFailedStep)
{
    const temp_dir dir;
    const results_table table = sample_table();
    // The file exists beforehand, so saving has to replace what it holds.
    write_file(dir / "out.json", "old content that is longer than nothing at all");
    table.save_json(dir / "out.json");
    EXPECT_EQ(read_file(dir / "out.json"), table.json());

    // A try block and not EXPECT_THROW, because the message is checked too: it has to name the
    // step that failed and the path. ADD_FAILURE covers the case where nothing is thrown.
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

    // The default options have an empty json_path, so the first call prints and saves nothing.
    bench_options options;
    EXPECT_EQ(report_results(table, options, out, err), 0);
    // Counted before the later calls, which append to the same stream.
    EXPECT_EQ(lines_of(out.str()).size(), 4u);

    options.json_path = dir / "results.json";
    EXPECT_EQ(report_results(table, options, out, err), 0);
    EXPECT_EQ(read_file(options.json_path), table.json());
    // err is checked while both calls so far have succeeded; the next one writes to it.
    EXPECT_EQ(err.str(), "");

    options.json_path = dir / "no/such/folder.json";
    // A failed save is reported as 1 with the path in err, and the exception does not reach the
    // caller.
    EXPECT_EQ(report_results(table, options, out, err), 1);
    EXPECT_NE(err.str().find("no/such/folder.json"), std::string::npos);
}

// --- Options ---------------------------------------------------------------------------------

bench_options parse(std::vector<const char*> args, std::vector<std::size_t> defaults = {},
                    std::vector<std::size_t> quick_sizes = {})
{
    // parse_bench_options starts reading at argv[1], so a program name has to go in front or the
    // first argument would be lost. args is a copy, so the caller's row keeps its contents.
    args.insert(args.begin(), "bench");
    return parse_bench_options(static_cast<int>(args.size()), args.data(), std::move(defaults),
                               std::move(quick_sizes));
}

TEST(BenchOptions, ReadsJsonAndSizesInBothSpellings)
{
    // runs and quick have default values, so rows that do not concern them can leave them out.
    struct row {
        const char* why;
        std::vector<const char*> args;
        std::string json;
        std::vector<std::size_t> sizes;
        std::vector<std::string> others;
        int runs = default_runs;
        bool quick = false;
    };
    const std::vector<std::size_t> defaults = {100, 1000};
    const std::vector<std::size_t> quick_sizes = {10};
    // The defaults {100, 1000} and the quick sizes {10} differ, so each row shows which list was
    // used. After "--" even --json is left for the program, and the "--" itself is dropped.
    // --jsonx goes to others because the character after --json is not '='. Options given by hand
    // beat --quick on either side of it.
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
        {"runs in both spellings", {"--runs", "9", "--runs=7"}, "", defaults, {}, 7},
        {"quick: its sizes and fewer runs", {"--quick"}, "", quick_sizes, {}, quick_runs, true},
        {"quick with sizes and runs given", {"--sizes", "3", "--quick", "--runs", "4"}, "", {3},
         {}, 4, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const bench_options options = parse(r.args, defaults, quick_sizes);
        EXPECT_EQ(options.json_path, r.json);
        EXPECT_EQ(options.sizes, r.sizes);
        EXPECT_EQ(options.others, r.others);
        EXPECT_EQ(options.runs, r.runs);
        EXPECT_EQ(options.quick, r.quick);
        // Checked for each row, so no other argument may switch the help on.
        EXPECT_FALSE(options.help);
    }
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--help"}).help);
}

TEST(BenchOptions, RefusesMissingAndBadValues)
{
    // Each entry is one way to get a value wrong. from_chars takes no plus sign and no leading
    // space, and no minus for an unsigned size. "1.5" and "2x" leave characters unread, "1000,"
    // and ",1000" contain an empty item, and the long numbers do not fit their types. For --runs,
    // -1 parses but is below the minimum of 1.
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
        {"--runs"},
        {"--runs", "0"},
        {"--runs", "-1"},
        {"--runs", "2x"},
        {"--runs", "99999999999"},
    };
    for (const auto& args : bad) {
        // Joins the arguments for the failure message, since these rows have no why text.
        std::string shown;
        for (const char* arg : args)
            shown += std::string(arg) + " ";
        EXPECT_THROW(parse(args), std::invalid_argument) << shown;
    }
    try {
        // 12 is fine, so the message has to point to the second item and not just refuse the list.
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
    // The figure belongs to this one child, unlike children_peak_rss_bytes.
    EXPECT_GT(ok.peak_rss_bytes, 0);
    EXPECT_GE(ok.seconds, 0.0);

    // A program that ran and failed: started stays true, and only the status and succeeded() tell
    // of the failure.
    const command_result three = run_command({"sh", "-c", "exit 3"});
    EXPECT_TRUE(three.started);
    EXPECT_EQ(three.exit_status, 3);
    EXPECT_FALSE(three.succeeded());
    EXPECT_EQ(three.describe(), "exit status 3");
}

TEST(RunCommand, ReportsTheSignalThatEndedIt)
{
    // $$ is the shell's own process id, so the shell kills itself, and SIGKILL cannot be caught or
    // ignored.
    const command_result killed = run_command({"sh", "-c", "kill -KILL $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGKILL);
    // A process ended by a signal has no exit status, and -1 cannot be mistaken for a real one.
    EXPECT_EQ(killed.exit_status, -1);
    EXPECT_FALSE(killed.succeeded());
    // rfind with position 0 is a starts-with test; the text after the number is left open.
    EXPECT_EQ(killed.describe().rfind("killed by signal 9", 0), 0u) << killed.describe();
}

TEST(RunCommand, PassesArgumentsWithoutAShell)
{
    // Through a shell these would split, glob and expand, and test would fail.
    EXPECT_TRUE(run_command({"test", "a b", "=", "a b"}).succeeded());
    EXPECT_TRUE(run_command({"test", "*", "=", "*"}).succeeded());
    EXPECT_TRUE(run_command({"test", "$HOME;false", "=", "$HOME;false"}).succeeded());
    // The sh after the script becomes $0 and x'y becomes $1. A lone apostrophe would break the
    // command if the arguments were pasted into a shell line.
    EXPECT_TRUE(run_command({"sh", "-c", "test \"$1\" = \"x'y\"", "sh", "x'y"}).succeeded());
    // The counter-check: test really compares its arguments, so the successes above mean
    // something.
    EXPECT_FALSE(run_command({"test", "a", "=", "b"}).succeeded());
}

TEST(RunCommand, TellsAProgramThatCannotStartFromOneThatFails)
{
    const command_result missing = run_command({"nestwick-no-such-program-here"});
    EXPECT_FALSE(missing.started);
    // error holds the errno value of the failed start, here that no such program was found.
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.succeeded());
    EXPECT_EQ(missing.describe().rfind("could not start: ", 0), 0u);

    const temp_dir dir;
    write_file(dir / "script", "#!/bin/sh\nexit 0\n"); // not executable
    const command_result not_executable = run_command({dir / "script"});
    EXPECT_FALSE(not_executable.started);
    // The file is found but has no execute permission, so the error differs from that of a missing
    // program.
    EXPECT_EQ(not_executable.error, EACCES);

    // The program true exists, so ENOENT comes from the missing working directory.
    const command_result no_folder = run_command({"true"}, {dir / "missing", false, false});
    EXPECT_FALSE(no_folder.started);
    EXPECT_EQ(no_folder.error, ENOENT);

    // An empty command has no program to name and is refused with EINVAL.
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
    // marker is a relative name, so it is found only when the child runs in dir.
    EXPECT_TRUE(run_command({"test", "-f", "marker"}, options).succeeded());
    EXPECT_TRUE(run_command({"sh", "-c", "echo out; echo err >&2; ls -la"}, options).succeeded());
    // Standard input is /dev/null: a reader ends at once instead of waiting.
    EXPECT_TRUE(run_command({"sh", "-c", "cat > copied"}, options).succeeded());
    // The empty file shows that cat saw the end of its input, and finding it in dir shows again
    // where the child ran.
    EXPECT_EQ(read_file(dir / "copied"), "");
}

TEST(RunCommand, MeasuresTheWholeRun)
{
    const command_result slept = run_command({"sleep", "0.2"});
    EXPECT_TRUE(slept.succeeded());
    // The lower bound is the sleep itself. The upper one is very wide so that a busy machine does
    // not fail the test.
    EXPECT_GE(slept.seconds, 0.2);
    EXPECT_LT(slept.seconds, 30.0);
    // run_command has waited for its child by now, so the figure for finished children is above
    // zero.
    EXPECT_GT(children_peak_rss_bytes(), 0);
}

// --- Clock and memory ------------------------------------------------------------------------

TEST(Stopwatch, MeasuresWallTimeOnTheMonotonicClock)
{
    stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = watch.seconds();
    // sleep_for blocks for at least the time given, so only lower bounds are exact here.
    EXPECT_GE(first, 0.02);
    EXPECT_GE(watch.seconds(), first);
    watch.restart();
    // first is at least 20 ms, while this reading starts from the restart just before it.
    EXPECT_LT(watch.seconds(), first);

    EXPECT_GE(time_seconds([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }), 0.01);
    int calls = 0;
    const double best = best_of(3, [&] { ++calls; });
    // best_of returns only the fastest time, so the counter is what shows that all three runs took
    // place.
    EXPECT_EQ(calls, 3);
    EXPECT_GE(best, 0.0);
    calls = 0;
    // As with interleaved, a count of zero still means one run.
    best_of(0, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(PeakRss, IsTheProcessesHighWaterMark)
{
    const std::int64_t before = peak_rss_bytes();
    EXPECT_GT(before, 0);
    // 64 << 20 is 67108864 bytes. Filling them with 1 writes to the pages, which memory that is
    // only reserved would not need.
    std::vector<char> block(64 << 20, 1); // touched, so resident
    const std::int64_t after = peak_rss_bytes();
    // A high-water mark can only rise or stay.
    EXPECT_GE(after, before);
    EXPECT_GE(after, static_cast<std::int64_t>(block.size()));
}

} // namespace
} // namespace nestwick::bench
