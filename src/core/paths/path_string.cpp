/*
 * Splits and joins paths purely as text; nothing here asks the file system. The queries rest on
 * one number, the index where the file name starts, which file_name_start takes from the last
 * separator. The name, directory and extension functions cut or replace around that index, while
 * the constructors join through the same separator search. The syntax argument decides what counts
 * as a separator, and one call should use the same syntax as the others made on that path.
 */
#include "paths/path_string.h"

namespace nestwick {
namespace {

// Code page 932 lead bytes; their second byte may be 0x5C and is never a separator.
bool is_lead_byte(unsigned char byte)
{
    // The bytes 0xA0 to 0xDF between the two ranges are single-byte characters, so they must not
    // swallow the byte after them.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::size_t last_separator(const std::string& path, path_syntax syntax)
{
    if (syntax == path_syntax::native)
        return path.rfind('/');
    // A colon counts only when there is no backslash: C:\a splits at index 2, C:a at index 1.
    std::size_t at = find_last_char(path, '\\', syntax);
    if (at == std::string::npos)
        at = find_last_char(path, ':', syntax);
    return at;
}

char separator(path_syntax syntax)
{
    return syntax == path_syntax::native ? '/' : '\\';
}

std::string joined(const std::string& directory, const std::string& name, path_syntax syntax)
{
    std::string result = directory;
    if (name.empty())
        return result;
    // No separator is added after one that is already there: "/a/" and "b" give "/a/b", and in
    // windows syntax "C:" and "b" give "C:b". An empty directory ends in none, so "" and "b" give
    // "/b".
    const std::size_t at = last_separator(directory, syntax);
    if (at == std::string::npos || at + 1 != directory.size())
        result += separator(syntax);
    result += name;
    return result;
}

} // namespace

path_string::path_string(const std::string& directory, const std::string& name, path_syntax syntax)
    : std::string(joined(directory, name, syntax))
{
}

path_string::path_string(const char* directory, const char* name, path_syntax syntax)
    : std::string(joined(directory ? directory : "", name ? name : "", syntax))
{
}

bool is_single_component(const std::string& name) noexcept
{
    // The explicit length 2 puts the NUL into the searched set; a plain literal would end before
    // it.
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::size_t find_last_char(const std::string& path, char c, path_syntax syntax)
{
    if (syntax == path_syntax::native)
        return path.rfind(c);
    // The scan has to run forwards: seen from the end, a 0x5C could be a backslash or the second
    // byte of a character. In 0x83 0x5C the lead byte makes the scan step over both.
    std::size_t found = std::string::npos;
    const std::size_t length = path.size();
    for (std::size_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (is_lead_byte(byte)) {
            if (i + 1 >= length || path[i + 1] == '\0')
                break; // a lead byte with nothing after it ends the text
            i += 2;
            continue;
        }
        if (path[i] == c)
            found = i;
        ++i;
    }
    return found;
}

std::size_t file_name_start(const std::string& path, path_syntax syntax)
{
    const std::size_t at = last_separator(path, syntax);
    // A path that ends in a separator gives its own size, hence an empty name.
    return at == std::string::npos ? 0 : at + 1;
}

bool has_directory(const std::string& path, path_syntax syntax)
{
    return file_name_start(path, syntax) > 0;
}

bool has_extension(const std::string& path, path_syntax syntax)
{
    const std::size_t start = file_name_start(path, syntax);
    const std::size_t dot = path.rfind('.');
    // The dot must lie after the first character of the name, so "/a.d/b" and ".profile" have no
    // extension, while "a." has an empty one.
    return dot != std::string::npos && dot > start;
}

std::string file_name_part(const std::string& path, path_syntax syntax)
{
    return path.substr(file_name_start(path, syntax));
}

std::string_view file_name_view(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_part(const std::string& path, path_syntax syntax)
{
    const std::size_t start = file_name_start(path, syntax);
    if (start == 0)
        return std::string();
    // The separator itself is dropped: "/a/b" gives "/a", and "/b" gives an empty text that
    // becomes "/" below.
    std::string result = path.substr(0, start - 1);
    if (syntax == path_syntax::windows) {
        // A bare drive, a letter and a colon, names its root.
        if (result.size() == 2 && is_drive_letter(result[0]) && result[1] == ':')
            result += '\\';
    } else if (result.empty()) {
        // The root folder. push_back, not = "/": GCC 12 at -O3 warns a false -Wrestrict there.
        result.push_back('/');
    }
    return result;
}

void set_directory_part(std::string& path, const std::string& directory, path_syntax syntax)
{
    const std::size_t start = file_name_start(path, syntax);
    // The old separator stays in place, so "/a/b" with "/x" becomes "/x/b".
    if (start > 0)
        path.replace(0, start - 1, directory);
    else
        path = directory + separator(syntax) + path;
}

void set_extension(std::string& path, const std::string& extension, path_syntax syntax)
{
    // The extension comes without its dot: "a.txt" with "bak" becomes "a.bak", and "a" becomes
    // "a.bak" too.
    if (has_extension(path, syntax))
        path.replace(path.rfind('.') + 1, std::string::npos, extension);
    else
        path += '.' + extension;
}

} // namespace nestwick
