#include "transfer/sync_record.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/folder_mark.h"
#include "transfer/record_format.h"

namespace nestwick {
namespace {

// Cuts prefix to the start it shares with added.
void shrink_shared_start(std::string& prefix, std::string_view added)
{
    if (added.substr(0, prefix.size()) == prefix)
        return;
    const auto shared = std::mismatch(prefix.begin(), prefix.end(), added.begin(), added.end()).first;
    prefix.resize(static_cast<std::size_t>(shared - prefix.begin()));
}

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool is_absolute(const char* path) { return path && path[0] == '/'; }

} // namespace

sync_record::source_mark sync_record::source_mark_of(const os::file_status& status)
{
    return {status.device, status.inode, status.size, status.mtime, status.ctime};
}

sync_record::copy_mark sync_record::copy_mark_of(const os::file_status& status)
{
    return {status.device, status.inode, status.size, status.mtime, true, status.ctime};
}

bool sync_record::copy_matches(const copy_mark& mark, const os::file_status& status)
{
    return mark.device == status.device && mark.inode == status.inode && mark.size == status.size &&
           mark.mtime == status.mtime && (!mark.has_ctime || mark.ctime == status.ctime);
}

sync_record::sync_record(std::string path) : path_(std::move(path)) {}

std::uint64_t sync_record::next_load_stamp()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

sync_record sync_record::part(
    const std::unordered_map<std::string, std::vector<std::string>>& sources_by_folder) const
{
    sync_record part;
    for (const auto& [sub_folder, sources] : sources_by_folder) {
        const auto found = folders_.find(sub_folder);
        if (found == folders_.end())
            continue;
        folder_entry& entry = part.folders_[sub_folder];
        const folder_entry& whole = found->second;
        entry.device = whole.device;
        entry.inode = whole.inode;
        entry.has_btime = whole.has_btime;
        entry.btime = whole.btime;
        entry.mark = whole.mark;
        entry.intent = whole.intent;
        for (const std::string& source : sources)
            if (const auto file = whole.files.find(source); file != whole.files.end())
                entry.files.insert(*file);
    }
    return part;
}

bool sync_record::load()
{
    folders_.clear();
    backups_.clear();
    planned_.clear();
    untrusted_.clear();
    changed_ = false;
    load_stamp_ = next_load_stamp();
    if (path_.empty())
        return true;
    const os::unique_fd fd(os::open_read(path_));
    if (!fd)
        return errno == ENOENT;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = os::read_at(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    parse(text);
    settle_backup_plans();
    return true;
}

void sync_record::parse(const std::string& text) { record_format::read(*this, text); }

std::string sync_record::serialize() const { return record_format::write(*this); }

bool sync_record::save()
{
    if (!changed_ || path_.empty()) {
        changed_ = path_.empty() ? false : changed_;
        return true;
    }
    failure_ = {};
    if (!write_whole_file(path_, serialize(), failure_)) {
        errno = failure_.error;
        return false;
    }
    changed_ = false;
    return true;
}

// ----- Sub-folders ----------------------------------------------------------------------

void sync_record::note_folder(const std::string& sub_folder, const os::file_status& status,
                              const std::string& mark)
{
    folder_entry& entry = folders_[sub_folder];
    if (entry.device != status.device || entry.inode != status.inode ||
        entry.has_btime != status.has_btime || entry.btime != status.btime || entry.mark != mark)
        entry.files.clear(); // another folder now: nothing recorded of the old one is in it
    entry.device = status.device;
    entry.inode = status.inode;
    entry.has_btime = status.has_btime;
    entry.btime = status.has_btime ? status.btime : os::file_time{};
    entry.mark = mark;
    changed_ = true;
}

std::string sync_record::mark_of(const std::string& sub_folder) const
{
    const auto found = folders_.find(sub_folder);
    return found == folders_.end() ? std::string() : found->second.mark;
}

void sync_record::note_folder_numbers(const std::string& sub_folder, const os::file_status& status)
{
    const auto found = folders_.find(sub_folder);
    if (found == folders_.end() || found->second.mark.empty())
        return;
    folder_entry& entry = found->second;
    if (entry.device == status.device && entry.inode == status.inode)
        return;
    entry.device = status.device;
    entry.inode = status.inode;
    changed_ = true;
}

void sync_record::forget_folder(const std::string& sub_folder)
{
    if (folders_.erase(sub_folder) > 0)
        changed_ = true;
}

void sync_record::move_folder(const std::string& from, const std::string& to)
{
    auto found = folders_.find(from);
    if (found == folders_.end() || from == to)
        return;
    folder_entry entry = std::move(found->second);
    folders_.erase(found);
    folders_[to] = std::move(entry);
    changed_ = true;
}

void sync_record::note_folder_step(const std::string& sub_folder, folder_step step,
                                   const std::string& path)
{
    const auto found = folders_.find(sub_folder);
    if (found == folders_.end())
        return;
    found->second.intent = {step, step == folder_step::none ? std::string() : path};
    changed_ = true;
}

sync_record::folder_intent sync_record::folder_step_of(const std::string& sub_folder) const
{
    const auto found = folders_.find(sub_folder);
    return found == folders_.end() ? folder_intent{} : found->second.intent;
}

std::vector<std::string> sync_record::folders() const
{
    std::vector<std::string> all;
    all.reserve(folders_.size());
    for (const auto& [path, entry] : folders_)
        all.push_back(path);
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<std::string> sync_record::sources_in(const std::string& sub_folder) const
{
    std::vector<std::string> sources;
    const auto found = folders_.find(sub_folder);
    if (found == folders_.end())
        return sources;
    for (const auto& [source, entry] : found->second.files)
        sources.push_back(source);
    std::sort(sources.begin(), sources.end());
    return sources;
}

bool sync_record::knows_folder(const std::string& sub_folder) const
{
    return folders_.count(sub_folder) > 0;
}

std::vector<std::string> sync_record::folders_in(const std::string& folder) const
{
    std::vector<std::string> found;
    for (const auto& [path, entry] : folders_) {
        if (path_string(folder, file_name_part(path)) == path)
            found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool sync_record::same_numbers(const folder_entry& entry, const os::file_status& status)
{
    if (entry.inode != status.inode)
        return false;
    // A drive plugged in again may come back under another device number; its folder keeps
    // its inode and its birth time. Without a birth time, only the same device tells.
    if (entry.has_btime)
        return status.has_btime && entry.btime == status.btime;
    return entry.device == status.device;
}

folder_state sync_record::judge_standing(const std::string& sub_folder, const os::file_status& status,
                                         const std::string& at, int* error) const
{
    const auto found = folders_.find(sub_folder);
    if (found == folders_.end() || status.type != os::file_type::directory)
        return folder_state::in_the_way;
    if (found->second.mark.empty())
        return same_numbers(found->second, status) ? folder_state::own : folder_state::in_the_way;
    switch (look_at_folder_mark(at.empty() ? sub_folder : at, found->second.mark)) {
    case mark_look::holds:
        return folder_state::own;
    case mark_look::other:
        return folder_state::in_the_way;
    case mark_look::unreadable:
        break;
    }
    if (error)
        *error = errno;
    return folder_state::unreadable;
}

bool sync_record::is_own_folder(const std::string& sub_folder, const os::file_status& status,
                                const std::string& at) const
{
    return judge_standing(sub_folder, status, at) == folder_state::own;
}

bool sync_record::is_moved_own_folder(const std::string& sub_folder, const os::file_status& status,
                                      const std::string& at) const
{
    const auto found = folders_.find(sub_folder);
    return found != folders_.end() && status.type == os::file_type::directory &&
           same_numbers(found->second, status) && is_own_folder(sub_folder, status, at);
}

folder_state sync_record::judge_folder(const std::string& sub_folder, int* error) const
{
    os::file_status status;
    if (!os::lstat(sub_folder, status)) {
        if (errno == ENOENT)
            return folder_state::missing;
        if (error)
            *error = errno;
        return folder_state::unreadable;
    }
    return judge_standing(sub_folder, status, {}, error);
}

// ----- Files ----------------------------------------------------------------------------

sync_record::file_entry& sync_record::file_slot(folder_entry& folder, const std::string& source,
                                                const source_mark& mark)
{
    const bool first = folder.files.empty();
    const auto [at, made] = folder.files.try_emplace(source);
    if (first) {
        folder.source_prefix = source;
        folder.source_device = mark.device;
        folder.mtime_base = mark.mtime.sec;
        folder.ctime_base = mark.ctime.sec;
    } else if (made) {
        shrink_shared_start(folder.source_prefix, source);
    }
    return at->second;
}

const sync_record::file_entry* sync_record::file(const std::string& sub_folder,
                                                 const std::string& source) const
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return nullptr;
    const auto found = folder->second.files.find(source);
    return found == folder->second.files.end() ? nullptr : &found->second;
}

void sync_record::note_file(const std::string& sub_folder, const std::string& source,
                            const os::file_status& source_status, const os::file_status& copy_status,
                            std::optional<content_print> source_print, std::optional<content_print> base)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return; // a file counts as made only inside a folder the program made
    file_entry& entry = file_slot(folder->second, source, source_mark_of(source_status));
    entry.source = source_mark_of(source_status);
    entry.copy = copy_mark_of(copy_status);
    entry.source_print = source_print;
    entry.base = base;
    entry.source_trusted = false;
    entry.copy_trusted = false;
    entry.copy_unseen = false;
    entry.copy_gone = false;
    entry.has_pending = false;
    untrusted_.push_back({sub_folder, source, false});
    untrusted_.push_back({sub_folder, source, true});
    changed_ = true;
}

void sync_record::note_made(const std::string& sub_folder, const std::string& source,
                            const os::file_status& source_status, const content_print& print)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return;
    file_entry& entry = file_slot(folder->second, source, source_mark_of(source_status));
    entry = {};
    entry.source = source_mark_of(source_status);
    entry.source_print = print;
    entry.base = print;
    entry.copy_unseen = true;
    untrusted_.push_back({sub_folder, source, false});
    changed_ = true;
}

void sync_record::note_copy_seen(const std::string& sub_folder, const std::string& source,
                                 const os::file_status& copy_status)
{
    file_entry* entry = entry_of(sub_folder, source);
    if (!entry)
        return;
    entry->copy = copy_mark_of(copy_status);
    entry->copy_unseen = false;
    entry->copy_gone = false;
    entry->copy_trusted = false;
    untrusted_.push_back({sub_folder, source, true});
    changed_ = true;
}

void sync_record::note_copy_gone(const std::string& sub_folder, const std::string& source)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return;
    const auto found = folder->second.files.find(source);
    if (found == folder->second.files.end())
        return;
    if (!found->second.base) {
        // Nothing to judge a file of that name by later: a version without prints noted it.
        folder->second.files.erase(found);
    } else {
        found->second.copy_gone = true;
        found->second.copy_trusted = false;
    }
    changed_ = true;
}

void sync_record::trust_marks(const fs_clock& now_on)
{
    // One look at each file system's clock, after every mark of the list was taken.
    std::unordered_map<dev_t, std::optional<os::file_time>> clocks;
    const auto clock_of = [&](dev_t device, const std::string& path) -> std::optional<os::file_time> {
        const auto known = clocks.find(device);
        if (known != clocks.end() && known->second)
            return known->second;
        os::file_time now;
        std::optional<os::file_time> got;
        if (now_on(path, device, now))
            got = now;
        clocks[device] = got;
        return got;
    };
    // Where the file system keeps whole seconds or coarser (FAT, exFAT), a file written again
    // after its mark was taken, within the same second or two, keeps the mark: a clock past the
    // mark's time does not prove that nothing came after the mark in its own second. There the
    // mark is trusted only where the file still stands as marked and holds what the record knows
    // it holds, read after the look at the clock: whatever is written later carries a later time.
    const auto coarse = [](const os::file_time& now, const os::file_time& marked) {
        return now.nsec == 0 && marked.nsec == 0;
    };
    const auto holds = [](const std::string& path, const std::optional<content_print>& print) {
        content_print now;
        return print && print_of(path, now) && now == *print;
    };
    for (const untrusted_mark& m : untrusted_) {
        const auto folder = folders_.find(m.sub_folder);
        if (folder == folders_.end())
            continue;
        const auto found = folder->second.files.find(m.source);
        if (found == folder->second.files.end())
            continue;
        file_entry& e = found->second;
        if (m.copy) {
            if (e.copy_unseen || e.copy_gone || !e.copy.has_ctime || e.copy_trusted)
                continue;
            const std::string copy = path_string(m.sub_folder, file_name_part(m.source));
            const auto now = clock_of(e.copy.device, copy);
            os::file_status status;
            e.copy_trusted = now && e.copy.ctime < *now &&
                             (!coarse(*now, e.copy.ctime) ||
                              (os::lstat(copy, status) && copy_matches(e.copy, status) && holds(copy, e.base)));
            changed_ = changed_ || e.copy_trusted;
        } else {
            if (e.source_trusted)
                continue;
            const auto now = clock_of(e.source.device, m.source);
            os::file_status status;
            e.source_trusted = now && e.source.ctime < *now &&
                               (!coarse(*now, e.source.ctime) ||
                                (os::stat(m.source, status) && source_mark_of(status) == e.source &&
                                 holds(m.source, e.source_print)));
            changed_ = changed_ || e.source_trusted;
        }
    }
    untrusted_.clear();
}

void sync_record::note_pending(const std::string& sub_folder, const std::string& source,
                               const os::file_status& source_now, const os::file_status& content,
                               const os::file_status& copy, std::optional<content_print> print)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return;
    file_entry& entry = file_slot(folder->second, source, source_mark_of(source_now));
    if (entry.has_pending && source_now.device == entry.pending.device &&
        source_now.inode == entry.pending.inode && source_now.size == entry.pending.size &&
        source_now.mtime == entry.pending.mtime) {
        // The write-back an earlier run left in place: its content is the source's and the base.
        entry.copy = entry.pending.copy;
        if (entry.pending.print)
            entry.source_print = entry.base = entry.pending.print;
        entry.copy_unseen = false;
    }
    if (entry.source != source_mark_of(source_now))
        entry.source_trusted = false;
    entry.source = source_mark_of(source_now);
    entry.has_pending = true;
    // The P line keeps no change time of the copy: it is compared without one.
    copy_mark read_from = copy_mark_of(copy);
    read_from.has_ctime = false;
    read_from.ctime = {};
    entry.pending = {content.device, content.inode, content.size, content.mtime, read_from, print};
    changed_ = true;
}

