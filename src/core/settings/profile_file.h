#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile_merge.h"
#include "settings/profile_text.h"

namespace nestwick {

// An INI file with the semantics of the Windows profile functions (profile_text says which),
// read through profile_reads.
//
// The file is read once, at the first access. Every change is written at once (or at the end of
// the batch it is part of), as a whole new file that replaces the old one atomically (temporary
// file beside it, fsync, rename), so the file on disk is always either the old one or the new
// one.
//
// The user may edit the file by hand while the program runs. A write never puts the program's
// whole text over such an edit: the file is read again first, and when it is no longer what the
// program last read or wrote, only what the program changed since is laid over it, key by key
// (the lists named by set_lists as lists); where the hand and the program changed the same
// key, the hand's value stays, and take_kept_hand_edits() tells where. A file that is gone or empty by
// then is no edit to keep: the program's text is written whole, as it would be at the start.
class profile_file final : public profile_reads {
public:
    // Nothing is read or created until the first access.
    explicit profile_file(std::string path);
    ~profile_file();
    profile_file(const profile_file&) = delete;
    profile_file& operator=(const profile_file&) = delete;

    const std::string& path() const noexcept { return path_; }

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
    // not read is never replaced by what little it knows. A file that cannot be read again
    // before a write refuses that write the same way.
    int read_error() const;

    // The numbered lists of the file, merged with hand edits as lists rather than key by key.
    void set_lists(std::vector<profile_list> lists) { lists_ = std::move(lists); }

    // Where writes since the last call met hand edits of the same keys or lists, in the order
    // met. A value kept from the hand is what the reads give from then on.
    std::vector<kept_hand_edit> take_kept_hand_edits();

private:
    const profile_text& readable() const override;
    void ensure_loaded() const;
    // The file's content; an empty text when it is absent, nothing with errno set when it
    // cannot be read.
    std::optional<std::string> read_file() const;
    void changed();
    void write_out();

    std::string path_;
    mutable bool loaded_ = false;
    mutable int read_error_ = 0;
    mutable profile_text text_;
    // The program's own text when it last read or wrote the file: what a hand edit is told
    // apart from.
    mutable std::string base_;
    std::vector<profile_list> lists_;
    std::vector<kept_hand_edit> kept_;
    bool dirty_ = false;
    int batch_depth_ = 0;
};

} // namespace nestwick
