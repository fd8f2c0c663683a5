#include "transfer/transfer_engine.h"

#include <optional>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/write_back_batch.h"

namespace nestwick {

// ----- The pass -------------------------------------------------------------------------

void transfer_engine::write_back(std::vector<pending>& work, bool wait)
{
    reserved_backups_.clear();
    left_for_later_.clear();
    std::size_t written = 0;
    tell_progress(written, work.size());
    // Writes back the given files; returns those that were still being saved.
    auto run = [&](std::vector<pending*> files) {
        std::vector<pending*> busy;
        while (!files.empty()) {
            write_back_batch batch;
            std::vector<pending*> staged;
            // By tag: where each staged file's backup goes, and how the older ones move along.
            std::vector<write_back_batch::plan> plans;
            std::size_t next = 0;
            for (; next < files.size() && !batch.full(); ++next) {
                pending& p = *files[next];
                const std::string& source = p.source;
                os::failure failure;
                const std::string backup = backup_for(source, p.verdict.source, failure);
                if (backup.empty()) {
                    problem_at(problem::kind::write_back_failed, source, failure.error);
                    continue;
                }
                reserved_backups_.emplace(backup, source);
                write_back_batch::plan plan{source, p.copy, backup, &p.verdict.copy, staged.size(), {}};
                if (!rotation_for(source, p.verdict.source, backup, plan.rotation, failure)) {
                    problem_at(problem::kind::write_back_failed, source, failure.error);
                    continue;
                }
                switch (batch.stage(plan)) {
                case write_back_result::written:
                    staged.push_back(&p);
                    plans.push_back(std::move(plan));
                    break;
                case write_back_result::busy:
                    busy.push_back(&p);
                    break;
                case write_back_result::missing:
                    problem_at(problem::kind::source_missing, source, errno);
                    break;
                default: {
                    const int error = errno;
                    problem_at(problem::kind::write_back_failed, source, error, batch.failure_text());
                    break;
                }
                }
            }
            files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(next));
            if (batch.empty())
                continue;
            // Noted before anything is put in place: a crash in the middle leaves sources that
            // the next start knows as the program's own.
            for (const write_back_batch::staged_file& next_file : batch.staged()) {
                pending& p = *staged[next_file.tag];
                record_.note_pending(p.sub_folder, p.source, p.verdict.source, next_file.content,
                                     next_file.copy, next_file.print);
                // A rename moves a file's change time, by which the record knows a backup:
                // where each one will stand is noted before any is moved, with what it holds.
                // The source about to become the backup was judged unchanged, so its print is
                // known, but where a record without prints judged it by its marks alone.
                if (!p.verdict.source_print) {
                    content_print now;
                    if (print_of(p.source, now))
                        p.verdict.source_print = now;
                }
                const write_back_batch::plan& plan = plans[next_file.tag];
                std::vector<sync_record::planned_backup> backups{
                    {plan.backup, next_file.replaced.device, next_file.replaced.inode, p.verdict.source_print}};
                const std::vector<sync_record::backup_entry>& known = record_.backups(p.source);
                for (const write_back_batch::backup_move& m : plan.rotation) {
                    const auto from = std::find_if(known.begin(), known.end(),
                                                   [&](const sync_record::backup_entry& e) { return e.path == m.from; });
                    backups.push_back({m.to, m.from_seen.device, m.from_seen.inode,
                                       from == known.end() ? std::nullopt : from->print});
                }
                record_.plan_backups(p.source, std::move(backups));
            }
            // Nothing goes in place that the record cannot tell a later start of: the staged
            // files go with the batch, and each source is told as not written back.
            if (!save_record()) {
                const int error = errno;
                for (const pending* p : staged) {
                    record_.drop_pending(p->sub_folder, p->source);
                    record_.drop_backup_plan(p->source);
                    problem_at(problem::kind::write_back_failed, p->source, error);
                }
                continue;
            }
            if (hook_)
                hook_(step::pass_staged, staged.front()->copy);
            const bool ok = batch.commit();
            const int error = errno;
            std::vector<bool> placed(staged.size(), false);
            // The older backups that moved along, before the new ones are noted.
            for (const write_back_batch::moved_backup& m : batch.moved())
                record_.move_backup(staged[m.tag]->source, m.from, m.to, m.status);
            for (const pending* p : staged)
                record_.drop_backup_plan(p->source);
            for (const write_back_batch::placed_file& done : batch.placed()) {
                const pending& p = *staged[done.tag];
                placed[done.tag] = true;
                tell_progress(++written, work.size());
                record_.note_file(p.sub_folder, p.source, done.source, done.copy, done.print, done.print);
                record_.note_backup(p.source, done.backup, done.backup_status, p.verdict.source_print);
                if (done.backup != p.source + ".bak")
                    problem_at(problem::kind::backup_elsewhere, p.source, 0, done.backup);
                // The new content takes the source's name: other names of the old file keep
                // what it held, and the user hears of it rather than finding out later.
                if (done.links_left)
                    problem_at(problem::kind::links_left, p.source);
            }
            if (ok)
                continue;
            // The failing file is told; the files staged after it were taken back and go
            // into the next batch.
            std::vector<pending*> again;
            for (std::size_t i = 0; i < staged.size(); ++i) {
                if (placed[i])
                    continue;
                if (i == batch.failed_tag() && batch.failed_changed())
                    problem_at(problem::kind::conflict, staged[i]->source);
                else if (i == batch.failed_tag())
                    problem_at(problem::kind::write_back_failed, staged[i]->source, error,
                               batch.failure_text());
                else if (i > batch.failed_tag())
                    again.push_back(staged[i]);
            }
            files.insert(files.begin(), again.begin(), again.end());
        }
        return busy;
    };