void sync_record::drop_pending(const std::string& sub_folder, const std::string& source)
{
    file_entry* entry = entry_of(sub_folder, source);
    if (!entry || !entry->has_pending)
        return;
    entry->has_pending = false;
    changed_ = true;
}

bool sync_record::settle_pending(const std::string& sub_folder, const std::string& source,
                                 const os::file_status& status, const content_print& now)
{
    file_entry* found = entry_of(sub_folder, source);
    if (!found || !found->has_pending)
        return false;
    file_entry& e = *found;
    if (e.pending.print && *e.pending.print == now) {
        e.source = source_mark_of(status);
        e.source_print = e.base = now;
        e.copy = e.pending.copy;
        e.copy_unseen = false;
        e.copy_gone = false;
        e.source_trusted = e.copy_trusted = false;
        untrusted_.push_back({sub_folder, source, false});
    } else if (!(e.source_print && *e.source_print == now)) {
        return false;
    }
    e.has_pending = false;
    changed_ = true;
    return true;
}

const sync_record::backup_entry* sync_record::backup(const std::string& source) const
{
    // Once the newest moved along, until a new one is noted, there is none: the older ones
    // are never where the next backup goes.
    const auto found = backups_.find(source);
    if (found == backups_.end() || found->second.empty() ||
        backup_history_rank(source, found->second.front().path) != 0)
        return nullptr;
    return &found->second.front();
}

