#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tray/tray_names.h"

namespace nestwick {

class profile_text;

// The reads of a profile, the same on a text in memory and on the file that holds one. Section
// and key names match without regard to ASCII letter case; where a section or a key is
// repeated, the first one counts; a read gives its default when the section or the key is
// absent.
class profile_reads {
public:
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
    // it, handed to each as a view that lasts until the next change (each must not change
    // anything). A number missing from the section is skipped, never filled in, so the work
    // follows the keys the section holds, not the count it claims: a damaged count such as
    // 2147483647 costs nothing. Returns how many values were handed; for a list without gaps
    // that is n (0 for a count below 1).
    std::int32_t read_list(std::string_view section, std::string_view count_key,
                           std::string_view prefix,
                           const std::function<void(std::string_view)>& each) const;
    // The value of a key, null when the section or the key is absent; valid until the next
    // change.
    const std::string* find(std::string_view section, std::string_view key) const;

protected:
    profile_reads() = default;
    profile_reads(const profile_reads&) = default;
    profile_reads& operator=(const profile_reads&) = default;
    ~profile_reads() = default;

private:
    // The text the reads go to, as it stands now.
    virtual const profile_text& readable() const = 0;
};

// The text of an INI file held in memory with the semantics of the Windows profile functions:
// the reads above; a new section goes after all others, a new key after
// the last key of its section, and an existing key is replaced in place.
//
// Reading is tolerant: LF, CRLF or a lone CR, a UTF-8 byte-order mark, blanks around names and
// values, a value in double quotes, ';' comment lines, lines without '='. Comments and other
// lines are kept as they stand, and text() gives them back with the changes made since.
//
// Nothing here touches a file: profile_file reads and writes the file this text stands for.
class profile_text : public profile_reads {
public:
    profile_text();
    explicit profile_text(std::string_view text);
    ~profile_text();
    profile_text(const profile_text&) = delete;
    profile_text& operator=(const profile_text&) = delete;
    profile_text(profile_text&&) noexcept;
    profile_text& operator=(profile_text&&) noexcept;

    std::string text() const;

    // The names of the sections, first occurrences, in file order.
    std::vector<std::string> section_names() const;

    // Changes, as profile_file's of the same names, without any writing. Each returns whether
    // the text changed. Names or values the file could not hold throw std::invalid_argument
    // and change nothing.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    bool write_list(std::string_view section, std::string_view count_key, std::string_view prefix,
                    std::span<const std::string_view> values);
    bool erase_section(std::string_view section);
    bool erase_keys(std::string_view section, const std::function<bool(std::string_view)>& which);

    // A decimal integer, or hexadecimal after "0x" / "0X", either with a sign; nothing for an
    // empty, malformed or out-of-range value.
    static std::optional<std::int32_t> parsed_integer(std::string_view text);
    // n when key is prefix followed by n in decimal as std::to_string writes it (1 or more, no
    // leading zero), prefix matched under the stricmp rule: the key prefix<n> names.
    static std::optional<std::int32_t> list_number(std::string_view key, std::string_view prefix);

private:
    friend class profile_reads;
    const profile_text& readable() const override { return *this; }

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
        friend class profile_text;
    };
    using section_list = std::list<section_data>;

    void parse(std::string_view text);
    const section_data* find_section(std::string_view section) const;
    const line* find_entry(std::string_view section, std::string_view key) const;
    section_data& section_for_write(std::string_view section);

    bool bom_ = false;
    bool crlf_ = false;
    section_list sections_;
    // section name -> every occurrence, in file order, under the stricmp rule
    std::unordered_map<std::string, std::vector<section_list::iterator>, stricmp_hash, stricmp_equal_to>
        index_;
};

} // namespace nestwick
