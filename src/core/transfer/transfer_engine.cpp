#include "transfer/transfer_engine.h"

#include <sys/stat.h>

#include <climits>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/tray_survey.h"
#include "transfer/write_back_batch.h"

namespace nestwick {
namespace {

class system_clock final : public transfer_engine::clock {
public:
    os::file_time now() override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return {ts.tv_sec, ts.tv_nsec};
    }
    void sleep_ms(int milliseconds) override
    {
        timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

system_clock default_clock;

std::int64_t nanoseconds(const os::file_time& t) { return t.sec * 1'000'000'000 + t.nsec; }

// Where a clear puts a sub-folder while it judges and removes its copies: an editor that saves
// into the sub-folder meanwhile meets no folder and says so, instead of saving into a folder
// that is about to go.
std::string aside_path(const std::string& sub_folder)
{
    std::string name = file_name_part(sub_folder);
    const std::string tail = ".nestwick-clearing";
    if (name.size() + tail.size() + 1 > NAME_MAX)
        name.resize(NAME_MAX - tail.size() - 1);
    return path_string(directory_part(sub_folder), "." + name + tail);
}

} // namespace

struct transfer_engine::pending {
    const tray_node* file;
    std::string sub_folder;
    std::string copy;
    sync_record::verdict verdict;
    bool copy_chosen = false; // the user chose the copy over a changed source
};

transfer_engine::transfer_engine(tray_model& tray, sync_record& record)
    : tray_(tray), record_(record), clock_(&default_clock)
{
}

transfer_engine::~transfer_engine() = default;

void transfer_engine::set_clock(clock* c) { clock_ = c ? c : &default_clock; }

void transfer_engine::problem_at(problem::kind what, const std::string& path, int error,
                                 std::string detail)
{
    // One operation may meet the same thing twice (a record that cannot be written, a source
    // gone): it is told once.
    for (const problem& p : problems_)
        if (p.what == what && p.path == path)
            return;
    problems_.push_back({what, path, error, std::move(detail)});
}

bool transfer_engine::save_record()
{
    if (record_.save())
        return true;
    problem_at(problem::kind::record_failed, record_.failed_path(), errno, record_.failure_text());
    return false;
}

// ----- Judgement ------------------------------------------------------------------------

folder_state transfer_engine::judge_folder(const tray_node& folder) const
{
    if (tray_.TrayFolder().empty() || !is_single_component(folder.text()))
        return folder_state::missing;
    return record_.judge_folder(tray_.GetFolderPath(folder));
}

sync_record::verdict transfer_engine::judge(const tray_node& file) const
{
    const tray_node& folder = *file.parent();
    const folder_state state = judge_folder(folder);
    // The first file of a name owns the copy of that name.
    bool taken = false;
    if (state == folder_state::own) {
        const std::string name = file_name_part(file.text());
        for (const tray_node& other : folder.children()) {
            if (&other == &file)
                break;
            if (file_name_part(other.text()) == name) {
                taken = true;
                break;
            }
        }
    }
    const bool own = state == folder_state::own;
    return judge_in_folder(record_, state, own ? tray_.GetFolderPath(folder) : std::string(),
                           file.text(), own ? tray_.GetCopyPath(file) : std::string(), taken);
}

bool transfer_engine::settled(const os::file_status& copy)
{
    const std::int64_t age = nanoseconds(clock_->now()) - nanoseconds(copy.ctime);
    return age >= settle_ns || age < -settle_ns;
}

std::string transfer_engine::backup_for(const std::string& source,
                                        const os::file_status& source_status) const
{
    const std::string plain = source + ".bak";
    if (file_name_part(plain).size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return {};
    }
    const sync_record::backup_entry* own = record_.backup(source);
    // False with errno ENOENT or EEXIST when it is not; any other errno: it is not known.
    auto is_own_backup = [&](const std::string& path) {
        os::file_status status;
        if (!own || own->path != path || !os::lstat(path, status))
            return false;
        errno = EEXIST;
        return own->is(status);
    };
    // Another file's: a registered source, the plain backup name of one, or a name another
    // write-back of this pass already took.
    auto is_taken = [&](const std::string& path) {
        const auto reserved = reserved_backups_.find(path);
        return tray_.ContainsFilePath(path) ||
               (reserved != reserved_backups_.end() && reserved->second != source) ||
               (path != plain && tray_.ContainsFilePath(path.substr(0, path.size() - 4)));
    };
    auto is_free = [&](const std::string& path) {
        os::file_status status;
        return !is_taken(path) && !os::lstat(path, status) && errno == ENOENT;
    };
    if (own && !is_taken(own->path)) {
        if (is_own_backup(own->path))
            return own->path;
        // The program's own backup may stand there: never put elsewhere for want of a look.
        if (errno != ENOENT && errno != EEXIST)
            return {};
    }
    if (!is_taken(plain)) {
        os::file_status status;
        if (!os::lstat(plain, status) && errno == ENOENT)
            return plain;
        // A write-back killed between its two renames left the backup as a second name of
        // the source: replacing it loses nothing.
        if (status.type == os::file_type::regular && status.device == source_status.device &&
            status.inode == source_status.inode)
            return plain;
    }
    for (int n = 1; n < 1000; ++n) {
        std::string numbered = source;
        numbered.append(".").append(std::to_string(n)).append(".bak");
        if (file_name_part(numbered).size() > NAME_MAX)
            break;
        if (is_free(numbered))
            return numbered;
    }
    errno = file_name_part(source + ".1.bak").size() > NAME_MAX ? ENAMETOOLONG : EEXIST;
    return {};
}

bool transfer_engine::rotation_for(const std::string& source, const os::file_status& source_status,
                                   const std::string& backup,
                                   std::vector<write_back_batch::backup_move>& moves) const
{
    moves.clear();
    if (backup_count_ <= 1)
        return true;
    const std::vector<sync_record::backup_entry>& known = record_.backups(source);
    // A backup of the program's, as it stands at path: the record knows it there, and the user
    // has not marked it read-only to keep it. False with errno ENOENT for a free name.
    auto own_at = [&](const std::string& path, os::file_status& status) {
        if (!os::lstat(path, status))
            return false;
        errno = EEXIST;
        if (status.type != os::file_type::regular || lacks_write_bits(status.mode) ||
            tray_.ContainsFilePath(path))
            return false;
        return std::any_of(known.begin(), known.end(), [&](const sync_record::backup_entry& e) {
            return e.path == path && e.is(status);
        });
    };
    // slots[0] is the newest; the history runs on while each name holds a backup of the
    // program's. It stops at the first free name, which takes the one before, or at the first
    // name that holds anything else (the user's), which is never touched: then the oldest
    // backup of the program's before it goes.
    std::vector<std::pair<std::string, os::file_status>> slots(1);
    slots[0].first = backup;
    if (!own_at(backup, slots[0].second))
        return errno == ENOENT || errno == EEXIST; // nothing of the program's to move along
    // A write-back stopped between its renames left the backup as a second name of the
    // source: it already is the backup this write-back makes, and the history stays put.
    if (slots[0].second.device == source_status.device && slots[0].second.inode == source_status.inode)
        return true;
    bool free_end = false;
    for (int k = 2; k <= backup_count_; ++k) {
        const std::string path = backup_history_name(source, k);
        os::file_status status;
        if (own_at(path, status)) {
            slots.emplace_back(path, status);
            continue;
        }
        if (errno == ENOENT && !tray_.ContainsFilePath(path)) {
            slots.emplace_back(path, os::file_status{});
            free_end = true;
        } else if (errno != EEXIST && errno != ENOENT) {
            return false; // what stands there is not known: no backup is dropped for it
        }
        break;
    }
    // Without a free name at the end the last backup of the history is dropped: the one
    // before it takes its name in one step.
    const std::size_t last = slots.size() - 1;
    for (std::size_t to = last; to > 0; --to) {
        write_back_batch::backup_move m;
        m.from = slots[to - 1].first;
        m.from_seen = slots[to - 1].second;
        m.to = slots[to].first;
        m.replaces = to == last && !free_end;
        m.to_seen = slots[to].second;
        moves.push_back(std::move(m));
    }
    return true;
}

// ----- Leftovers of a killed run ---------------------------------------------------------

void transfer_engine::remove_leftovers(const std::string& folder,
                                       const std::unordered_set<std::string>& names,
                                       const std::vector<os::dir_entry>* listed,
                                       std::vector<std::string>* links)
{
    std::vector<os::dir_entry> own_list;
    if (!listed) {
        if (!os::list_directory(folder, own_list))
            return; // nothing is lost by leaving them for a later run
        listed = &own_list;
    }
    for (const os::dir_entry& entry : *listed) {
        // A registered file may bear a temporary name of another's: it is never a leftover.
        if (entry.type == os::file_type::regular && names.count(entry.name) == 0 &&
            is_own_temp_of_any(entry.name, names))
            os::unlink(path_string(folder, entry.name));
        else if (links && entry.type == os::file_type::symlink && names.count(entry.name) != 0)
            links->push_back(path_string(folder, entry.name));
    }
}

void transfer_engine::sweep_source_folders()
{
    if (swept_)
        return;
    swept_ = true;
    std::unordered_map<std::string, std::unordered_set<std::string>> by_folder;
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children()) {
            std::unordered_set<std::string>& names = by_folder[directory_part(file.text())];
            const std::string name = file_name_part(file.text());
            names.insert(name);
            names.insert(name + ".bak");
            if (const sync_record::backup_entry* backup = record_.backup(file.text()))
                by_folder[directory_part(backup->path)].insert(file_name_part(backup->path));
        }
    std::vector<std::string> links;
    for (const auto& [folder, names] : by_folder)
        remove_leftovers(folder, names, nullptr, &links);
    // A write-back through a link makes its new content beside the file the link names.
    std::unordered_map<std::string, std::unordered_set<std::string>> targets;
    for (const std::string& link : links) {
        std::string target;
        if (os::realpath(link, target))
            targets[directory_part(target)].insert(file_name_part(target));
    }
    for (auto& [folder, names] : targets) {
        if (const auto registered = by_folder.find(folder); registered != by_folder.end())
            names.insert(registered->second.begin(), registered->second.end());
        remove_leftovers(folder, names);
    }
}

void transfer_engine::each_copy(const tray_node& folder, const std::string& sub_folder,
                                const std::function<void(const tray_node&, const std::string&)>& each)
{
    std::unordered_set<std::string> names;
    for (const tray_node& file : folder.children()) {
        // A damaged settings file may list a name twice: the first owns the copy, and the
        // others are never copied over it.
        if (!names.emplace(file_name_view(file.text())).second) {
            problem_at(problem::kind::name_taken, file.text());
            continue;
        }
        each(file, copy_path_in(sub_folder, file.text()));
    }
}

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
                const std::string& source = p.file->text();
                const std::string backup = backup_for(source, p.verdict.source);
                if (backup.empty()) {
                    problem_at(problem::kind::write_back_failed, source, errno);
                    continue;
                }
                reserved_backups_.emplace(backup, source);
                write_back_batch::plan plan{source, p.copy, backup, &p.verdict.copy, staged.size(), {}};
                if (!rotation_for(source, p.verdict.source, backup, plan.rotation)) {
                    problem_at(problem::kind::write_back_failed, source, errno);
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
                const pending& p = *staged[next_file.tag];
                record_.note_pending(p.sub_folder, p.file->text(), p.verdict.source,
                                     next_file.content, next_file.copy);
                // A rename moves a file's change time, by which the record knows a backup:
                // where each one will stand is noted before any is moved.
                const write_back_batch::plan& plan = plans[next_file.tag];
                std::vector<sync_record::planned_backup> backups{
                    {plan.backup, next_file.replaced.device, next_file.replaced.inode}};
                for (const write_back_batch::backup_move& m : plan.rotation)
                    backups.push_back({m.to, m.from_seen.device, m.from_seen.inode});
                record_.plan_backups(p.file->text(), std::move(backups));
            }
            save_record();
            if (hook_)
                hook_(step::pass_staged, staged.front()->copy);
            const bool ok = batch.commit();
            const int error = errno;
            std::vector<bool> placed(staged.size(), false);
            // The older backups that moved along, before the new ones are noted.
            for (const write_back_batch::moved_backup& m : batch.moved())
                record_.move_backup(staged[m.tag]->file->text(), m.from, m.to, m.status);
            for (const pending* p : staged)
                record_.drop_backup_plan(p->file->text());
            for (const write_back_batch::placed_file& done : batch.placed()) {
                const pending& p = *staged[done.tag];
                placed[done.tag] = true;
                tell_progress(++written, work.size());
                record_.note_file(p.sub_folder, p.file->text(), done.source, done.copy);
                record_.note_backup(p.file->text(), done.backup, done.backup_status);
                if (done.backup != p.file->text() + ".bak")
                    problem_at(problem::kind::backup_elsewhere, p.file->text(), 0, done.backup);
                // The new content takes the source's name: other names of the old file keep
                // what it held, and the user hears of it rather than finding out later.
                if (done.links_left)
                    problem_at(problem::kind::links_left, p.file->text());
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
                    problem_at(problem::kind::conflict, staged[i]->file->text());
                else if (i == batch.failed_tag())
                    problem_at(problem::kind::write_back_failed, staged[i]->file->text(), error,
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
        (settled(p.verdict.copy) ? ready : later).push_back(&p);
    for (pending* p : run(ready))
        later.push_back(p);
    if (!wait) {
        for (const pending* p : later)
            left_for_later_.push_back(p->copy); // a later pass takes them
        return;
    }

    const std::int64_t deadline = nanoseconds(clock_->now()) + std::int64_t{settle_wait_ms} * 1'000'000;
    while (!later.empty() && nanoseconds(clock_->now()) < deadline) {
        clock_->sleep_ms(200);
        std::vector<pending*> now_ready;
        std::vector<pending*> still;
        for (pending* p : later) {
            p->verdict = record_.judge(p->sub_folder, p->file->text(), p->copy);
            // A conflict the user has resolved for the copy goes back like an edit.
            const bool goes_back = p->verdict.state == copy_state::copy_edited ||
                                   (p->copy_chosen && p->verdict.state == copy_state::both_changed);
            if (p->verdict.state == copy_state::both_changed && !goes_back)
                problem_at(problem::kind::conflict, p->file->text());
            if (!goes_back)
                continue;
            (settled(p->verdict.copy) ? now_ready : still).push_back(p);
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
    bool tray_told = false;
    std::vector<pending> work;
    for (const tray_node* folder : folders) {
        if (tray_.TrayFolder().empty() || !is_single_component(folder->text()))
            continue; // never filled: there is nothing of the tray's there
        const std::string sub_folder = tray_.GetFolderPath(*folder);
        int error = 0;
        switch (record_.judge_folder(sub_folder, &error)) {
        case folder_state::missing:
            // A sub-folder of the program's whose tray folder is out of reach (a drive pulled
            // out) is away, not gone, and may hold edits: said, not passed over.
            if (!tray_told && record_.knows_folder(sub_folder) && !tray_folder_stands()) {
                problem_at(problem::kind::tray_unreachable, tray_.TrayFolder(), errno);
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
                if (!v.recorded)
                    record_.note_file(sub_folder, file.text(), v.source, v.copy);
                break;
            case copy_state::copy_edited:
                work.push_back({&file, sub_folder, copy, std::move(v)});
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
    write_back(work, !quiet);
    save_record();
    return std::none_of(problems_.begin() + static_cast<std::ptrdiff_t>(before), problems_.end(),
                        [](const problem& p) { return p.is_failure(); });
}

bool transfer_engine::UpdateAll(bool quiet)
{
    problems_.clear();
    std::vector<const tray_node*> folders;
    folders.reserve(tray_.folder_count());
    for (const tray_node& folder : tray_.folders())
        folders.push_back(&folder);
    return pass(folders, quiet);
}

bool transfer_engine::UpdateFolder(const tray_node& folder)
{
    problems_.clear();
    return pass({&folder}, false);
}

bool transfer_engine::tray_folder_stands() const
{
    os::file_status status;
    if (!os::stat(tray_.TrayFolder(), status))
        return false;
    if (status.type != os::file_type::directory) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool transfer_engine::UpdateFiles(const std::vector<const tray_node*>& files)
{
    problems_.clear();
    const std::unordered_set<const tray_node*> only(files.begin(), files.end());
    std::vector<const tray_node*> folders;
    for (const tray_node* file : files)
        if (std::find(folders.begin(), folders.end(), file->parent()) == folders.end())
            folders.push_back(file->parent());
    return pass(folders, true, &only);
}

// ----- Single files ---------------------------------------------------------------------

bool transfer_engine::delete_own_copy(const std::string& sub_folder, const std::string& source,
                                      const std::string& copy_path)
{
    const sync_record::file_entry* entry = record_.file(sub_folder, source);
    if (!entry)
        return false;
    // Judged on the open file, so that what is compared is what goes.
    const int fd = os::open_read(copy_path);
    if (fd < 0)
        return errno == ENOENT;
    os::file_status copy;
    const bool own = os::fstat(fd, copy) && copy.type == os::file_type::regular &&
                     sync_record::copy_mark_of(copy) == entry->copy;
    // A copy the user made read-only is kept as the user marked it, whoever runs the program.
    if (own && lacks_write_bits(copy.mode)) {
        os::close(fd);
        errno = EACCES;
        return false;
    }
    // A copy some program holds open for writing is being saved: it stays.
    const os::writers writers = own ? os::writers_of(fd) : os::writers::unknown;
    if (own && writers == os::writers::some) {
        os::close(fd);
        errno = 0;
        return false;
    }
    // Only the name the program made goes: another file renamed there since stays.
    os::file_status now;
    const bool same_name = own && os::lstat(copy_path, now) && now.device == copy.device &&
                           now.inode == copy.inode;
    // The copy first leaves its name, so that nobody can open it by that name any more; then
    // the lease is let go and taken again: a program that found the copy just before, and
    // waited on the lease to open it for writing, holds it open by then, and it stays.
    // Not a name of the program's temporary files (their tail is letters and digits), which a
    // later pass would remove: should the copy have to stay under it, it is kept and named
    // like any file of the user's.
    const std::string aside = path_string(directory_part(copy_path),
                                          os::temp_name_prefix(file_name_part(copy_path)) + "-gone-");
    bool deleted = false;
    if (same_name && os::rename_noreplace(copy_path, aside)) {
        if (writers == os::writers::none)
            os::release_lease(fd);
        if (os::writers_of(fd) == os::writers::some) {
            os::rename_noreplace(aside, copy_path);
            errno = 0;
        } else {
            deleted = os::unlink(aside);
        }
    } else if (same_name && errno == ENAMETOOLONG) {
        // No room for a second name: removed under its own, the lease holding writers off.
        deleted = os::unlink(copy_path);
    }
    os::close(fd);
    if (deleted)
        record_.forget_file(sub_folder, source);
    return deleted;
}

write_back_result transfer_engine::write_back_one(const tray_node& file, const sync_record::verdict& v)
{
    std::vector<pending> work{{&file, tray_.GetFolderPath(*file.parent()), tray_.GetCopyPath(file), v}};
    write_back(work, true);
    save_record();
    for (const problem& p : problems_) {
        if (p.what == problem::kind::still_written)
            return write_back_result::busy;
        if (p.is_failure()) {
            errno = p.error;
            return write_back_result::failed;
        }
    }
    return write_back_result::written;
}

write_back_result transfer_engine::RemoveCopy(tray_node& file)
{
    problems_.clear();
    const tray_node& folder = *file.parent();
    switch (judge_folder(folder)) {
    case folder_state::missing:
    case folder_state::in_the_way:
        return write_back_result::unchanged; // nothing of the program's to take away
    case folder_state::unreadable:
        return write_back_result::failed;
    case folder_state::own:
        break;
    }
    const std::string sub_folder = tray_.GetFolderPath(folder);
    sync_record::verdict v = judge(file);
    if (v.state == copy_state::copy_edited) {
        const write_back_result written = write_back_one(file, v);
        if (written != write_back_result::written)
            return written;
        v = judge(file);
    }
    switch (v.state) {
    case copy_state::in_sync:
    case copy_state::source_changed:
        if (!v.recorded)
            record_.note_file(sub_folder, file.text(), v.source, v.copy);
        errno = 0;
        if (!delete_own_copy(sub_folder, file.text(), tray_.GetCopyPath(file))) {
            const int error = errno;
            if (error != 0)
                problem_at(problem::kind::copy_not_removed, tray_.GetCopyPath(file), error);
            save_record();
            errno = error;
            // Not the file the program made any more (saved again meanwhile): taken later.
            return error == 0 ? write_back_result::busy : write_back_result::failed;
        }
        save_record();
        return write_back_result::unchanged;
    case copy_state::copy_missing:
        record_.forget_file(sub_folder, file.text());
        save_record();
        return write_back_result::unchanged;
    case copy_state::name_taken:
        return write_back_result::unchanged; // the copy of that name is another file's
    case copy_state::both_changed:
        problem_at(problem::kind::conflict, file.text());
        return write_back_result::kept;
    case copy_state::source_missing:
        problem_at(problem::kind::source_missing, file.text(), ENOENT);
        return write_back_result::kept;
    case copy_state::copy_edited:
        return write_back_result::busy;
    default:
        errno = v.error;
        return write_back_result::failed;
    }
}

bool transfer_engine::keep_copy(tray_node& file)
{
    problems_.clear();
    sync_record::verdict v = judge(file);
    if (v.state != copy_state::both_changed && v.state != copy_state::copy_edited) {
        errno = EINVAL;
        return false;
    }
    const std::string sub_folder = tray_.GetFolderPath(*file.parent());
    std::vector<pending> work{{&file, sub_folder, tray_.GetCopyPath(file), std::move(v), true}};
    write_back(work, true);
    save_record();
    for (const problem& p : problems_) {
        if (p.is_failure()) {
            errno = p.error != 0 ? p.error : EBUSY;
            return false;
        }
    }
    return true;
}

bool transfer_engine::keep_source(tray_node& file, std::string* saved_as)
{
    problems_.clear();
    const sync_record::verdict v = judge(file);
    if (v.state != copy_state::both_changed && v.state != copy_state::copy_edited &&
        v.state != copy_state::source_changed) {
        errno = EINVAL;
        return false;
    }
    const std::string sub_folder = tray_.GetFolderPath(*file.parent());
    const std::string copy = tray_.GetCopyPath(file);
    // The copy's edit stays in the sub-folder under a name that says whose it is and when.
    std::string name = file_name_part(file.text());
    std::string extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    const std::time_t now = static_cast<std::time_t>(clock_->now().sec);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    // Never the copy name of another file of the sub-folder, whose copy may be missing just
    // now: the edit would stand in that file's place and be written over its source.
    std::unordered_set<std::string> copy_names;
    for (const tray_node& other : file.parent()->children())
        copy_names.insert(file_name_part(other.text()));
    std::string aside;
    std::string first_candidate;
    for (int n = 1; n < 100 && aside.empty(); ++n) {
        std::string candidate = name + " (コピーの変更 " + stamp;
        if (n > 1)
            candidate += " " + std::to_string(n);
        candidate += ")" + extension;
        if (first_candidate.empty())
            first_candidate = path_string(sub_folder, candidate);
        if (copy_names.count(candidate) != 0)
            continue;
        const std::string path = path_string(sub_folder, candidate);
        if (os::rename_noreplace(copy, path))
            aside = path;
        else if (errno != EEXIST) {
            problem_at(problem::kind::edit_not_set_aside, copy, errno);
            return false;
        }
    }
    if (aside.empty()) {
        problem_at(problem::kind::edit_not_set_aside, copy, 0,
                   message_text_with_path(msg_no_aside_name_left, first_candidate));
        errno = EEXIST;
        return false;
    }
    os::file_status source;
    os::file_status made;
    if (!os::stat(file.text(), source) || !copy_file(file.text(), copy, true) ||
        !os::lstat(copy, made)) {
        const int error = errno;
        problem_at(problem::kind::copy_failed, file.text(), error);
        // The edit goes back to its copy's name, where the record still knows it; where it
        // cannot, it stands under the name it was given, which the caller tells.
        if (os::rename_noreplace(aside, copy))
            aside.clear();
        if (saved_as)
            *saved_as = aside;
        errno = error;
        return false;
    }
    if (saved_as)
        *saved_as = aside;
    record_.forget_file(sub_folder, file.text());
    // Like a fill's, the new copy is on record only once its content is on disk: one that
    // came back empty after a power loss is then judged by its content, never as an edit.
    if (!os::sync_file_system(sub_folder)) {
        problem_at(problem::kind::folder_failed, sub_folder, errno);
        save_record();
        return true;
    }
    record_.note_file(sub_folder, file.text(), source, made);
    return save_record();
}

// ----- Backups --------------------------------------------------------------------------

std::vector<transfer_engine::backup_info> transfer_engine::backups_of(const tray_node& file) const
{
    std::vector<backup_info> standing;
    for (const sync_record::backup_entry& e : record_.backups(file.text())) {
        os::file_status status;
        if (os::lstat(e.path, status) && status.type == os::file_type::regular && e.is(status))
            standing.push_back({e.path, status.mtime});
    }
    return standing;
}

transfer_engine::restore_result transfer_engine::restore_backup(tray_node& file, const std::string& backup,
                                                                std::string* failure_text)
{
    problems_.clear();
    const std::vector<sync_record::backup_entry>& known = record_.backups(file.text());
    const auto entry = std::find_if(known.begin(), known.end(),
                                    [&](const sync_record::backup_entry& e) { return e.path == backup; });
    if (entry == known.end()) {
        errno = ENOENT;
        return restore_result::backup_gone;
    }
    const sync_record::backup_entry chosen = *entry;
    // Opened before anything else: what is put back is the file the user chose, also when the
    // write-back of an edit below moves it along or drops it.
    int in = os::open_read(backup);
    if (in < 0)
        return errno == ENOENT ? restore_result::backup_gone : restore_result::failed;
    struct closer {
        int& fd;
        ~closer()
        {
            const int error = errno;
            os::close(fd);
            errno = error;
        }
    } close_in{in};
    os::file_status backup_status;
    if (!os::fstat(in, backup_status))
        return restore_result::failed;
    if (backup_status.type != os::file_type::regular || !chosen.is(backup_status)) {
        errno = ENOENT;
        return restore_result::backup_gone;
    }

    sync_record::verdict v = judge(file);
    if (v.state == copy_state::copy_edited && settled(v.copy)) {
        // An edit that has not reached the source yet goes there first, never lost under the
        // restored content.
        switch (write_back_one(file, v)) {
        case write_back_result::written:
            break;
        case write_back_result::busy:
            return restore_result::busy;
        default:
            return restore_result::failed;
        }
        v = judge(file);
    }
    switch (v.state) {
    case copy_state::in_sync:
    case copy_state::source_changed: // the copy goes back once the user chooses it
        break;
    case copy_state::copy_edited:
        return restore_result::busy; // not settled: still being saved
    case copy_state::both_changed:
        return restore_result::conflict;
    case copy_state::source_missing:
        return restore_result::source_missing;
    case copy_state::unreadable:
        errno = v.error;
        return restore_result::failed;
    default:
        return restore_result::no_copy;
    }
    if (!settled(v.copy))
        return restore_result::busy;

    const std::string copy = tray_.GetCopyPath(file);
    safe_file out(copy);
    if (!out.create() || !out.copy_from(in) ||
        !out.set_mode(v.copy.mode & permission_bits) || !out.flush() || !out.close()) {
        if (failure_text)
            *failure_text = out.describe();
        return restore_result::failed;
    }
    // A save that began meanwhile is never replaced: an editor holding the copy open for
    // writing would go on writing into the file the restore takes away.
    const int held = os::open_read(copy);
    if (held < 0)
        return restore_result::busy;
    os::file_status now;
    const bool same = os::fstat(held, now) && now.device == v.copy.device && now.inode == v.copy.inode &&
                      now.size == v.copy.size && now.mtime == v.copy.mtime;
    const os::writers writers = same ? os::writers_of(held) : os::writers::some;
    const bool published = writers != os::writers::some && out.publish();
    const int error = errno;
    if (writers == os::writers::none)
        os::release_lease(held);
    os::close(held);
    if (writers == os::writers::some)
        return restore_result::busy;
    errno = error;
    if (!published || !out.flush_folder()) {
        if (failure_text)
            *failure_text = out.describe();
        return restore_result::failed;
    }
    return restore_result::restored;
}

// ----- Fill and clear -------------------------------------------------------------------

transfer_engine::fill_result transfer_engine::FillTrayFolder(const std::string& tray_folder)
{
    WaitCursor busy;
    problems_.clear();
    fill_result result;
    os::file_status tray_status;
    if (!os::stat(tray_folder, tray_status) || tray_status.type != os::file_type::directory) {
        // An unplugged drive or a removed folder: nothing is made in its place.
        result.tray_usable = false;
        result.error = tray_status.type == os::file_type::unknown ? errno : ENOTDIR;
        return result;
    }

    std::vector<std::pair<const tray_node*, std::string>> own;
    std::vector<std::pair<std::size_t, std::string>> fresh_folders; // own's index, hidden name
    for (const tray_node& folder : tray_.folders()) {
        const path_string sub_folder(tray_folder, folder.text());
        if (!is_single_component(folder.text())) {
            problem_at(problem::kind::folder_failed, sub_folder, EINVAL);
            continue;
        }
        // A clear that was killed while the sub-folder stood aside: it comes back first.
        const std::string aside = aside_path(sub_folder);
        os::file_status status;
        if (os::lstat(aside, status) && record_.is_own_folder(sub_folder, status) &&
            !os::lstat(sub_folder, status) && errno == ENOENT)
            os::rename_noreplace(aside, sub_folder);

        if (os::lstat(sub_folder, status)) {
            if (record_.is_own_folder(sub_folder, status))
                own.emplace_back(&folder, sub_folder);
            else
                problem_at(problem::kind::in_the_way, sub_folder);
            continue;
        }
        std::string fresh;
        if (errno != ENOENT || (fresh = start_own_folder(sub_folder)).empty()) {
            problem_at(problem::kind::folder_failed, sub_folder, errno);
            continue;
        }
        fresh_folders.emplace_back(own.size(), std::move(fresh));
        own.emplace_back(&folder, sub_folder);
    }
    // A sub-folder the program made that the settings no longer name (a settings file
    // damaged or edited by hand) may hold edits that nothing writes back any more: said.
    std::unordered_set<std::string> named;
    for (const tray_node& folder : tray_.folders())
        named.insert(path_string(tray_folder, folder.text()));
    for (const std::string& sub_folder : record_.folders_in(tray_folder)) {
        if (named.count(sub_folder) == 0 && record_.judge_folder(sub_folder) == folder_state::own)
            problem_at(problem::kind::not_in_tray, sub_folder);
    }
    // Every folder is on record before any copy goes in: a crash now leaves folders the next
    // start knows, with copies it can judge by their content. A new folder takes its name
    // only once it is on record.
    save_record();
    if (!fresh_folders.empty()) {
        for (const auto& [index, fresh] : fresh_folders) {
            if (!place_own_folder(fresh, own[index].second)) {
                problem_at(problem::kind::folder_failed, own[index].second, errno);
                own[index].first = nullptr; // nothing goes into it
            }
        }
        own.erase(std::remove_if(own.begin(), own.end(), [](const auto& o) { return o.first == nullptr; }),
                  own.end());
        save_record();
    }

    struct made_copy {
        std::string sub_folder;
        std::string source;
        os::file_status source_status;
        os::file_status copy_status;
    };
    std::vector<made_copy> made;
    std::size_t files = 0;
    std::size_t looked_at = 0;
    for (const auto& o : own)
        files += o.first->child_count();
    tell_progress(looked_at, files);
    for (const auto& [folder, sub_folder] : own) {
        std::unordered_set<std::string> names;
        for (const tray_node& file : folder->children())
            names.insert(file_name_part(file.text()));
        remove_leftovers(sub_folder, names);
        // sub_folder by an init-capture: clang before 16 cannot capture a structured binding.
        each_copy(*folder, sub_folder,
                  [&, &sub_folder = sub_folder](const tray_node& file, const std::string& copy) {
            tell_progress(++looked_at, files);
            os::file_status status;
            if (os::lstat(copy, status))
                return; // left by an earlier run: the pass judges it
            os::file_status source;
            if (!os::stat(file.text(), source)) {
                problem_at(errno == ENOENT || errno == ENOTDIR ? problem::kind::source_missing
                                                               : problem::kind::copy_failed,
                           file.text(), errno);
                return;
            }
            if (!copy_file(file.text(), copy, true) || !os::lstat(copy, status)) {
                problem_at(problem::kind::copy_failed, file.text(), errno);
                return;
            }
            made.push_back({sub_folder, file.text(), source, status});
        });
    }
    // A copy is on record only once its content is on disk: one that came back empty after a
    // power loss must not count as the program's, let alone as an edit.
    if (!made.empty() && !os::sync_file_system(tray_folder)) {
        problem_at(problem::kind::folder_failed, tray_folder, errno);
        made.clear();
    }
    for (const made_copy& m : made)
        record_.note_file(m.sub_folder, m.source, m.source_status, m.copy_status);
    save_record();
    result.problems = problems_;
    return result;
}

std::string transfer_engine::start_own_folder(const std::string& sub_folder)
{
    // Made under a hidden name and noted before it takes its own: a run killed in between
    // leaves either nothing under the sub-folder's name or a folder the record knows, never
    // one of that name that the next start must take for the user's.
    const std::string fresh = path_string(directory_part(sub_folder),
                                          os::temp_name_prefix(file_name_part(sub_folder)) + "new");
    os::remove_dir(fresh); // left empty by a run killed before it took its name
    if (!os::make_dir(fresh))
        return {};
    // The read-only mark is a courtesy to the user; a folder without it works the same.
    change_attributes(fresh, FILE_ATTRIBUTE_READONLY, true);
    os::file_status status;
    if (!os::lstat(fresh, status)) {
        const int error = errno;
        os::remove_dir(fresh);
        errno = error;
        return {};
    }
    record_.note_folder(sub_folder, status);
    return fresh;
}

bool transfer_engine::place_own_folder(const std::string& fresh, const std::string& sub_folder)
{
    if (os::rename_noreplace(fresh, sub_folder))
        return true;
    int error = errno;
    os::remove_dir(fresh);
    // A file system that cannot rename without replacing: the folder is made under its name.
    os::file_status status;
    if (error != EEXIST && error != ENOTEMPTY && os::make_dir(sub_folder)) {
        change_attributes(sub_folder, FILE_ATTRIBUTE_READONLY, true);
        if (os::lstat(sub_folder, status)) {
            record_.note_folder(sub_folder, status);
            return true;
        }
        error = errno;
    }
    record_.forget_folder(sub_folder);
    errno = error;
    return false;
}

transfer_engine::kept_folder transfer_engine::clear_folder(const std::string& sub_folder,
                                                           const tray_node& folder)
{
    kept_folder kept;
    std::string work = sub_folder;
    const std::string aside = aside_path(sub_folder);
    if (os::rename_noreplace(sub_folder, aside))
        work = aside;
    if (hook_)
        hook_(step::clear_judged, work);

    std::unordered_map<std::string, const tray_node*> owners;
    std::unordered_set<std::string> names;
    for (const tray_node& file : folder.children()) {
        owners.emplace(file_name_part(file.text()), &file);
        names.insert(file_name_part(file.text()));
    }

    std::vector<os::dir_entry> entries;
    if (os::list_directory(work, entries)) {
        remove_leftovers(work, names, &entries);
        entries.clear();
    }
    if (!os::list_directory(work, entries)) {
        kept.files.push_back(posix_error(errno).text());
    } else {
        for (const os::dir_entry& entry : entries) {
            const std::string path = path_string(work, entry.name);
            const auto owner = owners.find(entry.name);
            if (entry.type == os::file_type::regular && owner != owners.end()) {
                const std::string& source = owner->second->text();
                const sync_record::verdict v = record_.judge(sub_folder, source, path);
                if (!v.recorded && v.state == copy_state::in_sync)
                    record_.note_file(sub_folder, source, v.source, v.copy);
                const bool holds_nothing_of_its_own =
                    v.state == copy_state::in_sync || v.state == copy_state::source_changed;
                if (holds_nothing_of_its_own && delete_own_copy(sub_folder, source, path))
                    continue;
            }
            kept.files.push_back(path_string(sub_folder, entry.name));
        }
    }
    if (kept.files.empty() && os::remove_dir(work)) {
        record_.forget_folder(sub_folder);
        return kept;
    }
    if (kept.files.empty()) {
        // Something was saved into it after it was read.
        std::vector<os::dir_entry> late;
        if (os::list_directory(work, late))
            for (const os::dir_entry& entry : late)
                kept.files.push_back(path_string(sub_folder, entry.name));
    }
    kept.path = sub_folder;
    if (work != sub_folder && !os::rename_noreplace(work, sub_folder))
        kept.path = work; // its name was taken meanwhile: it stays where it is, and is named
    return kept;
}

transfer_engine::clear_result transfer_engine::ClearTrayFolder()
{
    clear_result result;
    problems_.clear();
    if (tray_.TrayFolder().empty())
        return result;
    WaitCursor busy;
    std::vector<const tray_node*> folders;
    for (const tray_node& folder : tray_.folders())
        folders.push_back(&folder);
    pass(folders, false);

    for (const tray_node* folder : folders) {
        if (!is_single_component(folder->text()))
            continue;
        const std::string sub_folder = tray_.GetFolderPath(*folder);
        const folder_state state = record_.judge_folder(sub_folder);
        // A tray folder out of reach (a drive pulled out) still holds its sub-folders: they
        // stay on record, and the copies in them are taken when the drive is back.
        if (state == folder_state::missing && tray_folder_stands())
            record_.forget_folder(sub_folder);
        if (state != folder_state::own)
            continue;
        kept_folder kept = clear_folder(sub_folder, *folder);
        if (!kept.path.empty())
            result.kept.push_back(std::move(kept));
    }
    save_record();
    // What the start already told and the clear leaves as it is (a folder of the user's, a
    // name twice in a damaged settings file) puts nothing at risk: not told again on the way out.
    for (const problem& p : problems_)
        if (p.what != problem::kind::in_the_way && p.what != problem::kind::name_taken)
            result.problems.push_back(p);
    return result;
}

// ----- Messages -------------------------------------------------------------------------

std::string transfer_engine::kept_message(const std::vector<kept_folder>& kept)
{
    std::string list;
    for (const kept_folder& folder : kept) {
        if (!list.empty())
            list += "\n";
        list += quoted(folder.path);
        for (const std::string& file : folder.files)
            list += "\n    " + file_name_part(file);
    }
    return message_text_with(msg_copies_kept, list);
}

std::string transfer_engine::problems_message(const std::vector<problem>& problems)
{
    std::string text;
    for (const problem& p : problems) {
        if (!text.empty())
            text += "\n\n";
        int id = msg_write_back_failed;
        switch (p.what) {
        case problem::kind::write_back_failed: id = msg_write_back_failed; break;
        case problem::kind::conflict: id = msg_both_changed; break;
        case problem::kind::source_missing: id = msg_source_missing; break;
        case problem::kind::in_the_way: id = msg_folder_in_the_way; break;
        case problem::kind::still_written: id = msg_copy_still_written; break;
        case problem::kind::copy_failed: id = msg_copy_failed; break;
        case problem::kind::folder_failed: id = msg_folder_failed; break;
        case problem::kind::record_failed: id = msg_record_failed; break;
        case problem::kind::name_taken: id = msg_name_taken_in_folder; break;
        case problem::kind::copy_not_removed: id = msg_copy_not_removed; break;
        case problem::kind::backup_elsewhere: id = msg_backup_elsewhere; break;
        case problem::kind::links_left: id = msg_links_left; break;
        case problem::kind::edit_not_set_aside: id = msg_edit_not_set_aside; break;
        case problem::kind::tray_unreachable: id = msg_tray_unreachable; break;
        case problem::kind::not_in_tray: id = msg_folder_not_in_tray; break;
        }
        std::string line = message_text_with_path(id, p.path);
        // A failed write names its step, the path and the system's text in its detail.
        const bool step_told = (p.what == problem::kind::record_failed ||
                                p.what == problem::kind::write_back_failed ||
                                p.what == problem::kind::edit_not_set_aside) && !p.detail.empty();
        if (step_told)
            line += "\n" + p.detail;
        else if (!p.detail.empty())
            line += "\n「" + p.detail + "」";
        if (p.error != 0 && p.what != problem::kind::source_missing && !step_told)
            line += "\n" + posix_error(p.error).text();
        text += line;
    }
    return text;
}

} // namespace nestwick
