#include "transfer/tray_overview.h"

#include "messages/message_catalogue.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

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
    return shown_state::unreadable;
}

} // namespace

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

const char* state_name(shown_state state) noexcept
{
    switch (state) {
    case shown_state::in_sync: return "in-sync";
    case shown_state::copy_edited: return "copy-edited";
    case shown_state::source_changed: return "source-changed";
    case shown_state::both_changed: return "both-changed";
    case shown_state::source_missing: return "source-missing";
    case shown_state::copy_missing: return "copy-missing";
    case shown_state::failed: return "failed";
    case shown_state::name_taken: return "name-taken";
    case shown_state::unreadable: return "unreadable";
    case shown_state::in_the_way: return "in-the-way";
    case shown_state::users_files: return "users-files";
    }
    return "";
}

std::string status_listing(const tray_model& tray, const tray_overview& overview)
{
    std::string listing;
    for (const tray_node& folder : tray.folders()) {
        for (const tray_node& file : folder.children()) {
            listing += state_name(overview.file_state(folder.text(), file.text()));
            listing += '\t' + folder.text() + '\t' + file.text() + '\n';
        }
    }
    return listing;
}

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

bool needs_user(shown_state state) noexcept
{
    return state == shown_state::both_changed || state == shown_state::source_missing ||
           state == shown_state::failed || state == shown_state::in_the_way;
}

std::string status_summary(const std::string& pass_time, const state_counts& counts)
{
    std::string text = message_text(msg_app_name);
    const char* separator = " — ";
    if (!pass_time.empty()) {
        text += separator + pass_time + " 更新";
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

void tray_overview::take(tray_survey survey)
{
    survey_ = std::move(survey);
    tally();
}

void tray_overview::note_pass(const std::vector<transfer_engine::problem>& problems,
                              const std::vector<std::string>* covered)
{
    if (covered) {
        for (const std::string& source : *covered)
            failures_.erase(source);
    } else {
        failures_.clear();
    }
    for (const transfer_engine::problem& p : problems)
        if (p.what == transfer_engine::problem::kind::write_back_failed)
            failures_[p.path] = transfer_engine::problems_message({p});
    tally();
}

shown_state tray_overview::shown_for(copy_state state, const std::string& source) const
{
    const shown_state shown = shown_state_of(state);
    if ((shown == shown_state::copy_edited || shown == shown_state::unreadable) &&
        failures_.count(source) != 0)
        return shown_state::failed;
    return shown;
}

void tray_overview::tally()
{
    files_.clear();
    folders_.clear();
    counts_ = {};
    attention_ = false;
    for (const tray_survey::folder& folder : survey_.folders) {
        auto& files = files_[folder.name];
        shown_state shown = folder.state == folder_state::in_the_way ? shown_state::in_the_way
                            : folder.holds_users_files             ? shown_state::users_files
                                                                   : shown_state::in_sync;
        for (const tray_survey::file& file : folder.files) {
            files[file.source] = file.state;
            const shown_state state = shown_for(file.state, file.source);
            ++counts_[static_cast<std::size_t>(state)];
            attention_ = attention_ || needs_user(state);
            if (urgency(state) > urgency(shown))
                shown = state;
        }
        attention_ = attention_ || needs_user(shown);
        folders_[folder.name] = shown;
    }
}

shown_state tray_overview::file_state(const std::string& folder, const std::string& source) const
{
    const auto in = files_.find(folder);
    if (in == files_.end())
        return shown_state::in_sync;
    const auto file = in->second.find(source);
    if (file == in->second.end())
        return shown_state::in_sync; // added since the last look
    return shown_for(file->second, source);
}

shown_state tray_overview::folder_state(const std::string& folder) const
{
    const auto found = folders_.find(folder);
    return found == folders_.end() ? shown_state::in_sync : found->second;
}

shown_state tray_overview::tray_state() const
{
    shown_state shown = shown_state::in_sync;
    for (const auto& [name, state] : folders_)
        if (urgency(state) > urgency(shown))
            shown = state;
    return shown;
}

std::string tray_overview::failure_of(const std::string& folder, const std::string& source) const
{
    if (file_state(folder, source) != shown_state::failed)
        return {};
    return failures_.at(source);
}

} // namespace nestwick
