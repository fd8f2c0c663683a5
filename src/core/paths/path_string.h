#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nestwick {

// Which rules a path is split and joined by.
//  native:  '/' is the only separator; UTF-8 never puts 0x2F inside a multibyte character.
//  windows: backslash and colon are separators; code page 932 lead bytes (0x81-0x9F, 0xE0-0xFC)
//           start two-byte characters whose second byte is never a separator.
enum class path_syntax { native, windows };

// A path held as a byte string. Every std::string operation applies unchanged.
class path_string : public std::string {
public:
    path_string() = default;
    path_string(const std::string& text) : std::string(text) {}
    path_string(const char* text) : std::string(text ? text : "") {}

    // The directory and the name with one separator between them where needed.
    path_string(const std::string& directory, const std::string& name,
                path_syntax syntax = path_syntax::native);
    path_string(const char* directory, const char* name,
                path_syntax syntax = path_syntax::native);
};

// Whether name can stand for exactly one entry inside a folder: not empty, not "." or "..",
// and without '/' or NUL. A name that fails would join to the folder itself, its parent or
// somewhere deeper.
bool is_single_component(const std::string& name) noexcept;

std::size_t find_last_char(const std::string& path, char c,
                           path_syntax syntax = path_syntax::native);
std::size_t file_name_start(const std::string& path, path_syntax syntax = path_syntax::native);
bool has_directory(const std::string& path, path_syntax syntax = path_syntax::native);
bool has_extension(const std::string& path, path_syntax syntax = path_syntax::native);
std::string file_name_part(const std::string& path, path_syntax syntax = path_syntax::native);
// file_name_part of a native path without a copy: a view into path.
std::string_view file_name_view(std::string_view path) noexcept;
std::string directory_part(const std::string& path, path_syntax syntax = path_syntax::native);
void set_directory_part(std::string& path, const std::string& directory,
                        path_syntax syntax = path_syntax::native);
void set_extension(std::string& path, const std::string& extension,
                   path_syntax syntax = path_syntax::native);

} // namespace nestwick
