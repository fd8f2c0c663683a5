/*
 * Turns a benchmark program's argv into a bench_options, throwing std::invalid_argument on bad
 * input. One loop walks the arguments after the program name and offers each to take_value, once
 * per option that carries a value; the text it hands back then goes through parse_sizes or
 * parse_runs. The sizes and runs are settled only after the loop, so --quick works the same before
 * or after --sizes and --runs.
 */
#include "support/bench_options.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace nestwick::bench {
namespace {

// The value of --name VALUE or --name=VALUE at argv[i]; i moves past what was used.
// Returns false when argv[i] is not this option.
bool take_value(std::string_view option, int argc, const char* const* argv, int& i,
                std::string& value)
{
    const std::string_view arg = argv[i];
    if (arg == option) {
        // The next argument is taken as the value whatever it looks like: "--json --quick" names a
        // file called --quick.
        if (i + 1 >= argc)
            throw std::invalid_argument(std::string(option) + " needs a value");
        value = argv[++i];
        return true;
    }
    // The size test comes first so that arg[option.size()] exists. The '=' test then keeps
    // "--sizesy=1" from passing as --sizes.
    if (arg.size() > option.size() && arg.substr(0, option.size()) == option
        && arg[option.size()] == '=') {
        value = std::string(arg.substr(option.size() + 1));
        return true;
    }
    return false;
}

} // namespace

std::vector<std::size_t> parse_sizes(std::string_view list)
{
    if (list.empty())
        throw std::invalid_argument("--sizes needs a list such as 1000,10000");
    std::vector<std::size_t> sizes;
    std::size_t begin = 0;
    while (true) {
        // find gives npos after the last comma, and min turns that into list.size(), which marks
        // the last item. For "1000,10000" the items are [0, 4) and [5, 10).
        const std::size_t end = std::min(list.find(',', begin), list.size());
        const std::string_view item = list.substr(begin, end - begin);
        std::size_t value = 0;
        const auto [stop, error] = std::from_chars(item.data(), item.data() + item.size(), value);
        // "10k" parses as 10 but stops at the k, so it is refused here. A number that is too large
        // is read to its last digit and goes on to the next check, which has its own message.
        if (item.empty() || error == std::errc::invalid_argument || stop != item.data() + item.size())
            throw std::invalid_argument("--sizes: \"" + std::string(item)
                                        + "\" is not a number of files");
        if (error == std::errc::result_out_of_range)
            throw std::invalid_argument("--sizes: " + std::string(item) + " is too large");
        sizes.push_back(value);
        // "1000," does not end here: end is 4 and the size 5, so one more turn finds an empty item
        // and refuses it.
        if (end == list.size())
            break;
        begin = end + 1;
    }
    return sizes;
}

namespace {

int parse_runs(std::string_view text)
{
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign for an int, so "-1" parses and only value < 1 stops it.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || value < 1)
        throw std::invalid_argument("--runs: \"" + std::string(text) + "\" is not a number of runs");
    return value;
}

} // namespace

bench_options parse_bench_options(int argc, const char* const* argv,
                                  std::vector<std::size_t> default_sizes,
                                  std::vector<std::size_t> quick_sizes)
{
    bench_options options;
    bool sizes_given = false;
    bool runs_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (arg == "--") {
            for (++i; i < argc; ++i)
                options.others.emplace_back(argv[i]);
            break;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (take_value("--json", argc, argv, i, value)) {
            if (value.empty())
                throw std::invalid_argument("--json needs a file name");
            options.json_path = value;
        } else if (take_value("--sizes", argc, argv, i, value)) {
            options.sizes = parse_sizes(value);
            sizes_given = true;
        } else if (take_value("--runs", argc, argv, i, value)) {
            options.runs = parse_runs(value);
            runs_given = true;
        } else if (arg == "--quick") {
            options.quick = true;
        } else {
            options.others.emplace_back(arg);
        }
    }
    // An explicit --sizes wins over --quick. With no lists from the caller, sizes stays empty.
    if (!sizes_given)
        options.sizes = options.quick ? std::move(quick_sizes) : std::move(default_sizes);
    if (!runs_given && options.quick)
        options.runs = quick_runs;
    return options;
}

const char* bench_options_usage()
{
    return "  --sizes N1,N2,...  numbers of files to measure (for example 1000,10000)\n"
           "  --runs N           runs of each measurement, engine and baseline in turn; each\n"
           "                     row is their median (default 5)\n"
           "  --quick            a tiny size and 2 runs: checks that the benchmark runs, not\n"
           "                     its figures\n"
           "  --json FILE        also write every result row to FILE as JSON\n"
           "  -h, --help         show this text\n";
}

} // namespace nestwick::bench