const std::vector<sync_record::backup_entry>& sync_record::backups(const std::string& source) const
{
    static const std::vector<backup_entry> none;
    const auto found = backups_.find(source);
    return found == backups_.end() ? none : found->second;
}

std::vector<sync_record::backup_entry>& sync_record::backup_slot(const std::string& source)
{
    const bool first = backups_.empty();
    const auto [at, made] = backups_.try_emplace(source);
    if (first)
        backup_prefix_ = source;
    else if (made)
        shrink_shared_start(backup_prefix_, source);
    return at->second;
}

void sync_record::note_backup(const std::string& source, const std::string& backup,
                              const os::file_status& backup_status, std::optional<content_print> print)
{
    std::vector<backup_entry>& list = backup_slot(source);
    std::erase_if(list, [&](const backup_entry& e) {
        return e.path == backup || backup_history_rank(source, e.path) == 0;
    });
    list.insert(list.begin(), {backup, backup_status.device, backup_status.inode, backup_status.ctime, print});
    changed_ = true;
}

void sync_record::move_backup(const std::string& source, const std::string& from,
                              const std::string& to, const os::file_status& status)
{
    std::vector<backup_entry>& list = backup_slot(source);
    std::erase_if(list, [&](const backup_entry& e) { return e.path == to; });
    const auto moved = std::find_if(list.begin(), list.end(),
                                    [&](const backup_entry& e) { return e.path == from; });
    std::optional<content_print> print;
    if (moved != list.end()) {
        print = moved->print;
        list.erase(moved);
    }
    list.push_back({to, status.device, status.inode, status.ctime, print});
    // The newest first, then the older ones in the order of age that their names tell.
    std::stable_sort(list.begin(), list.end(), [&](const backup_entry& a, const backup_entry& b) {
        return backup_history_rank(source, a.path) < backup_history_rank(source, b.path);
    });
    changed_ = true;
}

