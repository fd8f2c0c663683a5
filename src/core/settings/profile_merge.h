#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile_text.h"

namespace nestwick {

// A numbered list the file holds in a section: count_key=<n> and prefix1= to prefix<n>=. A
// merge takes it as one list of values, so that an entry added by hand and one added by the
// program both stay, whatever numbers each gave them.
struct profile_list {
    std::string_view count_key;
    std::string_view prefix;
};

// Where a change made by hand in the file met a change of the program's.
struct kept_hand_edit {
    enum class kind {
        value, // both changed one key: the hand's value stands, the program's is not stored
        list,  // both changed one list: both changes stand in the file
    };
    kind what = kind::value;
    std::string section;
    std::string key; // the key, or a list's count key
    std::string prefix; // a list's keys before their numbers; empty for a value
};

// The file after a hand edit, with the program's changes laid over it by key. base is the
// program's own text when it last wrote or read the file, ours its text now, theirs the file as
// it stands now. Every key and list the program did not change since base stays as the file
// has it; each one the program changed takes the program's value, unless the file changed it
// too: then a value keeps the file's (and ours takes it as well, so that the program goes on
// with what the file holds), and a list takes what both added and loses what either removed.
// Sections the program removed go when nothing added by hand is left in them; new sections go
// at the end, in the program's order. Lines that are not entries stay as the file has them.
profile_text merge_profiles(const profile_text& base, profile_text& ours, std::string_view theirs,
                            std::span<const profile_list> lists, std::vector<kept_hand_edit>& kept);

} // namespace nestwick
