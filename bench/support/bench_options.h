#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nestwick::bench {

// How many times each measurement runs by default, and under --quick.
constexpr int default_runs = 5;
constexpr int quick_runs = 2;

// The command-line options every benchmark program takes.
struct bench_options {
    std::string json_path;            // --json FILE: also write the results there
    std::vector<std::size_t> sizes;   // --sizes 1000,10000: the N to run, in the order given
    int runs = default_runs;          // --runs N: times each measurement runs (at least 1)
    // --quick: whether the benchmark runs at all, not its figures (for the tests): the quick
    // sizes and quick_runs, unless --sizes or --runs say otherwise.
    bool quick = false;
    bool help = false;                // -h, --help
    std::vector<std::string> others;  // every other argument, in order, for the program itself
};

// Reads --json FILE, --sizes LIST, --runs N (each also as --name=VALUE), --quick, -h and --help
// from argv[1...]; everything else (and everything after "--") goes to `others`. A later
// --json, --sizes or --runs replaces an earlier one. Without --sizes, sizes is default_sizes,
// or quick_sizes with --quick.
// Throws std::invalid_argument with a message for the user on a missing or bad value.
bench_options parse_bench_options(int argc, const char* const* argv,
                                  std::vector<std::size_t> default_sizes = {},
                                  std::vector<std::size_t> quick_sizes = {});

// "1000,10000" -> {1000, 10000}: decimal digits only, items separated by single commas.
// Throws std::invalid_argument on an empty list or item, a non-digit, or a value too large.
std::vector<std::size_t> parse_sizes(std::string_view list);

// Lines for a --help text describing the options above.
const char* bench_options_usage();

} // namespace nestwick::bench
