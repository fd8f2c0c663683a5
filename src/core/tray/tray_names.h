#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nestwick {

// The stricmp rule: byte by byte, with only 'a'..'z' folded onto 'A'..'Z'. Every byte of a
// multibyte character is compared as it stands, so no two distinct non-ASCII names meet.
std::string stricmp_key(std::string_view text);
bool stricmp_equal(std::string_view a, std::string_view b) noexcept;

// Hash and equality under the stricmp rule, for hashed containers looked up with any string
// (std::string or std::string_view) without building a folded copy.
struct stricmp_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
struct stricmp_equal_to {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return stricmp_equal(a, b); }
};

// The key under which two names are one on a file system that folds case and normalises names
// (FAT, exFAT, casefold ext4): Unicode full case folding of the canonical decomposition, composed
// again. Names that are not UTF-8 keep their bytes, with only ASCII letters folded.
std::string name_fold_key(std::string_view name);

// Whether text holds a CR or an LF anywhere. The settings file is read line by line, split at
// LF with one CR before it dropped, so a value, key or section name with either would not
// read back as it was written: it cannot be stored, nor go into the tray.
bool has_line_break(std::string_view text) noexcept;

// Why a value cannot go into the tray: the settings file could not hold it, or its folder
// section would fall onto a section the program keeps its own settings in.
enum class tray_refusal {
    none,
    line_break,      // CR or LF: the file is read line by line
    section_bracket, // '[' at the start or ']' anywhere would end or open a section header
    reserved_name,   // "General", "Update", "Destination" or "Folder" in any letter case
};

// What is wrong with a tray sub-folder name; none when it can be used.
tray_refusal check_folder_name(std::string_view name) noexcept;

// What is wrong with a source path or a tray folder path; none when it can be stored.
tray_refusal check_source_path(std::string_view path) noexcept;

// True for the names of the sections that hold the program's own settings.
bool is_reserved_section(std::string_view name) noexcept;

// The catalogue message that tells the user why: msg_path_has_line_break (its %s takes the
// path) for a path, msg_folder_name_unusable for a folder name.
int refusal_message(tray_refusal refusal, bool is_path) noexcept;

} // namespace nestwick
