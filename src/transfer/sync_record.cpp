/*
 * Keeps a tab-separated text record of sub-folders, file copies and backups, and uses it to judge
 * how a source and its copy stand now. load() fills the maps through parse(), the note, forget and
 * move methods alter them and set changed_, and save() writes the whole record back when that flag
 * is set. judge() and judge_folder() compare the recorded marks with fresh file status and change
 * nothing. A folder has to be noted before its files, because a file noted for an unknown folder
 * is dropped.
 */
#include "transfer/sync_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"

namespace nestwick {
namespace {

// parse() ignores the whole text unless its first line equals this, so a change to the line layout
// calls for a different header.
constexpr std::string_view header = "nestwick sync record 1";

// Paths may hold any byte but NUL; the record's own separators are escaped.
void append_escaped(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // The percent sign is escaped too, or a path that really contains "%09" would come back as
        // a tab. A tab has high digit 0 and low digit 9 and so becomes "%09".
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            out += '%';
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
}

// Reverses append_escaped(). On false, out holds only the part decoded so far and must not be
// used.
bool unescape(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits have to be there: in "a%0" the size is 3 and i is 1, so i + 2 reaches
        // the end and the text is refused.
        if (i + 2 >= text.size())
            return false;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so "%4G" yields 4 but ends
        // one character early and is refused here.
        if (error != std::errc() || end != text.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

// The tab goes before the number, so no line ends in a tab, which fields_of() would count as one
// more, empty field.
template <typename Number>
void append_number(std::string& out, Number value)
{
    out += '\t';
    out += std::to_string(value);
}

// Succeeds only if the whole field is a number that fits the type: an empty field, "12x" and an
// overflowing value all fail.
template <typename Number>
bool parse_number(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Empty fields are kept, so there is one field more than there are tabs, and f[0] exists even for
// an empty line. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// The nanoseconds must lie between 0 and 999999999; the seconds are limited only by their type.
bool parse_time(std::string_view sec, std::string_view nsec, os::file_time& time)
{
    return parse_number(sec, time.sec) && parse_number(nsec, time.nsec) && time.nsec >= 0 &&
           time.nsec < 1'000'000'000;
}

// 64-bit FNV-1a: each byte is mixed in by XOR before the multiplication, which wraps on overflow.
// The cast keeps bytes above 127 from being sign-extended. The result names the state file, so a
// change here would leave existing records unfound.
std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Null and empty text give false as well, so an unset, empty or relative variable makes
// state_file_path() go on to its next choice.
bool is_absolute(const char* path) { return path && path[0] == '/'; }

} // namespace

// Includes the change time, which also moves when an edit is followed by setting the old
// modification time back.
sync_record::source_mark sync_record::source_mark_of(const os::file_status& status)
{
    return {status.device, status.inode, status.size, status.mtime, status.ctime};
}

// Leaves out the change time, so new permissions or another hard link do not make a copy look
// edited.
sync_record::copy_mark sync_record::copy_mark_of(const os::file_status& status)
{
    return {status.device, status.inode, status.size, status.mtime};
}

sync_record::sync_record(std::string path) : path_(std::move(path)) {}

// An empty path and a file that does not exist yet count as success. Other open or read errors
// give false with the cause in errno. Damaged content is no failure either, as parse() just skips
// what it cannot use.
bool sync_record::load()
{
    folders_.clear();
    changed_ = false;
    if (path_.empty())
        return true;
    const int fd = os::open_read(path_);
    if (fd < 0)
        return errno == ENOENT;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Closing may overwrite errno, so the read error is kept for the caller.
            const int error = errno;
            os::close(fd);
            errno = error;
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    os::close(fd);
    parse(text);
    return true;
}

// A line with a wrong field count or an unreadable field is skipped and reading goes on. Order
// matters: a folder line must come before its file lines, and a file line before its pending line,
// as serialize() writes them.
void sync_record::parse(const std::string& text)
{
    std::string_view rest = text;
    bool first = true;
    std::string folder_path;
    std::string source;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still parsed. Without the npos test, end + 1 would wrap
        // to 0 and the loop would start over for ever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (first) {
            first = false;
            if (line != header)
                return; // a file of another kind or version: nothing in it is trusted
            continue;
        }
        const std::vector<std::string_view> f = fields_of(line);
        if (f[0] == "folder" && f.size() == 6) {
            folder_entry entry;
            if (unescape(f[1], folder_path) && parse_number(f[2], entry.device) &&
                parse_number(f[3], entry.inode) && parse_time(f[4], f[5], entry.btime)) {
                // Only the identity is assigned, so a repeated folder line keeps the files already
                // read for that path.
                folder_entry& stored = folders_[folder_path];
                stored.device = entry.device;
                stored.inode = entry.inode;
                stored.btime = entry.btime;
                // The line has no flag for an absent birth time: serialize() writes it as two
                // zeros, which are turned back into "none" here.
                stored.has_btime = entry.btime != os::file_time{};
            }
        } else if (f[0] == "backup" && f.size() == 7) {
            backup_entry e;
            if (unescape(f[1], source) && unescape(f[2], e.path) && parse_number(f[3], e.device) &&
                parse_number(f[4], e.inode) && parse_time(f[5], f[6], e.ctime))
                backups_[source] = std::move(e);
        } else if (f[0] == "pending" && f.size() == 13) {
            pending_mark m;
            const bool ok = unescape(f[1], folder_path) && unescape(f[2], source) &&
                            parse_number(f[3], m.device) && parse_number(f[4], m.inode) &&
                            parse_number(f[5], m.size) && parse_time(f[6], f[7], m.mtime) &&
                            parse_number(f[8], m.copy.device) && parse_number(f[9], m.copy.inode) &&
                            parse_number(f[10], m.copy.size) && parse_time(f[11], f[12], m.copy.mtime);
            // Follows its file line.
            auto folder = folders_.find(folder_path);
            if (ok && folder != folders_.end()) {
                auto file = folder->second.files.find(source);
                if (file != folder->second.files.end()) {
                    file->second.has_pending = true;
                    file->second.pending = m;
                }
            }
        } else if (f[0] == "file" && f.size() == 15) {
            // The 15 fields are the tag, two paths, seven numbers for the source and five for the
            // copy, which has no change time.
            file_entry e;
            const bool ok = unescape(f[1], folder_path) && unescape(f[2], source) &&
                            parse_number(f[3], e.source.device) && parse_number(f[4], e.source.inode) &&
                            parse_number(f[5], e.source.size) && parse_time(f[6], f[7], e.source.mtime) &&
                            parse_time(f[8], f[9], e.source.ctime) && parse_number(f[10], e.copy.device) &&
                            parse_number(f[11], e.copy.inode) && parse_number(f[12], e.copy.size) &&
                            parse_time(f[13], f[14], e.copy.mtime);
            // A file line only counts inside a folder the record knows.
            auto folder = folders_.find(folder_path);
            if (ok && folder != folders_.end())
                folder->second.files[source] = std::move(e);
        }
    }
}

// All folder lines go first and each pending line directly follows its file line, because parse()
// drops lines whose owner it has not met. The number and order of fields must match parse()
// exactly.
std::string sync_record::serialize() const
{
    std::string text(header);
    text += '\n';
    for (const auto& [folder_path, folder] : folders_) {
        text += "folder\t";
        append_escaped(text, folder_path);
        append_number(text, folder.device);
        append_number(text, folder.inode);
        append_number(text, folder.has_btime ? folder.btime.sec : 0);
        append_number(text, folder.has_btime ? folder.btime.nsec : 0);
        text += '\n';
    }
    for (const auto& [folder_path, folder] : folders_) {
        for (const auto& [source, e] : folder.files) {
            text += "file\t";
            append_escaped(text, folder_path);
            text += '\t';
            append_escaped(text, source);
            append_number(text, e.source.device);
            append_number(text, e.source.inode);
            append_number(text, e.source.size);
            append_number(text, e.source.mtime.sec);
            append_number(text, e.source.mtime.nsec);
            append_number(text, e.source.ctime.sec);
            append_number(text, e.source.ctime.nsec);
            append_number(text, e.copy.device);
            append_number(text, e.copy.inode);
            append_number(text, e.copy.size);
            append_number(text, e.copy.mtime.sec);
            append_number(text, e.copy.mtime.nsec);
            text += '\n';
            if (!e.has_pending)
                continue;
            text += "pending\t";
            append_escaped(text, folder_path);
            text += '\t';
            append_escaped(text, source);
            append_number(text, e.pending.device);
            append_number(text, e.pending.inode);
            append_number(text, e.pending.size);
            append_number(text, e.pending.mtime.sec);
            append_number(text, e.pending.mtime.nsec);
            append_number(text, e.pending.copy.device);
            append_number(text, e.pending.copy.inode);
            append_number(text, e.pending.copy.size);
            append_number(text, e.pending.copy.mtime.sec);
            append_number(text, e.pending.copy.mtime.nsec);
            text += '\n';
        }
    }
    for (const auto& [source, e] : backups_) {
        text += "backup\t";
        append_escaped(text, source);
        text += '\t';
        append_escaped(text, e.path);
        append_number(text, e.device);
        append_number(text, e.inode);
        append_number(text, e.ctime.sec);
        append_number(text, e.ctime.nsec);
        text += '\n';
    }
    return text;
}

// After a failed write changed_ stays set, so the next call tries again; errno and failure_ tell
// the cause.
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

void sync_record::note_folder(const std::string& sub_folder, const os::file_status& status)
{
    // A new path gets an empty entry. For a known one, the files stay only if device, inode and
    // birth time all agree, since a file system can give a deleted folder's inode to a new one.
    folder_entry& entry = folders_[sub_folder];
    if (entry.device != status.device || entry.inode != status.inode ||
        entry.has_btime != status.has_btime || entry.btime != status.btime)
        entry.files.clear(); // another folder now: nothing recorded of the old one is in it
    entry.device = status.device;
    entry.inode = status.inode;
    entry.has_btime = status.has_btime;
    entry.btime = status.has_btime ? status.btime : os::file_time{};
    changed_ = true;
}

void sync_record::forget_folder(const std::string& sub_folder)
{
    // If nothing was erased the flag is left alone, which spares save() a needless write.
    if (folders_.erase(sub_folder) > 0)
        changed_ = true;
}

// Changes the record only, not the disk. The file entries go along with the folder, and an entry
// already held under the new path is replaced.
void sync_record::move_folder(const std::string& from, const std::string& to)
{
    auto found = folders_.find(from);
    if (found == folders_.end() || from == to)
        return;
    // Taken out before the erase, which destroys the element it lives in.
    folder_entry entry = std::move(found->second);
    folders_.erase(found);
    folders_[to] = std::move(entry);
    changed_ = true;
}

bool sync_record::knows_folder(const std::string& sub_folder) const
{
    return folders_.count(sub_folder) > 0;
}

// The same path is not enough: it must be a directory with the recorded device and inode. The
// birth time is compared only if one was recorded, and then a status without one does not match.
bool sync_record::is_own_folder(const std::string& sub_folder, const os::file_status& status) const
{
    const auto found = folders_.find(sub_folder);
    return found != folders_.end() && status.type == os::file_type::directory &&
           found->second.device == status.device && found->second.inode == status.inode &&
           (!found->second.has_btime || (status.has_btime && found->second.btime == status.btime));
}

folder_state sync_record::judge_folder(const std::string& sub_folder, int* error) const
{
    os::file_status status;
    // A link in the folder's place is looked at itself, not followed, and so ends as in_the_way
    // even if it leads to a directory.
    if (!os::lstat(sub_folder, status)) {
        if (errno == ENOENT)
            return folder_state::missing;
        // Set only for the unreadable result; the other results leave the caller's value as it
        // was.
        if (error)
            *error = errno;
        return folder_state::unreadable;
    }
    return is_own_folder(sub_folder, status) ? folder_state::own : folder_state::in_the_way;
}

// ----- Files ----------------------------------------------------------------------------

const sync_record::file_entry* sync_record::file(const std::string& sub_folder,
                                                 const std::string& source) const
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return nullptr;
    const auto found = folder->second.files.find(source);
    // The pointer leads into the record itself and dangles once the entry is erased.
    return found == folder->second.files.end() ? nullptr : &found->second;
}

// Takes the two files as a matching pair from now on: judge() measures later changes against these
// marks. Any pending write-back is settled by this.
void sync_record::note_file(const std::string& sub_folder, const std::string& source,
                            const os::file_status& source_status, const os::file_status& copy_status)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return; // a file counts as made only inside a folder the program made
    file_entry& entry = folder->second.files[source];
    entry.source = source_mark_of(source_status);
    entry.copy = copy_mark_of(copy_status);
    entry.has_pending = false;
    changed_ = true;
}