void sync_record::plan_backups(const std::string& source, std::vector<planned_backup> plan)
{
    if (plan.empty())
        return;
    planned_[source] = std::move(plan);
    changed_ = true;
}

void sync_record::drop_backup_plan(const std::string& source)
{
    if (planned_.erase(source) > 0)
        changed_ = true;
}

void sync_record::settle_backup_plans()
{
    for (auto& [source, plan] : planned_) {
        std::vector<backup_entry> settled;
        const auto known = backups_.find(source);
        for (const planned_backup& p : plan) {
            // A name that was free when planned, held by an empty file where a file system
            // without no-replace renames and hard links lets a rename hold it first: a kill
            // before the rename left it. It holds nothing, and it is neither the planned
            // backup nor one the record knows.
            os::file_status held;
            if (p.print && *p.print != print_of_nothing() && os::lstat(p.path, held) &&
                held.type == os::file_type::regular && held.size == 0 &&
                !(held.device == p.device && held.inode == p.inode) &&
                (known == backups_.end() ||
                 std::none_of(known->second.begin(), known->second.end(), [&](const backup_entry& e) {
                     return e.device == held.device && e.inode == held.inode;
                 })))
                os::unlink(p.path);
            // Where it stands as the same file, and, where its content is known, holding it: a
            // file the user wrote into in place since is the user's.
            os::file_status status;
            content_print now;
            if (os::lstat(p.path, status) && status.type == os::file_type::regular &&
                status.device == p.device && status.inode == p.inode &&
                (!p.print || (print_of(p.path, now) && now == *p.print)))
                settled.push_back({p.path, p.device, p.inode, status.ctime, p.print});
        }
        // What the record knew stays where no planned backup took its place or left its name.
        const auto found = backups_.find(source);
        if (found != backups_.end()) {
            for (backup_entry& e : found->second) {
                const bool taken = std::any_of(settled.begin(), settled.end(), [&](const backup_entry& s) {
                    return s.path == e.path || (s.device == e.device && s.inode == e.inode);
                });
                if (!taken)
                    settled.push_back(std::move(e));
            }
        }
        // source by an init-capture: clang before 16 cannot capture a structured binding.
        std::stable_sort(settled.begin(), settled.end(),
                         [&source = source](const backup_entry& a, const backup_entry& b) {
            return backup_history_rank(source, a.path) < backup_history_rank(source, b.path);
        });
        if (!settled.empty())
            backup_slot(source) = std::move(settled);
        else if (found != backups_.end())
            backups_.erase(found);
        changed_ = true;
    }
    planned_.clear();
}

