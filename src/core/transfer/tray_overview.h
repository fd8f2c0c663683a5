#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "transfer/transfer_engine.h"
#include "transfer/tray_survey.h"

namespace nestwick {

// Where a file or a sub-folder stands, as the window and the icon show it: the sync record's
// states, a write-back that failed, and what only a sub-folder can hold.
enum class shown_state {
    in_sync,
    copy_edited,
    source_changed,
    both_changed,
    source_missing,
    copy_missing,
    failed,      // the last pass could not write the copy back
    name_taken,
    unreadable,
    in_the_way,  // a folder the program did not make has the sub-folder's name
    users_files, // (a sub-folder) it holds files the program did not make
    open_in_editor, // an editor that runs has the copy open: it stays at the exit
    away,        // the tray folder is set but does not stand: a drive pulled out
};
inline constexpr std::size_t shown_state_count = 13;

// The word the window and the icon's tooltip use.
const char* state_word(shown_state state) noexcept;

// One sentence for a tooltip: what the state means and what the user may do about it.
const char* state_hint(shown_state state) noexcept;

// The name the command line's status listing gives a state: lower-case English words joined
// by hyphens ("in-sync", "copy-edited", ...), fixed for scripts to match.
const char* state_name(shown_state state) noexcept;

// Which of two states a sub-folder shows for its files: the higher.
int urgency(shown_state state) noexcept;

// Whether the user must act: the icon asks for attention.
bool needs_user(shown_state state) noexcept;

// How many files stand in each state.
using state_counts = std::array<int, shown_state_count>;

// The icon's tooltip: the program's name, the time of the last pass ("HH:MM", empty before
// any) and the count of each state other than in sync, in the order of shown_state.
std::string status_summary(const std::string& pass_time, const state_counts& counts);

// What the window and the icon show of the last survey of the tray, with the write-backs the
// last pass could not make laid over the edits they left: each file's and sub-folder's
// state, the count of each state and whether any file needs the user.
class tray_overview;
class tray_model;

// The command line's status listing: one line per file of the tray, in the order the window
// shows them, "<state name>\t<folder>\t<source path>\n", each state as the overview shows it.
std::string status_listing(const tray_model& tray, const tray_overview& overview);

class tray_overview {
public:
    // A whole survey replaces what the last one found; a partial one changes only what it
    // looked at.
    void take(tray_survey survey);
    // The problems of a pass: its failed write-backs stand until the next pass. covered: the
    // sources a pass over some files looked at; the failures of the others stand.
    void note_pass(const std::vector<transfer_engine::problem>& problems,
                   const std::vector<std::string>* covered = nullptr);

    // A file or a folder the last survey did not see is in sync.
    shown_state file_state(const std::string& folder, const std::string& source) const;
    shown_state folder_state(const std::string& folder) const;
    // The most urgent state of all folders.
    shown_state tray_state() const;
    // For a file that failed, the message that says why; empty otherwise.
    std::string failure_of(const std::string& folder, const std::string& source) const;

    const state_counts& counts() const noexcept { return counts_; }
    bool needs_attention() const noexcept { return attention_; }

private:
    void merge(tray_survey part);
    void tally();
    shown_state shown_for(copy_state state, const std::string& source) const;

    tray_survey survey_;
    struct file_look {
        copy_state state;
        bool open_in_editor;
    };
    shown_state shown_for(const file_look& file, const std::string& source) const;
    // By folder name, then source.
    std::unordered_map<std::string, std::unordered_map<std::string, file_look>> files_;
    std::unordered_map<std::string, shown_state> folders_;
    std::unordered_map<std::string, std::string> failures_; // by source: the pass's message
    state_counts counts_{};
    bool attention_ = false;
    bool away_ = false;
};

} // namespace nestwick
