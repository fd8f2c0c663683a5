/*
 * Starts from the hand-edited text and lays onto it what the program changed since base. theirs is
 * parsed twice: one copy stays untouched for comparing, the other becomes the result. run passes
 * each section found on any side to section_merge, which settles numbered lists as whole values
 * first and the remaining keys one by one. Where both sides made different changes, kept_ can
 * receive an item, and for a single key ours_ is rewritten as well, so the caller's text may
 * change during the merge.
 */
#include "settings/profile_merge.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace nestwick {
namespace {

// A list as one side holds it: whether its count key is there, and its values in number order.
struct list_state {
    // Held apart from values, since a list with a count of 0 and a list that is absent both have
    // no values but must compare as different.
    bool counted = false;
    std::vector<std::string> values;
    friend bool operator==(const list_state&, const list_state&) = default;
};

bool is_list_key(std::string_view key, const profile_list& list)
{
    return stricmp_equal(key, list.count_key) || profile_text::list_number(key, list.prefix);
}

list_state list_of(const profile_text& text, std::string_view section, const profile_list& list)
{
    list_state state;
    state.counted = text.find(section, list.count_key) != nullptr;
    text.read_list(section, list.count_key, list.prefix,
                   [&](std::string_view value) { state.values.emplace_back(value); });
    return state;
}

bool mentions(const profile_text& text, std::string_view section, const profile_list& list)
{
    const std::vector<std::string> keys = text.keys(section);
    return std::ranges::any_of(keys, [&](const std::string& key) { return is_list_key(key, list); });
}

// The list that both changed: the file's values without those the program removed, then those
// the program added that the file does not hold yet.
list_state combined(const list_state& base, const list_state& ours, const list_state& theirs)
{
    const std::unordered_set<std::string> was(base.values.begin(), base.values.end());
    const std::unordered_set<std::string> kept(ours.values.begin(), ours.values.end());
    list_state merged;
    // A three-way choice on one flag: if the program left it as in base, the file's state counts,
    // otherwise the program's.
    merged.counted = ours.counted == base.counted ? theirs.counted : ours.counted;
    std::unordered_set<std::string> present;
    // With base {a, b}, ours {a, c} and theirs {a, b, d}, this loop drops b and keeps a and d; the
    // next one appends c, giving {a, d, c}.
    for (const std::string& value : theirs.values) {
        if (was.contains(value) && !kept.contains(value))
            continue;
        merged.values.push_back(value);
        present.insert(value);
    }
    for (const std::string& value : ours.values) {
        if (!was.contains(value) && present.insert(value).second)
            merged.values.push_back(value);
    }
    // put_list writes no list when counted is false, so a list the program dropped but that gained
    // a value by hand has to be counted again.
    merged.counted = merged.counted || !merged.values.empty();
    return merged;
}

void put_list(profile_text& text, std::string_view section, const profile_list& list,
              const list_state& state)
{
    // The old list keys go first, as write_list replaces and adds but does not remove: going from
    // five values to three would otherwise leave numbers 4 and 5 behind.
    text.erase_keys(section, [&](std::string_view key) { return is_list_key(key, list); });
    if (!state.counted)
        return;
    const std::vector<std::string_view> values(state.values.begin(), state.values.end());
    text.write_list(section, list.count_key, list.prefix, values);
}

std::optional<std::string> value_of(const profile_text& text, std::string_view section, std::string_view key)
{
    const std::string* value = text.find(section, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

void put_value(profile_text& text, std::string_view section, std::string_view key,
               const std::optional<std::string>& value)
{
    if (value)
        text.write_string(section, key, *value);
    else
        text.erase_keys(section, [&](std::string_view k) { return stricmp_equal(k, key); });
}

bool has_entries(const profile_text& text, std::string_view section)
{
    return !text.keys(section).empty();
}

class merge {
public:
    // profile_text cannot be copied, so theirs is parsed once for each of the two members.
    merge(const profile_text& base, profile_text& ours, std::string_view theirs,
          std::span<const profile_list> lists, std::vector<kept_hand_edit>& kept)
        : base_(base), ours_(ours), theirs_(theirs), result_(theirs), lists_(lists), kept_(kept)
    {
    }

    // Good for one call, because the result is moved out of the member at the end.
    profile_text run()
    {
        std::unordered_set<std::string, stricmp_hash, stricmp_equal_to> seen;
        // The program's order first, so that its new sections go to the end in that order.
        for (const profile_text* text : {static_cast<const profile_text*>(&ours_), &theirs_, &base_}) {
            for (const std::string& section : text->section_names()) {
                if (seen.insert(section).second)
                    section_merge(section);
            }
        }
        return std::move(result_);
    }

private:
    // A list is active if any side mentions it. Its keys are then kept out of value_merge, where
    // two different entries that happen to share a number would look like a conflict.
    void section_merge(const std::string& section)
    {
        std::vector<const profile_list*> active;
        for (const profile_list& list : lists_) {
            if (mentions(base_, section, list) || mentions(ours_, section, list) ||
                mentions(theirs_, section, list))
                active.push_back(&list);
        }
        for (const profile_list* list : active)
            list_merge(section, *list);

        std::vector<std::string> keys;
        std::unordered_set<std::string, stricmp_hash, stricmp_equal_to> seen;
        for (const profile_text* text : {static_cast<const profile_text*>(&ours_), &theirs_, &base_}) {
            for (std::string& key : text->keys(section)) {
                const bool in_list = std::ranges::any_of(
                    active, [&](const profile_list* list) { return is_list_key(key, *list); });
                if (!in_list && seen.insert(key).second)
                    keys.push_back(std::move(key));
            }
        }
        for (const std::string& key : keys)
            value_merge(section, key);

        // Has to follow the merges, since only then is it known whether a hand edit left entries
        // here. A section that base lacks stays even when empty, as the program did not remove it.
        if (base_.has_section(section) && !ours_.has_section(section) && !has_entries(result_, section))
            result_.erase_section(section);
    }

    void list_merge(const std::string& section, const profile_list& list)
    {
        const list_state base = list_of(base_, section, list);
        const list_state ours = list_of(ours_, section, list);
        // A list_state holds no numbers, so a renumbering that keeps the values and their order
        // counts as no change.
        if (ours == base)
            return;
        const list_state theirs = list_of(theirs_, section, list);
        if (theirs == ours)
            return;
        if (theirs == base) {
            put_list(result_, section, list, ours);
            return;
        }
        const list_state merged = combined(base, ours, theirs);
        put_list(result_, section, list, merged);
        // Base {a, b}, ours {a} and theirs {b, a} merge to {a}, the same as ours, so nothing is
        // reported.
        if (merged != ours)
            kept_.push_back({kept_hand_edit::kind::list, section, std::string(list.count_key),
                             std::string(list.prefix)});
    }

    // Absence is a state of its own: an empty optional differs from an empty string, so removing a
    // key and clearing its value are separate changes.
    void value_merge(const std::string& section, const std::string& key)
    {
        const std::optional<std::string> base = value_of(base_, section, key);
        const std::optional<std::string> ours = value_of(ours_, section, key);
        if (ours == base)
            return;
        const std::optional<std::string> theirs = value_of(theirs_, section, key);
        if (theirs == base) {
            put_value(result_, section, key, ours);
            return;
        }
        if (theirs == ours)
            return;
        // Base 1, ours 2 and theirs 3 end up here: result_ holds 3 already, and ours_ is set to 3.
        // If the file dropped the key, ours_ loses it too.
        kept_.push_back({kept_hand_edit::kind::value, section, key, {}});
        put_value(ours_, section, key, theirs);
    }

    const profile_text& base_;
    profile_text& ours_;
    const profile_text theirs_;
    profile_text result_;
    std::span<const profile_list> lists_;
    std::vector<kept_hand_edit>& kept_;
};

} // namespace

profile_text merge_profiles(const profile_text& base, profile_text& ours, std::string_view theirs,
                            std::span<const profile_list> lists, std::vector<kept_hand_edit>& kept)
{
    return merge(base, ours, theirs, lists, kept).run();
}

} // namespace nestwick