void sync_record::forget_file(const std::string& sub_folder, const std::string& source)
{
    const auto folder = folders_.find(sub_folder);
    if (folder != folders_.end() && folder->second.files.erase(source) > 0)
        changed_ = true;
}

namespace {

// Reads the print of path into slot once; false (errno) when it cannot be read.
bool read_print(const std::string& path, std::optional<content_print>& slot)
{
    if (slot)
        return true;
    content_print print;
    if (!print_of(path, print))
        return false;
    slot = print;
    return true;
}

} // namespace

sync_record::verdict sync_record::judge(const std::string& sub_folder, const std::string& source,
                                        const std::string& copy_path) const
{
    verdict v;
    const bool has_source = os::stat(source, v.source);
    if (!has_source && errno != ENOENT && errno != ENOTDIR) {
        v.error = errno;
        return v;
    }
    const bool has_copy = os::lstat(copy_path, v.copy);
    if (!has_copy && errno != ENOENT && errno != ENOTDIR) {
        v.error = errno;
        return v;
    }
    const file_entry* entry = file(sub_folder, source);
    v.recorded = entry != nullptr;
    // With neither side left there is nothing to keep: the copy is missing, not the last of
    // the file.
    if (!has_source && has_copy) {
        v.state = copy_state::source_missing;
        return v;
    }
    if (!has_copy) {
        v.state = copy_state::copy_missing;
        return v;
    }
    if (v.copy.type != os::file_type::regular || v.source.type != os::file_type::regular) {
        // A folder or a link in the copy's place is not a copy the program made; a source
        // that is no regular file cannot take one back.
        v.state = copy_state::both_changed;
        return v;
    }
    // A source that is the copy itself (a link to it): nothing but the copy holds the content.
    if (v.source.device == v.copy.device && v.source.inode == v.copy.inode) {
        v.state = copy_state::source_missing;
        return v;
    }
    const auto unreadable = [&] {
        v.error = errno;
        v.state = copy_state::unreadable;
        return v;
    };
    // Whether both hold the same bytes, read where not known yet.
    const auto same_bytes = [&](bool& same) {
        if (v.source.size != v.copy.size) {
            same = false;
            return true;
        }
        if (!read_print(source, v.source_print) || !read_print(copy_path, v.copy_print))
            return false;
        same = *v.source_print == *v.copy_print;
        return true;
    };

    if (!entry) {
        // Not known to the record: made just before a crash, or by a version without the
        // record. Without a base to tell an edit from a stale copy, a copy that differs from
        // its source is the user's to choose.
        bool same = false;
        if (!same_bytes(same))
            return unreadable();
        v.state = same ? copy_state::in_sync : copy_state::both_changed;
        return v;
    }

    // The source: its mark proves it unchanged when trusted (or when the entry knows nothing
    // else); otherwise its content against the print.
    bool source_same = false;
    const bool source_mark_same = source_mark_of(v.source) == entry->source;
    if (source_mark_same && (entry->source_trusted || !entry->source_print)) {
        source_same = true;
        v.source_print = entry->source_print;
    } else if (entry->source_print) {
        if (!read_print(source, v.source_print))
            return unreadable();
        source_same = *v.source_print == *entry->source_print;
        if (source_same && !(source_mark_same && entry->source_trusted))
            v.recorded = false; // the same bytes under a new mark: noted anew
    }
    copy_mark made = entry->copy;
    std::optional<content_print> base = entry->base;
    bool copy_seen = !entry->copy_unseen && !entry->copy_gone;
    if (!source_same && entry->has_pending) {
        const pending_mark& p = entry->pending;
        if (p.print) {
            // A write-back put in place by a run that ended before it could note it: the source
            // holds its content.
            if (!read_print(source, v.source_print))
                return unreadable();
            if (*v.source_print == *p.print) {
                source_same = true;
                made = p.copy;
                base = p.print;
                copy_seen = true;
                v.recorded = false;
            }
        } else {
            // Noted by marks alone. A write-back gives the source a second name (the backup on its
            // way) before it replaces it, which moves its change time: a run killed or failed
            // there left it so.
            source_mark without_ctime = source_mark_of(v.source);
            without_ctime.ctime = entry->source.ctime;
            source_same = without_ctime == entry->source;
            v.recorded = !source_same;
            if (!source_same && v.source.device == p.device && v.source.inode == p.inode &&
                v.source.size == p.size && v.source.mtime == p.mtime) {
                source_same = true;
                made = p.copy;
                v.recorded = false;
            }
        }
    }

    // The copy: likewise against the base.
    bool copy_same = false;
    const bool copy_mark_same = copy_seen && copy_matches(made, v.copy);
    if (copy_mark_same && (entry->copy_trusted || !base)) {
        copy_same = true;
        v.copy_print = base;
    } else if (base) {
        if (!read_print(copy_path, v.copy_print))
            return unreadable();
        copy_same = *v.copy_print == *base;
        if (copy_same && !(copy_mark_same && entry->copy_trusted))
            v.recorded = false;
    }

    v.state = source_same ? (copy_same ? copy_state::in_sync : copy_state::copy_edited)
                          : (copy_same ? copy_state::source_changed : copy_state::both_changed);
    if (v.state == copy_state::both_changed) {
        // Changed on both sides into the same bytes: nothing to choose between.
        bool same = false;
        if (!same_bytes(same))
            return unreadable();
        if (same) {
            v.state = copy_state::in_sync;
            v.recorded = false;
        }
    }
    return v;
}