    std::vector<pending*> ready;
    std::vector<pending*> later;
    for (pending& p : work)
        (settled(p.sub_folder, p.verdict.copy) ? ready : later).push_back(&p);
    for (pending* p : run(ready))
        later.push_back(p);
    if (!wait) {
        for (const pending* p : later)
            left_for_later_.push_back(p->copy); // a later pass takes them
        return;
    }

    // The wait is counted in the time slept, not by a clock that may be set meanwhile.
    int waited_ms = 0;
    while (!later.empty() && waited_ms < settle_wait_ms) {
        constexpr int step_ms = 200;
        clock_->sleep_ms(step_ms);
        waited_ms += step_ms;
        std::vector<pending*> now_ready;
        std::vector<pending*> still;
        for (pending* p : later) {
            p->verdict = record_.judge(p->sub_folder, p->source, p->copy);
            // A conflict the user has resolved for the copy goes back like an edit.
            const bool goes_back = p->verdict.state == copy_state::copy_edited ||
                                   (p->copy_chosen && p->verdict.state == copy_state::both_changed);
            if (p->verdict.state == copy_state::both_changed && !goes_back)
                problem_at(problem::kind::conflict, p->source);
            if (!goes_back)
                continue;
            (settled(p->sub_folder, p->verdict.copy) ? now_ready : still).push_back(p);
        }
        for (pending* p : run(now_ready))
            still.push_back(p);
        later = std::move(still);
    }
    for (const pending* p : later)
        problem_at(problem::kind::still_written, p->copy);
}

