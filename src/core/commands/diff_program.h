#pragma once

#include <string>
#include <vector>

namespace nestwick {

// The desktop's own program for comparing two files (meld, kompare, ...), as the user names it
// in the options: a program and its options, quoted as in a shell. It is run with its words as
// they stand and the two files after them, never through a shell.

// Why a command text cannot be used.
enum class diff_program_fault {
    none,
    unreadable, // an open quote, or a character only a shell acts on (|, ;, <, $( ...)
    not_found,  // the program is not an executable file, nor one found on PATH
};

// The words of text: a program and its options. Empty for an empty text or one that cannot
// be split so (fault says why, when given).
std::vector<std::string> diff_program_words(const std::string& text, diff_program_fault* fault = nullptr);

// Whether text names a program that can be run: none for an empty text.
diff_program_fault check_diff_program(const std::string& text);

// What is run to compare left with right: the program's words and the two files.
std::vector<std::string> diff_program_argv(const std::string& text, const std::string& left,
                                           const std::string& right);

} // namespace nestwick