std::string backup_history_name(const std::string& source, int k)
{
    std::string name = source + ".bak";
    if (k > 1)
        name.append(".").append(std::to_string(k));
    return name;
}

int backup_history_rank(const std::string& source, const std::string& path)
{
    const std::string stem = source + ".bak.";
    if (path.size() <= stem.size() || path.compare(0, stem.size(), stem) != 0 ||
        path[stem.size()] == '0')
        return 0;
    int k = 0;
    const char* digits = path.data() + stem.size();
    const auto [end, error] = std::from_chars(digits, path.data() + path.size(), k);
    return error == std::errc() && end == path.data() + path.size() && k >= 2 ? k : 0;
}

bool same_content(const std::string& a, const std::string& b)
{
    os::file_status sa;
    os::file_status sb;
    if (!os::stat(a, sa) || !os::stat(b, sb) || sa.size != sb.size)
        return false;
    content_print pa;
    content_print pb;
    return print_of(a, pa) && print_of(b, pb) && pa == pb;
}

std::string state_file_path(const char* xdg_state_home, const char* home,
                            const std::string& settings_path)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.sync",
                  static_cast<unsigned long long>(fnv1a(settings_path)));
    if (is_absolute(xdg_state_home))
        return path_string(path_string(xdg_state_home, "nestwick"), name);
    if (is_absolute(home))
        return path_string(path_string(path_string(home, ".local/state"), "nestwick"), name);
    return settings_path + ".sync";
}

std::string state_file_path(const std::string& settings_path)
{
    return state_file_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), settings_path);
}

} // namespace nestwick