// Notes a write-back that may not be finished: content describes the file meant to replace the
// source, and copy the copy it was taken from. If the run ends before note_file(), judge() can
// still recognise the new source by these marks.
void sync_record::note_pending(const std::string& sub_folder, const std::string& source,
                               const os::file_status& source_now, const os::file_status& content,
                               const os::file_status& copy)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return;
    file_entry& entry = folder->second.files[source];
    // The source already matches the earlier pending mark, so that write-back did go in and its
    // copy becomes the one to compare with. Otherwise the old copy mark stays, and the copy still
    // counts as edited should the new write-back never be put in place.
    if (entry.has_pending && source_now.device == entry.pending.device &&
        source_now.inode == entry.pending.inode && source_now.size == entry.pending.size &&
        source_now.mtime == entry.pending.mtime)
        entry.copy = entry.pending.copy;
    entry.source = source_mark_of(source_now);
    entry.has_pending = true;
    entry.pending = {content.device, content.inode, content.size, content.mtime,
                     copy_mark_of(copy)};
    changed_ = true;
}

const sync_record::backup_entry* sync_record::backup(const std::string& source) const
{
    const auto found = backups_.find(source);
    return found == backups_.end() ? nullptr : &found->second;
}

// One backup is held per source; a later one replaces the entry.
void sync_record::note_backup(const std::string& source, const std::string& backup,
                              const os::file_status& backup_status)
{
    backups_[source] = {backup, backup_status.device, backup_status.inode, backup_status.ctime};
    changed_ = true;
}

