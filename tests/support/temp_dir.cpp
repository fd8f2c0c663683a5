/*
 * Makes a uniquely named folder for one test and deletes its whole tree on destruction, with
 * helpers that write, list and read files byte for byte and throw when they cannot.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nestwick::testing {

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the folder then goes under /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nestwick-test-XXXXXX";
    // mkdtemp replaces the six X's inside pattern itself, which therefore holds the real name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Give every entry its write bit back first, so read-only fixtures go too.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows links, so a symlink is skipped lest its target outside the
        // folder change. A folder gets its bits before the iterator steps into it.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing brings out buffered write errors here; a failed open also ends in this throw.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> folder_names(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // An error also ends the loop, so a partial list is never returned.
    if (error)
        throw std::runtime_error("cannot list " + folder + ": " + error.message());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file sets only text's failbit, and the result is still "".
    text << in.rdbuf();
    return text.str();
}

} // namespace nestwick::testing
