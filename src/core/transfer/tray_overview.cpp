/*
 * Turns the last survey and the failed write-backs of the last pass into the states the user sees.
 * take() and note_pass() each change one of these two inputs and then run tally(), which rebuilds
 * the counts, the folder states and the attention flag from scratch. The const queries read those
 * results, except that a file's state is worked out anew through shown_for(), by the same rules
 * tally() uses. Words, hints and urgencies come from one table indexed by the state, and the most
 * urgent state wins wherever several meet.
 */
#include "transfer/tray_overview.h"

#include <algorithm>
#include <iterator>

#include "messages/message_catalogue.h"
#include "tray/tray_model.h"

namespace nestwick {
namespace {

// One row per state, in the order of shown_state: the word the window and the icon show, the
// name the command line's status listing gives it, how urgent it is (a sub-folder shows the
// most urgent state of its files), whether the user must act on it, and the tooltip's sentence
// of what it means and what to do.
struct state_row {
    shown_state state;
    const char* word;
    const char* name;
    int urgency;
    bool needs_user;
    const char* hint;
};

// Urgency decides what a folder shows: with one file edited (4) and one failed (10), it shows
// failed. users_files has 1, so any file state but in_sync hides it.
constexpr state_row state_rows[] = {
    {shown_state::in_sync, "同期済み", "in-sync", 0, false,
     "コピーは元のファイルと同じ内容で、何もする必要はありません。"},
    {shown_state::copy_edited, "編集済み", "copy-edited", 4, false,
     "コピーが編集されていて、次の更新で元のファイルに書き戻します。"},
    {shown_state::source_changed, "元ファイル更新", "source-changed", 3, false,
     "元のファイルだけが変わっていて、次の更新か「コピーを作り直す」でコピーを新しくします。"},
    {shown_state::both_changed, "競合", "both-changed", 9, true,
     "コピーと元のファイルの両方が変わっているので、ポップアップメニューか「ファイル」メニューでどちらを残すかを選んでください。"},
    {shown_state::source_missing, "元ファイルなし", "source-missing", 8, true,
     "元のファイルが見つからずコピーだけが残っているので、元のファイルを戻すか、コピーを別の場所に保存してください。"},
    {shown_state::copy_missing, "コピーなし", "copy-missing", 5, false,
     "コピーが見つからず、次にNestwickを起動したときに作り直します。"},
    {shown_state::failed, "書き戻し失敗", "failed", 10, true,
     "前回の更新で書き戻せなかったので、下の理由を確かめてからもう一度更新してください。"},
    {shown_state::name_taken, "同名ファイルあり", "name-taken", 6, false,
     "同じ名前のファイルがフォルダにあるためコピーしていないので、別のフォルダに登録し直してください。"},
    {shown_state::unreadable, "読み取り不可", "unreadable", 7, false,
     "コピーか元のファイルを読み取れないので、ファイルのアクセス権を確かめてください。"},
    {shown_state::in_the_way, "別のフォルダが使用中", "in-the-way", 11, true,
     "Nestwickが作成していない同じ名前のフォルダがあるので、中を確かめてから名前を変えるか移動してください。"},
    {shown_state::users_files, "ユーザーのファイルあり", "users-files", 1, false,
     "Nestwickが作成していないファイルがフォルダにあり、終了してもフォルダごと残します。"},
    {shown_state::open_in_editor, "エディタで開いています", "open-in-editor", 2, false,
     "コピーがエディタで開かれていて、保存した変更は次の更新で書き戻し、終了してもコピーとフォルダは残します。"},
    {shown_state::away, "ドライブなし", "away", 12, true,
     "コピー先フォルダのあるドライブが見つからないので、ドライブをつないでからNestwickを起動し直してください。"},
};

static_assert(std::size(state_rows) == shown_state_count, "a row for every state");
// row_of() uses the state as an index, so a row out of place would give another state's texts.
// Equal urgencies would let the order of an unordered map decide what tray_state() shows.
static_assert([] {
    for (std::size_t i = 0; i < shown_state_count; ++i) {
        if (static_cast<std::size_t>(state_rows[i].state) != i)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (state_rows[j].urgency == state_rows[i].urgency)
                return false;
        }
    }
    return true;
}(), "each state's row at its own place, no two states equally urgent");

constexpr const state_row& row_of(shown_state state) noexcept
{
    // There is no range check: the state must be one of the enumerators.
    return state_rows[static_cast<std::size_t>(state)];
}

// Covers only what a survey finds for a file. failed and open_in_editor are laid over it by
// shown_for(), while away, and in_the_way or users_files for a folder, are chosen in tally().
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
    // Reached only by a value outside the cases above. With no default label, a compiler can warn
    // when a new copy_state is left out.
    return shown_state::unreadable;
}

} // namespace

const char* state_word(shown_state state) noexcept
{
    return row_of(state).word;
}

const char* state_hint(shown_state state) noexcept
{
    return row_of(state).hint;
}

const char* state_name(shown_state state) noexcept
{
    return row_of(state).name;
}

// A folder without files gives no line, so its own state does not appear in the listing.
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
    return row_of(state).urgency;
}

bool needs_user(shown_state state) noexcept
{
    return row_of(state).needs_user;
}

std::string status_summary(const std::string& pass_time, const state_counts& counts)
{
    std::string text = message_text(msg_app_name);
    // The dash follows the program's name once, whichever part comes first; slashes part the rest.
    // With "09:05", two edited copies and one failure, the name is followed by " — 09:05 更新 / 編集済み
    // 2 / 書き戻し失敗 1". With no time and nothing but files in sync, the name stands alone.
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
    if (survey.partial)
        merge(std::move(survey));
    else
        survey_ = std::move(survey);
    // The counts and folder states are derived from the survey, so they are rebuilt after a
    // partial survey as well.
    tally();
}

