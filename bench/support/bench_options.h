#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nestwick::bench {

// The command-line options every benchmark program takes.
struct bench_options {
    std::string json_path;            // --json FILE: also write the results there
    std::vector<std::size_t> sizes;   // --sizes 1000,10000: the N to run, in the order given
    bool help = false;                // -h, --help
    std::vector<std::string> others;  // every other argument, in order, for the program itself
};

// Reads --json FILE, --json=FILE, --sizes LIST, --sizes=LIST, -h and --help from argv[1...];
// everything else (and everything after "--") goes to `others`. A later --json or --sizes
// replaces an earlier one. Without --sizes, sizes is default_sizes.
// Throws std::invalid_argument with a message for the user on a missing or bad value.
bench_options parse_bench_options(int argc, const char* const* argv,
                                  std::vector<std::size_t> default_sizes = {});

// "1000,10000" -> {1000, 10000}: decimal digits only, items separated by single commas.
// Throws std::invalid_argument on an empty list or item, a non-digit, or a value too large.
std::vector<std::size_t> parse_sizes(std::string_view list);

// Lines for a --help text describing the options above.
const char* bench_options_usage();

} // namespace nestwick::bench