void sync_record::forget_file(const std::string& sub_folder, const std::string& source)
{
    const auto folder = folders_.find(sub_folder);
    if (folder != folders_.end() && folder->second.files.erase(source) > 0)
        changed_ = true;
}

// Sets error instead of a state when a file cannot be examined for a reason other than absence.
// recorded ends up false if there is no entry, or if the result rests on a pending mark, a
// disregarded change time or equal content.
sync_record::verdict sync_record::judge(const std::string& sub_folder, const std::string& source,
                                        const std::string& copy_path) const
{
    verdict v;
    const bool has_source = os::stat(source, v.source);
    // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist and
    // counts as missing, like ENOENT.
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
    // Tested before the copy, so source_missing is also the answer when both are gone; v.copy is
    // meaningful only if the copy was found.
    if (!has_source) {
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
    if (entry) {
        bool source_same = source_mark_of(v.source) == entry->source;
        // The copy mark to compare with; it changes to the pending one if the source proves to be
        // a finished write-back.
        copy_mark made = entry->copy;
        if (!source_same && entry->has_pending) {
            // A write-back gives the source a second name (the backup on its way) before it
            // replaces it, which moves its change time: a run killed or failed there left it
            // so.
            source_mark without_ctime = source_mark_of(v.source);
            // With the recorded change time put in, only device, inode, size and modification time
            // decide.
            without_ctime.ctime = entry->source.ctime;
            source_same = without_ctime == entry->source;
            v.recorded = !source_same;
        }
        if (!source_same && entry->has_pending && v.source.device == entry->pending.device &&
            v.source.inode == entry->pending.inode && v.source.size == entry->pending.size &&
            v.source.mtime == entry->pending.mtime) {
            // A write-back put in place by a run that ended before it could note it.
            source_same = true;
            made = entry->pending.copy;
            v.recorded = false;
        }
        // For example, if the copy grew from 100 to 120 bytes and the source still matches, the
        // state is copy_edited. If the source's marks differ too, it is both_changed and the
        // contents are looked at next.
        const bool copy_same = copy_mark_of(v.copy) == made;
        v.state = source_same ? (copy_same ? copy_state::in_sync : copy_state::copy_edited)
                              : (copy_same ? copy_state::source_changed : copy_state::both_changed);
        // Marks can differ on both sides while the bytes agree, for instance when both files were
        // rewritten with the same text. Comparing sizes first avoids reading files that cannot be
        // equal.
        if (v.state == copy_state::both_changed && v.source.size == v.copy.size &&
            same_content(source, copy_path)) {
            v.state = copy_state::in_sync;
            v.recorded = false;
        }
        return v;
    }
    // Not known to the record: made just before a crash, or by a version without the record.
    if (v.source.size == v.copy.size && same_content(source, copy_path)) {
        v.state = copy_state::in_sync;
        return v;
    }
    // Only the times are left to go by. A copy from second 200 beside a source from second 150
    // counts as edited; with equal times or an older copy nothing shows which side is right, so it
    // is treated as a conflict.
    v.state = v.copy.mtime > v.source.mtime ? copy_state::copy_edited : copy_state::both_changed;
    return v;
}

// Reads both files in blocks of 64 KiB at the same offset. A file that cannot be opened or read
// gives false, so true means that all bytes were compared.
bool same_content(const std::string& a, const std::string& b)
{
    const int fa = os::open_read(a);
    if (fa < 0)
        return false;
    const int fb = os::open_read(b);
    if (fb < 0) {
        os::close(fa);
        return false;
    }
    std::vector<char> ba(1 << 16);
    std::vector<char> bb(1 << 16);
    bool same = true;
    off_t offset = 0;
    for (;;) {
        const ssize_t ga = ::pread(fa, ba.data(), ba.size(), offset);
        const ssize_t gb = ::pread(fb, bb.data(), bb.size(), offset);
        // Unequal counts end the comparison, so files of different length need no check of their
        // own.
        if (ga < 0 || gb < 0 || ga != gb) {
            same = false;
            break;
        }
        // The counts are equal here, so a zero means both files ended together; two empty files
        // are the same.
        if (ga == 0)
            break;
        if (std::char_traits<char>::compare(ba.data(), bb.data(), static_cast<std::size_t>(ga)) != 0) {
            same = false;
            break;
        }
        offset += ga;
    }
    os::close(fa);
    os::close(fb);
    return same;
}

// Gives each settings path a record of its own, named by the path's hash. An absolute state
// directory is preferred, then the one under the home directory.
std::string state_file_path(const char* xdg_state_home, const char* home,
                            const std::string& settings_path)
{
    // 16 hex digits, the 5 characters of ".sync" and the closing NUL take 22 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.sync",
                  static_cast<unsigned long long>(fnv1a(settings_path)));
    if (is_absolute(xdg_state_home))
        return path_string(path_string(xdg_state_home, "nestwick"), name);
    if (is_absolute(home))
        return path_string(path_string(path_string(home, ".local/state"), "nestwick"), name);
    // With neither directory usable, the record lies beside the settings: "/a/b.ini" gives
    // "/a/b.ini.sync".
    return settings_path + ".sync";
}

std::string state_file_path(const std::string& settings_path)
{
    return state_file_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), settings_path);
}

} // namespace nestwick