void tray_overview::merge(tray_survey part)
{
    // Whether the tray folder stands concerns the whole tray, so even a partial survey replaces
    // it.
    survey_.tray_away = part.tray_away;
    for (tray_survey::folder& folder : part.folders) {
        const auto was = std::find_if(survey_.folders.begin(), survey_.folders.end(),
                                      [&](const tray_survey::folder& f) { return f.name == folder.name; });
        if (was == survey_.folders.end()) {
            // A file not judged has no state to show. Left out here, it reads as in sync in
            // file_state() until a survey judges it.
            std::erase_if(folder.files, [](const tray_survey::file& file) { return !file.judged; });
            survey_.folders.push_back(std::move(folder));
            continue;
        }
        // What holds for the folder itself is replaced each time the folder is in the partial
        // survey, whichever of its files were judged.
        was->state = folder.state;
        was->error = folder.error;
        was->holds_users_files = folder.holds_users_files;
        std::unordered_map<std::string, tray_survey::file*> files;
        files.reserve(was->files.size());
        for (tray_survey::file& file : was->files)
            files.emplace(file.source, &file);
        for (tray_survey::file& file : folder.files) {
            const auto found = files.find(file.source);
            if (found == files.end()) {
                if (file.judged)
                    was->files.push_back(std::move(file));
                continue;
            }
            found->second->open_in_editor = file.open_in_editor;
            if (file.judged) {
                found->second->state = file.state;
                found->second->error = file.error;
            }
        }
    }
}

void tray_overview::note_pass(const std::vector<transfer_engine::problem>& problems,
                              const std::vector<std::string>* covered)
{
    // A null pointer means the pass covered everything. A pointer to an empty list is different:
    // it removes no earlier failure.
    if (covered) {
        for (const std::string& source : *covered)
            failures_.erase(source);
    } else {
        failures_.clear();
    }
    // Done after the erasing, so a source that failed again gets its new message. Failures are
    // kept by source path alone, so a source registered in two folders shares one message; other
    // kinds of problem are not recorded.
    for (const transfer_engine::problem& p : problems)
        if (p.what == transfer_engine::problem::kind::write_back_failed)
            failures_[p.path] = transfer_engine::problems_message({p});
    tally();
}

// A failure is shown only while the copy still counts as edited or cannot be read. If a later
// survey finds the file in sync or in conflict, that state shows, though the message stays in
// failures_ until a pass removes it.
shown_state tray_overview::shown_for(copy_state state, const std::string& source) const
{
    const shown_state shown = shown_state_of(state);
    if ((shown == shown_state::copy_edited || shown == shown_state::unreadable) &&
        failures_.count(source) != 0)
        return shown_state::failed;
    return shown;
}

shown_state tray_overview::shown_for(const file_look& file, const std::string& source) const
{
    // The failure is applied first, so a failed file that is also open in an editor shows as
    // failed.
    const shown_state shown = shown_for(file.state, source);
    // What the user must act on, or cannot be judged, is shown before the open editor.
    if (file.open_in_editor && (shown == shown_state::in_sync || shown == shown_state::copy_edited ||
                                shown == shown_state::source_changed))
        return shown_state::open_in_editor;
    return shown;
}

void tray_overview::tally()
{
    files_.clear();
    folders_.clear();
    counts_ = {};
    attention_ = false;
    away_ = survey_.tray_away;
    for (const tray_survey::folder& folder : survey_.folders) {
        // Makes an entry even for a folder without files, since file_state() tells a known folder
        // from an unknown one by it.
        auto& files = files_[folder.name];
        // The folder's own condition is the starting point, in this order of precedence; its files
        // can only raise it.
        shown_state shown = away_                                  ? shown_state::away
                            : folder.state == folder_state::in_the_way ? shown_state::in_the_way
                            : folder.holds_users_files             ? shown_state::users_files
                                                                   : shown_state::in_sync;
        for (const tray_survey::file& file : folder.files) {
            files[file.source] = {file.state, file.open_in_editor};
            // With the tray folder away, every file is counted as away, whatever the survey holds
            // for it.
            const shown_state state = away_ ? shown_state::away : shown_for(files[file.source], file.source);
            ++counts_[static_cast<std::size_t>(state)];
            attention_ = attention_ || needs_user(state);
            if (urgency(state) > urgency(shown))
                shown = state;
        }
        // Needed for a state that belongs to the folder alone: one that is in the way asks for
        // attention even with no file in it. counts_ holds files only, so such a folder adds
        // nothing there.
        attention_ = attention_ || needs_user(shown);
        folders_[folder.name] = shown;
    }
}

shown_state tray_overview::file_state(const std::string& folder, const std::string& source) const
{
    const auto in = files_.find(folder);
    // Checked before away_, so a folder the survey does not hold reads as in sync even while the
    // drive is missing.
    if (in == files_.end())
        return shown_state::in_sync;
    if (away_)
        return shown_state::away; // whatever it held, nothing of it can be reached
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
    // With no folder in the survey the result is in_sync, even when the tray folder is away,
    // because away_ shows only through the folders' states.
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
    // at() finds its entry: a file shows as failed only when shown_for() has found its source in
    // failures_.
    return failures_.at(source);
}

} // namespace nestwick
