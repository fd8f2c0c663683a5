#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tray/tray_names.h"

namespace nestwick {

// An INI file with the semantics of the Windows profile functions: section and key names match
// without regard to ASCII letter case; reads give their default when the file, the section or
// the key is absent; a new section goes after all others, a new key after the last key of its
// section, and an existing key is replaced in place.
//
// Reading is tolerant: LF, CRLF or a lone CR, a UTF-8 byte-order mark, blanks around names and
// values, a value in double quotes, ';' comment lines, lines without '='. Where a section or a
// key is repeated, the first one counts. Comments and other lines are kept as they stand.
//
// The file is read once, at the first access. Every change is written at once, as a whole new
// file that replaces the old one atomically (temporary file beside it, fsync, rename), so the
// file on disk is always either the old one or the new one. batch() gathers changes into one
// write.
class profile_file {
public:
    // Nothing is read or created until the first access.
    explicit profile_file(std::string path);
    ~profile_file();
    profile_file(const profile_file&) = delete;
    profile_file& operator=(const profile_file&) = delete;

    const std::string& path() const noexcept { return path_; }

    std::string read_string(std::string_view section, std::string_view key,
                            const std::string& default_value) const;
    // A decimal integer, or hexadecimal after "0x" / "0X", either with a sign; an absent,
    // empty, malformed or out-of-range value gives the default.
    std::int32_t read_integer(std::string_view section, std::string_view key,
                              std::int32_t default_value) const;
    // read_integer with the default as 1 or 0; true when the result is not 0.
    bool read_bool(std::string_view section, std::string_view key, bool default_value) const;
    bool has_section(std::string_view section) const;
    // The keys of a section, first occurrences, in file order.
    std::vector<std::string> keys(std::string_view section) const;
    // A numbered list in one pass over the section: with n the count that
    // read_integer(section, count_key, 0) gives, the values of those of prefix1 .. prefix<n>
    // that are present, in number order, each as read_string(section, prefix<i>, "") gives
    // it, handed to each as a view that lasts until the next change of the file (each must
    // not change it). A number missing from the file is skipped, never filled in, so the work
    // follows the keys the section holds, not the count it claims: a damaged count such as
    // 2147483647 costs nothing. Returns how many values were handed; for a list without gaps
    // that is n (0 for a count below 1).
    std::int32_t read_list(std::string_view section, std::string_view count_key,
                           std::string_view prefix,
                           const std::function<void(std::string_view)>& each) const;

    // Each change is written before the call returns (or at the end of the batch it is part
    // of). A change that cannot be written throws profile_write_error; the change stays in
    // memory and goes out with the next write that succeeds. Names or values the file could
    // not hold (a line break, a key with '=' or blanks around it) throw std::invalid_argument
    // and change nothing.
    void write_string(std::string_view section, std::string_view key, std::string_view value);
    void write_integer(std::string_view section, std::string_view key, std::int32_t value);
    void write_bool(std::string_view section, std::string_view key, bool value);
    // A numbered list as one change: count_key with the number of values, then prefix1 ..
    // prefix<n> with the values, the same file as that sequence of write_integer and
    // write_string calls gives. Nothing changes when any name or value is refused.
    void write_list(std::string_view section, std::string_view count_key, std::string_view prefix,
                    std::span<const std::string_view> values);
    // Removes the section (every occurrence of it) with all its keys.
    void erase_section(std::string_view section);
    // Removes the keys of a section that `which` picks, leaving the others.
    void erase_keys(std::string_view section, const std::function<bool(std::string_view)>& which);

    // Runs changes and writes the file once at the end. Batches nest; the outermost writes.
    // When changes throws, nothing is written and the exception goes on.
    void batch(const std::function<void()>& changes);

    // errno of a read that failed for a reason other than a missing file, else 0. While it is
    // set, reads give defaults and every write is refused, so that content the program could
    // not read is never replaced by what little it knows.
    int read_error() const;

private:
    struct line {
        std::string key; // the key as written, or the whole line when it is not an entry
        std::string value;
        bool entry = false;
    };
    using key_index = std::unordered_map<std::string, std::size_t, stricmp_hash, stricmp_equal_to>;
    struct section_data {
        std::string name;
        bool has_header = true; // false only for lines before the first header
        std::vector<line> lines;
        std::size_t entry_end = 0; // one past the last entry line
        // Which line holds the first occurrence of each key, made at the first look-up by
        // key, so that a section only read or written as a whole is never hashed.
        const key_index& first_key() const;
        // After lines were inserted or removed elsewhere than at the end.
        void reindex();

    private:
        mutable key_index first_key_; // key -> line, under the stricmp rule
        mutable bool indexed_ = false;
        friend class profile_file;
    };
    using section_list = std::list<section_data>;

    void ensure_loaded() const;
    void parse(std::string_view text) const;
    const section_data* find_section(std::string_view section) const;
    const line* find_entry(std::string_view section, std::string_view key) const;
    section_data& section_for_write(std::string_view section);
    void changed();
    void write_out();
    std::string serialize() const;

    std::string path_;
    mutable bool loaded_ = false;
    mutable int read_error_ = 0;
    mutable bool bom_ = false;
    mutable bool crlf_ = false;
    mutable section_list sections_;
    // section name -> every occurrence, in file order, under the stricmp rule
    mutable std::unordered_map<std::string, std::vector<section_list::iterator>, stricmp_hash,
                               stricmp_equal_to>
        index_;
    bool dirty_ = false;
    int batch_depth_ = 0;
};

} // namespace nestwick
