/*
 * Translates the state of a copy into the state shown for it, and gives each shown state its word,
 * its rank and whether it calls for the user. The functions keep no state of their own; the
 * summary line takes its words from the same table as a single state.
 */
#include "app/file_states.h"

#include "messages/message_catalogue.h"

namespace nestwick {

// Never gives failed or users_files, which have no copy_state behind them, so a caller has to set
// those two itself.
shown_state shown_state_of(copy_state state) noexcept
{
    switch (state) {
    case copy_state::in_sync: return shown_state::in_sync;
    case copy_state::copy_edited: return shown_state::copy_edited;
    case copy_state::source_changed: return shown_state::source_changed;
    case copy_state::both_changed: return shown_state::both_changed;
    case copy_state::source_missing: return shown_state::source_missing;
    case copy_state::copy_missing: return shown_state::copy_missing;
    case copy_state::name_taken: return shown_state::name_taken;
    case copy_state::in_the_way: return shown_state::in_the_way;
    case copy_state::unreadable: return shown_state::unreadable;
    }
    // Reached only by a value outside the cases above; it then shows as unreadable, not as in
    // sync.
    return shown_state::unreadable;
}

const char* state_word(shown_state state) noexcept
{
    switch (state) {
    case shown_state::in_sync: return "同期済み";
    case shown_state::copy_edited: return "編集済み";
    case shown_state::source_changed: return "元ファイル更新";
    case shown_state::both_changed: return "競合";
    case shown_state::source_missing: return "元ファイルなし";
    case shown_state::copy_missing: return "コピーなし";
    case shown_state::failed: return "書き戻し失敗";
    case shown_state::name_taken: return "同名ファイルあり";
    case shown_state::unreadable: return "読み取り不可";
    case shown_state::in_the_way: return "別のフォルダが使用中";
    case shown_state::users_files: return "ユーザーのファイルあり";
    }
    return "";
}

// A higher number is more urgent: with one conflict (8) and one edited copy (3), the conflict
// ranks first.
int urgency(shown_state state) noexcept
{
    switch (state) {
    case shown_state::in_sync: return 0;
    case shown_state::users_files: return 1;
    case shown_state::source_changed: return 2;
    case shown_state::copy_edited: return 3;
    case shown_state::copy_missing: return 4;
    case shown_state::name_taken: return 5;
    case shown_state::unreadable: return 6;
    case shown_state::source_missing: return 7;
    case shown_state::both_changed: return 8;
    case shown_state::failed: return 9;
    case shown_state::in_the_way: return 10;
    }
    return 0;
}

// These are the four states that urgency ranks 7 to 10, so a change to either function can break
// that match.
bool needs_user(shown_state state) noexcept
{
    return state == shown_state::both_changed || state == shown_state::source_missing ||
           state == shown_state::failed || state == shown_state::in_the_way;
}

// Counts are indexed by the number of the shown_state, and the states appear in that order, not by
// urgency. With "12:30" and two edited copies, the name is followed by " — 12:30 更新 / 編集済み 2".
std::string status_summary(const std::string& pass_time, const state_counts& counts)
{
    std::string text = message_text(msg_app_name);
    const char* separator = " — ";
    if (!pass_time.empty()) {
        text += separator + pass_time + " 更新";
        // The dash only follows the name; without a pass time the first state listed takes it
        // instead.
        separator = " / ";
    }
    for (std::size_t i = 0; i < shown_state_count; ++i) {
        const auto state = static_cast<shown_state>(i);
        if (state == shown_state::in_sync || counts[i] == 0)
            continue;
        text += separator + std::string(state_word(state)) + " " + std::to_string(counts[i]);
        separator = " / ";
    }
    return text;
}

} // namespace nestwick
