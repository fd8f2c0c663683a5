/*
 * Turns the options' command text into an argument list and checks that its program can be found.
 * diff_program_words() does the splitting for both other functions, so the check and the real run
 * read the text alike. Nothing is started here.
 */
#include "commands/diff_program.h"

#include <wordexp.h>

#include <algorithm>
#include <cstdlib>

#include "os/files.h"

namespace nestwick {
namespace {

// Whether path is an executable file.
bool runnable(const std::string& path)
{
    return !path.empty() && os::can_execute(path);
}

} // namespace

std::vector<std::string> diff_program_words(const std::string& text, diff_program_fault* fault)
{
    if (fault)
        *fault = diff_program_fault::none;
    // A blank text leaves the fault at none, so check_diff_program() accepts it as no program
    // chosen.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return {};
    // Quotes, backslashes, ~ and $HOME are read as a shell would read them; a command
    // substitution is refused, and nothing is ever run.
    wordexp_t words{};
    // WRDE_UNDEF makes an undefined variable an error instead of letting it vanish from the
    // command.
    const int result = ::wordexp(text.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF);
    std::vector<std::string> out;
    if (result == 0) {
        for (std::size_t i = 0; i < words.we_wordc; ++i)
            out.emplace_back(words.we_wordv[i]);
    }
    // Running out of memory can leave some words allocated, so that case is freed as well as
    // success.
    if (result == 0 || result == WRDE_NOSPACE)
        ::wordfree(&words);
    if (out.empty() && fault)
        *fault = diff_program_fault::unreadable;
    return out;
}

diff_program_fault check_diff_program(const std::string& text)
{
    diff_program_fault fault = diff_program_fault::none;
    const std::vector<std::string> words = diff_program_words(text, &fault);
    if (words.empty())
        return fault;
    const std::string& program = words.front();
    if (program.find('/') != std::string::npos)
        return runnable(program) ? diff_program_fault::none : diff_program_fault::not_found;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The <= lets an empty last entry count as the current folder: in "/usr/bin:" the second round
    // starts at 9, the text's length, and gives ".".
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        if (runnable(folder + "/" + program))
            return diff_program_fault::none;
        start = end + 1;
    }
    return diff_program_fault::not_found;
}

std::vector<std::string> diff_program_argv(const std::string& text, const std::string& left,
                                           const std::string& right)
{
    std::vector<std::string> argv = diff_program_words(text);
    // Without this, left would become argv[0] and be run as the program.
    if (argv.empty())
        return {};
    argv.push_back(left);
    argv.push_back(right);
    return argv;
}

} // namespace nestwick
