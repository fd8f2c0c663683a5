#include "transfer/transfer_engine.h"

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

namespace {

// What a look at a name finds: nothing (ENOENT), a file (status filled), or no answer (failure).
enum class name_look { free, taken, unknown };

name_look look_at(const std::string& path, os::file_status& status, os::failure& failure)
{
    if (os::lstat(path, status))
        return name_look::taken;
    if (errno == ENOENT)
        return name_look::free;
    failure = {os::op::lstat, path, errno};
    return name_look::unknown;
}

} // namespace

std::string transfer_engine::backup_for(const std::string& source, const os::file_status& source_status,
                                        os::failure& failure) const
{
    const std::string plain = source + ".bak";
    if (file_name_part(plain).size() > NAME_MAX) {
        failure = {os::op::count_, plain, ENAMETOOLONG};
        return {};
    }
    // Another file's: a registered source, the plain backup name of one, or a name another
    // write-back of this pass already took.
    auto is_taken = [&](const std::string& path) {
        const auto reserved = reserved_backups_.find(path);
        return tray_.ContainsFilePath(path) ||
               (reserved != reserved_backups_.end() && reserved->second != source) ||
               (path != plain && tray_.ContainsFilePath(path.substr(0, path.size() - 4)));
    };
    const sync_record::backup_entry* own = record_.backup(source);
    if (own && !is_taken(own->path)) {
        os::file_status status;
        switch (look_at(own->path, status, failure)) {
        case name_look::taken:
            if (own->is(status))
                return own->path;
            break;
        case name_look::free:
            break;
        case name_look::unknown:
            return {}; // the program's own backup may stand there: never put elsewhere for want of a look
        }
    }
    if (!is_taken(plain)) {
        os::file_status status;
        os::failure ignored;
        const name_look look = look_at(plain, status, ignored);
        if (look == name_look::free)
            return plain;
        // A write-back killed between its two renames left the backup as a second name of
        // the source: replacing it loses nothing.
        if (look == name_look::taken && status.type == os::file_type::regular &&
            status.device == source_status.device && status.inode == source_status.inode)
            return plain;
    }
    for (int n = 1; n < 1000; ++n) {
        std::string numbered = source;
        numbered.append(".").append(std::to_string(n)).append(".bak");
        if (file_name_part(numbered).size() > NAME_MAX)
            break;
        os::file_status status;
        os::failure ignored;
        if (!is_taken(numbered) && look_at(numbered, status, ignored) == name_look::free)
            return numbered;
    }
    failure = {os::op::count_, plain, file_name_part(source + ".1.bak").size() > NAME_MAX ? ENAMETOOLONG : EEXIST};
    return {};
}

bool transfer_engine::rotation_for(const std::string& source, const os::file_status& source_status,
                                   const std::string& backup,
                                   std::vector<write_back_batch::backup_move>& moves,
                                   os::failure& failure) const
{
    moves.clear();
    if (backup_count_ <= 1)
        return true;
    const std::vector<sync_record::backup_entry>& known = record_.backups(source);
    // What stands at path: nothing, a backup of the program's (the record knows it there, and
    // the user has not marked it read-only to keep it), something else, or not known.
    enum class holds { nothing, own_backup, other, unknown };
    auto at = [&](const std::string& path, os::file_status& status) {
        switch (look_at(path, status, failure)) {
        case name_look::free:
            return holds::nothing;
        case name_look::unknown:
            return holds::unknown;
        case name_look::taken:
            break;
        }
        if (status.type != os::file_type::regular || lacks_write_bits(status.mode) ||
            tray_.ContainsFilePath(path))
            return holds::other;
        const bool own = std::any_of(known.begin(), known.end(), [&](const sync_record::backup_entry& e) {
            return e.path == path && e.is(status);
        });
        return own ? holds::own_backup : holds::other;
    };
    // slots[0] is the newest; the history runs on while each name holds a backup of the
    // program's. It stops at the first free name, which takes the one before, or at the first
    // name that holds anything else (the user's), which is never touched: then the oldest
    // backup of the program's before it goes.
    std::vector<std::pair<std::string, os::file_status>> slots(1);
    slots[0].first = backup;
    const holds first = at(backup, slots[0].second);
    if (first != holds::own_backup)
        return first != holds::unknown; // nothing of the program's to move along
    // A write-back stopped between its renames left the backup as a second name of the
    // source: it already is the backup this write-back makes, and the history stays put.
    if (slots[0].second.device == source_status.device && slots[0].second.inode == source_status.inode)
        return true;
    bool free_end = false;
    for (int k = 2; k <= backup_count_; ++k) {
        const std::string path = backup_history_name(source, k);
        os::file_status status;
        const holds there = at(path, status);
        if (there == holds::own_backup) {
            slots.emplace_back(path, status);
            continue;
        }
        if (there == holds::nothing && !tray_.ContainsFilePath(path)) {
            slots.emplace_back(path, os::file_status{});
            free_end = true;
        } else if (there == holds::unknown) {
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

} // namespace nestwick
