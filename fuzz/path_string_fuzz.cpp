// Paths in both syntaxes: the split into directory and file name, the extension, the joins,
// over any bytes (a path from the settings file, the state file or the command line). Besides
// the sanitizers, the invariants the splitting and joining must keep:
//  - the file name is the path from file_name_start on, and holds no separator;
//  - has_directory and has_extension agree with that split;
//  - a directory and a file name that one separator joined join back to the same path;
//  - set_extension leaves a path that has that extension, in the same directory;
//  - set_directory_part keeps the file name and gives the directory asked for.
// Input: the path; when it holds a 0xFF byte, also a directory (before it) and a name (after
// it) to join.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "paths/path_string.h"

namespace {

using nestwick::path_string;
using nestwick::path_syntax;

void check(bool condition, const char* what, path_syntax syntax)
{
    if (!condition) {
        std::fprintf(stderr, "path_string fuzz (%s): %s\n",
                     syntax == path_syntax::native ? "native" : "windows", what);
        std::abort();
    }
}

char separator(path_syntax syntax)
{
    return syntax == path_syntax::native ? '/' : '\\';
}

// Whether text ends in a separator that counts (not a backslash that a lead byte holds).
bool ends_in_separator(const std::string& text, path_syntax syntax)
{
    return !text.empty() && nestwick::file_name_start(text, syntax) == text.size();
}

void split_and_join(const std::string& path, path_syntax syntax)
{
    const std::size_t start = nestwick::file_name_start(path, syntax);
    check(start <= path.size(), "file name start past the end", syntax);
    const std::string name = nestwick::file_name_part(path, syntax);
    check(name == path.substr(start), "file_name_part is not the text from file_name_start", syntax);
    check(nestwick::has_directory(path, syntax) == (start > 0), "has_directory disagrees", syntax);
    if (syntax == path_syntax::native)
        check(name.find('/') == std::string::npos, "a slash in the file name", syntax);
    else
        check(nestwick::find_last_char(name, '\\', syntax) == std::string::npos,
              "a backslash in the file name", syntax);
    const std::size_t dot = name.rfind('.');
    check(nestwick::has_extension(path, syntax) == (dot != std::string::npos && dot > 0),
          "has_extension disagrees with the file name", syntax);

    const std::string directory = nestwick::directory_part(path, syntax);
    check(start > 0 || directory.empty(), "a directory for a bare name", syntax);
    if (start > 0) {
        check(start >= 1 && (path[start - 1] == separator(syntax) ||
                             (syntax == path_syntax::windows && path[start - 1] == ':')),
              "the file name does not follow a separator", syntax);
        // What stood before the separator, when it is a directory that does not end in one of
        // its own (a root, a bare drive or a doubled separator is spelt differently).
        const std::string before = path.substr(0, start - 1);
        const bool drive = syntax == path_syntax::windows && before.size() == 2 && before[1] == ':' &&
                           ((before[0] >= 'A' && before[0] <= 'Z') || (before[0] >= 'a' && before[0] <= 'z'));
        if (drive)
            check(directory == before + '\\', "a bare drive does not name its root", syntax);
        else if (!before.empty())
            check(directory == before, "directory_part is not the text before the separator", syntax);
        if (!name.empty() && path[start - 1] == separator(syntax) && !before.empty() &&
            (drive || !ends_in_separator(before, syntax)))
            check(path_string(directory, name, syntax) == path,
                  "the directory and the file name join to another path", syntax);
    }

    if (!name.empty()) {
        std::string renamed = path;
        nestwick::set_extension(renamed, "txt", syntax);
        check(renamed.ends_with(".txt"), "set_extension did not end the path in it", syntax);
        check(nestwick::has_extension(renamed, syntax), "no extension after set_extension", syntax);
        check(nestwick::directory_part(renamed, syntax) == directory,
              "set_extension moved the file to another directory", syntax);
    }

    std::string moved = path;
    nestwick::set_directory_part(moved, "Tray", syntax);
    check(nestwick::file_name_part(moved, syntax) == name, "set_directory_part changed the file name", syntax);
    check(nestwick::directory_part(moved, syntax) == "Tray",
          "set_directory_part did not give the directory asked for", syntax);
}

void join(const std::string& directory, const std::string& name, path_syntax syntax)
{
    const path_string joined(directory, name, syntax);
    check(joined.starts_with(directory), "the join does not start with the directory", syntax);
    check(joined.ends_with(name), "the join does not end with the name", syntax);
    check(joined.size() <= directory.size() + 1 + name.size(), "the join added more than a separator", syntax);
    if (name.empty())
        check(joined == directory, "an empty name changed the directory", syntax);
    // A name that stands for one entry is the file name of what it joins to (in the native
    // syntax: a Windows directory ending in a lone lead byte swallows the backslash, which
    // the unit tests fix as intended).
    if (syntax == path_syntax::native && nestwick::is_single_component(name))
        check(nestwick::file_name_part(joined, syntax) == name, "the joined name does not split back", syntax);
    split_and_join(joined, syntax);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const std::string path(reinterpret_cast<const char*>(data), size);
    for (const path_syntax syntax : {path_syntax::native, path_syntax::windows}) {
        split_and_join(path, syntax);
        const std::size_t cut = path.find('\xFF');
        if (cut != std::string::npos)
            join(path.substr(0, cut), path.substr(cut + 1), syntax);
    }
    return 0;
}