bool transfer_engine::pass(const std::vector<const tray_node*>& folders, bool quiet,
                           const std::unordered_set<const tray_node*>* only)
{
    std::optional<WaitCursor> busy;
    if (!quiet)
        busy.emplace();
    if (!tray_.TrayFolder().empty())
        sweep_source_folders();
    const std::size_t before = problems_.size();
    // A tray folder out of reach (a drive pulled out) holds the copies and perhaps edits: the
    // pass says so and fails, whatever the record remembers of its sub-folders.
    bool tray_told = false;
    os::failure away;
    if (!tray_.TrayFolder().empty() && !folders.empty() && !tray_folder_stands(&away)) {
        problem_at(problem::kind::tray_unreachable, tray_.TrayFolder(), away.error);
        tray_told = true;
    }
    std::vector<pending> work;
    struct stale_copy {
        std::string sub_folder;
        std::string source;
        std::string copy;
    };
    std::vector<stale_copy> stale;
    for (const tray_node* folder : folders) {
        if (tray_.TrayFolder().empty() || !is_single_component(folder->text()) || tray_told)
            continue; // never filled or out of reach: there is nothing of the tray's there
        std::string sub_folder = tray_.GetFolderPath(*folder);
        int error = 0;
        folder_state state = record_.judge_folder(sub_folder, &error);
        if ((state == folder_state::missing || state == folder_state::in_the_way) &&
            follow_renamed_folders() && tray_.GetFolderPath(*folder) != sub_folder) {
            // Renamed since the last look: judged where it stands now.
            sub_folder = tray_.GetFolderPath(*folder);
            state = record_.judge_folder(sub_folder, &error);
        }
        // The folder lives under another name: whatever stands at its own name is not the
        // program's, and may hold edits (a sub-folder of another folder put there by hand).
        if (tray_.HasFolderHome(*folder)) {
            os::file_status status;
            const path_string own(tray_.TrayFolder(), folder->text());
            if (os::lstat(own, status))
                problem_at(problem::kind::in_the_way, own);
        }
        switch (state) {
        case folder_state::missing:
            // A sub-folder of the program's whose tray folder is out of reach (a drive pulled
            // out) is away, not gone, and may hold edits: said, not passed over.
            if (!tray_told && record_.knows_folder(sub_folder) && !tray_folder_stands(&away)) {
                problem_at(problem::kind::tray_unreachable, tray_.TrayFolder(), away.error);
                tray_told = true;
            }
            continue;
        case folder_state::in_the_way:
            problem_at(problem::kind::in_the_way, sub_folder);
            continue;
        case folder_state::unreadable:
            problem_at(problem::kind::folder_failed, sub_folder, error);
            continue;
        case folder_state::own:
            break;
        }
        each_copy(*folder, sub_folder, [&](const tray_node& file, const std::string& copy) {
            if (only && only->count(&file) == 0)
                return;
            sync_record::verdict v = record_.judge(sub_folder, file.text(), copy);
            switch (v.state) {
            case copy_state::in_sync:
                note_judged(sub_folder, file.text(), v);
                break;
            case copy_state::source_changed:
                note_judged(sub_folder, file.text(), v);
                stale.push_back({sub_folder, file.text(), copy});
                break;
            case copy_state::copy_edited:
                work.push_back({&file, file.text(), sub_folder, copy, std::move(v)});
                break;
            case copy_state::both_changed:
                problem_at(problem::kind::conflict, file.text());
                break;
            case copy_state::source_missing:
                problem_at(problem::kind::source_missing, file.text(), ENOENT);
                break;
            case copy_state::unreadable:
                problem_at(problem::kind::write_back_failed, file.text(), v.error);
                break;
            default:
                break;
            }
        });
    }
    // A whole pass also looks at the sub-folders of the program's the tray does not name
    // (renamed, left by a tray move, kept at an exit): their edits go back too, and each is
    // named where it held anything, or whenever the pass is one the user asked for.
    if (!only && !tray_.TrayFolder().empty()) {
        for (const std::string& sub_folder : stray_folders()) {
            const std::size_t had = work.size();
            const std::size_t told = problems_.size();
            judge_stray(sub_folder, work, nullptr);
            if (!quiet || work.size() != had || problems_.size() != told)
                problem_at(problem::kind::not_in_tray, sub_folder);
        }
    }
    write_back(work, !quiet);
    // The copies the user did not touch follow their sources, so that the next edit starts
    // from what the source holds now.
    for (const stale_copy& s : stale)
        remake_one(s.sub_folder, s.source, s.copy);
    trust_noted();
    save_record();
    return std::none_of(problems_.begin() + static_cast<std::ptrdiff_t>(before), problems_.end(),
                        [](const problem& p) { return p.is_failure(); });
}

bool transfer_engine::UpdateAll(bool quiet)
{
    problems_.clear();
    ensure_recovered();
    std::vector<const tray_node*> folders;
    folders.reserve(tray_.folder_count());
    for (const tray_node& folder : tray_.folders())
        folders.push_back(&folder);
    return pass(folders, quiet);
}

bool transfer_engine::UpdateFolder(const tray_node& folder)
{
    problems_.clear();
    ensure_recovered();
    return pass({&folder}, false);
}

bool transfer_engine::tray_folder_stands(os::failure* why) const
{
    os::file_status status;
    const bool looked = os::stat(tray_.TrayFolder(), status);
    if (looked && status.type == os::file_type::directory)
        return true;
    if (why)
        *why = {os::op::stat, tray_.TrayFolder(), looked ? ENOTDIR : errno};
    return false;
}

bool transfer_engine::UpdateFiles(const std::vector<const tray_node*>& files)
{
    problems_.clear();
    ensure_recovered();
    const std::unordered_set<const tray_node*> only(files.begin(), files.end());
    std::vector<const tray_node*> folders;
    for (const tray_node* file : files)
        if (std::find(folders.begin(), folders.end(), file->parent()) == folders.end())
            folders.push_back(file->parent());
    return pass(folders, true, &only);
}

} // namespace nestwick
