#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace nestwick {

// One side of a comparison as it stood when read.
struct compared_side {
    std::string path;
    bool found = false;
    int error = 0; // why it could not be read, when not found
    std::int64_t size = 0;
    os::file_time mtime{};
    std::string encoding; // "UTF-8", "Shift_JIS", ...; empty when not read as text
};

// A line of the side-by-side view: a line of each side, or of one side only.
struct compared_row {
    enum class kind {
        same,    // the line stands on both sides
        changed, // the left line became the right one
        removed, // only on the left
        added,   // only on the right
    };
    kind what = kind::same;
    long left_line = 0; // 1-based; 0 where the side has no line on this row
    long right_line = 0;
    std::string left;   // UTF-8, without its line break
    std::string right;
};

// Two files side by side: their lines paired where they are the same and marked where they
// differ, when both are text of no more than text_limit bytes; else only their sizes and times.
struct file_comparison {
    compared_side left;
    compared_side right;
    bool as_text = false;
    std::vector<compared_row> rows;
    std::size_t differing_rows = 0;
};

// Files larger than this are shown by their sizes and times only.
inline constexpr std::size_t comparison_text_limit = 4 * 1024 * 1024;

// Reads both files and compares them line by line. A file counts as text when it holds no NUL
// and decodes whole as UTF-8 or, failing that, as Shift_JIS or EUC-JP; each side is decoded
// in its own encoding, so a copy saved in another one still compares by its characters.
file_comparison compare_files(const std::string& left, const std::string& right,
                              std::size_t text_limit = comparison_text_limit);

// The text of bytes in the encoding they are valid in, as UTF-8; false when they are not
// text in any encoding tried (then encoding is left empty).
bool decode_text(const std::string& bytes, std::string& utf8, std::string& encoding);

} // namespace nestwick
