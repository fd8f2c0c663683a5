#include "transfer/sync_record.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"

namespace nestwick {
namespace {

// The state file, one record a line, each line ended by '\n' (a last line without one is cut
// short and skipped). After the header, a line's first byte tells its kind and the rest are
// fields separated by tabs. Numbers are lower-case hex; a time is its seconds as a delta from
// a base (zigzag-coded so that a negative delta stays short), then '.' and the nanoseconds in
// hex when they are not 0. A field left empty means "the same as" what its line names.
//
//   D path  device  inode  birth-time ("" none)  source-prefix  source-device  mtime-base  ctime-base
//       a tray sub-folder; the lines up to the next D line are its files, every one of whose
//       sources starts with source-prefix. The bases are zigzag-coded seconds; they and the
//       prefix are kept in memory, so that a record read and written again writes the same.
//   F source-suffix  device ("" source-device)  inode  size  mtime  ctime
//     copy-device ("" the folder's)  copy-inode  copy-size ("" size)  copy-mtime ("" mtime)
//       a file of the folder above: its source path is source-prefix + source-suffix; mtime
//       and copy-mtime are deltas from mtime-base, ctime from ctime-base.
//   P device ("" the file's)  inode  size  mtime  copy-device ("" the folder's)  copy-inode
//     copy-size ("" size)  copy-mtime ("" mtime)
//       the pending write-back of the F line just above.
//   S source-prefix
//       the start of the sources of the B lines below.
//   B source-suffix  shared  backup-rest  device  inode  ctime (delta from 0)
//       a backup: its source is source-prefix + source-suffix, its path the first `shared`
//       bytes of the source's + backup-rest. The newest backup of its source.
//   H shared  backup-rest  device  inode  ctime (delta from 0)
//       an older backup of the source of the B line above, the lines in the order of age.
//       Optional: a record written before backups had a history has none, and a version that
//       does not know the kind skips it.
//   N source  shared  backup-rest  device  inode
//       a write-back under way: where the newest backup of source will stand. The lines of
//       a plan follow the B and H lines; a record saved after the write-back has none.
//   O shared  backup-rest  device  inode
//       where an older backup of the source of the N line above will stand.
//
// Paths may hold any byte but NUL: '%', tab, newline and carriage return are written %XX.
constexpr std::string_view header = "nestwick sync record 2";

constexpr char folder_kind = 'D';
constexpr char file_kind = 'F';
constexpr char pending_kind = 'P';
constexpr char backup_prefix_kind = 'S';
constexpr char backup_kind = 'B';
constexpr char older_backup_kind = 'H';
constexpr char planned_backup_kind = 'N';
constexpr char planned_older_kind = 'O';

constexpr std::size_t folder_fields = 8;
constexpr std::size_t file_fields = 10;
constexpr std::size_t pending_fields = 8;
constexpr std::size_t backup_fields = 6;
constexpr std::size_t older_backup_fields = 5;
constexpr std::size_t planned_backup_fields = 5;
constexpr std::size_t planned_older_fields = 4;

constexpr std::int64_t nsec_per_sec = 1'000'000'000;

constexpr std::array<bool, 256> escaped_bytes = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'%', '\t', '\n', '\r'})
        table[c] = true;
    return table;
}();

// Where the first byte that is written escaped stands in text, or its size. Every such byte
// is below '&', and most bytes of a path are not: eight at a time are passed over while none
// of them is.
std::size_t first_escaped(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    constexpr std::uint64_t limit = '%' + 1;
    static_assert('\t' < limit && '\n' < limit && '\r' < limit);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // Nonzero when a byte of word is below limit.
            if (((word - ones * limit) & ~word & highs) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t end = std::min(text.size(), i + 8);
        for (; i < end; ++i)
            if (escaped_bytes[static_cast<unsigned char>(text[i])])
                return i;
    }
    return text.size();
}

// Cuts prefix to the start it shares with added.
void shrink_shared_start(std::string& prefix, std::string_view added)
{
    if (added.substr(0, prefix.size()) == prefix)
        return;
    const auto shared = std::mismatch(prefix.begin(), prefix.end(), added.begin(), added.end()).first;
    prefix.resize(static_cast<std::size_t>(shared - prefix.begin()));
}

std::size_t shared_length(std::string_view a, std::string_view b)
{
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

std::uint64_t zigzag(std::uint64_t delta)
{
    return (delta << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(delta) >> 63);
}

std::uint64_t unzigzag(std::uint64_t coded) { return (coded >> 1) ^ (0 - (coded & 1)); }

// A time's seconds as a delta from base, wrapping in unsigned arithmetic so that any two
// 64-bit values give a delta that decodes back exactly.
std::uint64_t seconds_delta(std::int64_t sec, std::int64_t base)
{
    return zigzag(static_cast<std::uint64_t>(sec) - static_cast<std::uint64_t>(base));
}

std::int64_t seconds_from(std::uint64_t coded, std::int64_t base)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + unzigzag(coded));
}

// The text of the record, written into one buffer sized up front.
class record_writer {
public:
    explicit record_writer(std::size_t expected) { text_.resize(expected); }

    void put(char c) { *room(1) = c; ++size_; }
    void put(std::string_view s)
    {
        if (!s.empty())
            std::memcpy(room(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    void tab() { put('\t'); }

    void hex(std::uint64_t value)
    {
        char* at = room(16);
        size_ = static_cast<std::size_t>(std::to_chars(at, at + 16, value, 16).ptr - text_.data());
    }
    // Nothing when value equals same_as: the reader takes the one it names.
    void hex_or_same(std::uint64_t value, std::uint64_t same_as)
    {
        if (value != same_as)
            hex(value);
    }
    void time(const os::file_time& t, std::int64_t base)
    {
        hex(seconds_delta(t.sec, base));
        if (t.nsec != 0) {
            put('.');
            hex(static_cast<std::uint64_t>(t.nsec));
        }
    }
    void time_or_same(const os::file_time& t, const os::file_time& same_as, std::int64_t base)
    {
        if (t != same_as)
            time(t, base);
    }

    // Runs of plain bytes go in whole; the record's separators as %XX.
    void escaped(std::string_view text)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        for (;;) {
            const std::size_t stop = first_escaped(text);
            put(text.substr(0, stop));
            if (stop == text.size())
                return;
            const auto c = static_cast<unsigned char>(text[stop]);
            char* at = room(3);
            at[0] = '%';
            at[1] = digits[c >> 4];
            at[2] = digits[c & 0xF];
            size_ += 3;
            text.remove_prefix(stop + 1);
        }
    }

    std::string take() &&
    {
        text_.resize(size_);
        return std::move(text_);
    }

private:
    char* room(std::size_t n)
    {
        if (text_.size() - size_ < n)
            text_.resize(std::max(text_.size() * 2, size_ + n));
        return text_.data() + size_;
    }

    std::string text_;
    std::size_t size_ = 0;
};

bool unescape(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t percent = text.find('%', start);
        out.append(text.substr(start, percent == std::string_view::npos ? percent : percent - start));
        if (percent == std::string_view::npos)
            return true;
        if (text.size() - percent < 3)
            return false;
        unsigned value = 0;
        const char* digits = text.data() + percent + 1;
        const auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
        if (error != std::errc() || end != digits + 2)
            return false;
        out += static_cast<char>(value);
        start = percent + 3;
    }
}

// A hex number that fits Number: digits only, no sign, no empty field.
template <typename Number>
bool parse_hex(std::string_view text, Number& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

template <typename Number>
bool parse_hex_or_same(std::string_view text, Number& value, Number same_as)
{
    if (!text.empty())
        return parse_hex(text, value);
    value = same_as;
    return true;
}

bool parse_seconds(std::string_view text, std::int64_t base, std::int64_t& sec)
{
    std::uint64_t coded = 0;
    if (!parse_hex(text, coded))
        return false;
    sec = seconds_from(coded, base);
    return true;
}

bool parse_time(std::string_view text, std::int64_t base, os::file_time& time)
{
    const std::size_t dot = text.find('.');
    if (!parse_seconds(text.substr(0, dot), base, time.sec))
        return false;
    if (dot == std::string_view::npos) {
        time.nsec = 0;
        return true;
    }
    std::uint64_t nsec = 0;
    if (!parse_hex(text.substr(dot + 1), nsec) || nsec >= static_cast<std::uint64_t>(nsec_per_sec))
        return false;
    time.nsec = static_cast<std::int64_t>(nsec);
    return true;
}

bool parse_time_or_same(std::string_view text, std::int64_t base, os::file_time& time,
                        const os::file_time& same_as)
{
    if (!text.empty())
        return parse_time(text, base, time);
    time = same_as;
    return true;
}

// Splits text at its tabs into exactly `count` fields; false for any other number.
bool split_fields(std::string_view text, std::string_view* fields, std::size_t count)
{
    std::size_t n = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (;;) {
        const auto* tab = static_cast<const char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
        if (n == count)
            return false;
        fields[n++] = std::string_view(at, static_cast<std::size_t>((tab ? tab : end) - at));
        if (!tab)
            return n == count;
        at = tab + 1;
    }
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
    return {status.device, status.inode, status.size, status.mtime};
}

sync_record::sync_record(std::string path) : path_(std::move(path)) {}

bool sync_record::load()
{
    folders_.clear();
    backups_.clear();
    planned_.clear();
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
    settle_backup_plans();
    return true;
}

void sync_record::parse(const std::string& text)
{
    // The folder of the last D line, when that line was whole: F lines count only under it.
    struct folder_context {
        folder_entry* entry = nullptr;
        std::string prefix;
        dev_t source_device = 0;
        std::int64_t mtime_base = 0;
        std::int64_t ctime_base = 0;
    } folder;
    // The entry of the line just before, when it was a whole F line: a P line belongs to it.
    file_entry* last_file = nullptr;
    // The source prefix of B lines, unless its S line was damaged.
    bool backup_prefix_whole = true;
    std::string backup_prefix;
    // The source of the last B line and its backups, while the lines after it are its H lines.
    std::string backup_source;
    std::vector<backup_entry>* last_backups = nullptr;
    // The plan of the last N line, while the lines after it are its O lines.
    std::string plan_source;
    std::vector<planned_backup>* last_plan = nullptr;
    // Where a backup stands and which file it is, from `shared` on, its path completed from
    // its source's.
    auto parse_place = [](const std::string_view* fields, const std::string& source, planned_backup& p) {
        std::size_t shared = 0;
        if (!parse_hex(fields[0], shared) || !unescape(fields[1], p.path) ||
            !parse_hex(fields[2], p.device) || !parse_hex(fields[3], p.inode) || shared > source.size())
            return false;
        p.path.insert(0, source, 0, shared);
        return true;
    };
    // The same for a backup on record, with its change time.
    auto parse_backup = [&parse_place](const std::string_view* fields, const std::string& source,
                                       backup_entry& e) {
        planned_backup place;
        if (!parse_place(fields, source, place) || !parse_time(fields[4], 0, e.ctime))
            return false;
        e.path = std::move(place.path);
        e.device = place.device;
        e.inode = place.inode;
        return true;
    };

    std::string_view rest = text;
    const std::size_t header_end = rest.find('\n');
    if (header_end == std::string_view::npos || rest.substr(0, header_end) != header)
        return; // a file of another kind or version: nothing in it is trusted
    rest.remove_prefix(header_end + 1);

    std::array<std::string_view, file_fields> f;
    std::string path;
    std::string name;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        file_entry* const previous_file = last_file;
        last_file = nullptr;
        std::vector<backup_entry>* const previous_backups = last_backups;
        last_backups = nullptr;
        std::vector<planned_backup>* const previous_plan = last_plan;
        last_plan = nullptr;
        if (line.empty())
            continue;
        const std::string_view body = line.substr(1);
        switch (line[0]) {
        case folder_kind: {
            folder.entry = nullptr;
            folder_entry e;
            std::uint64_t mtime_base = 0;
            std::uint64_t ctime_base = 0;
            if (!split_fields(body, f.data(), folder_fields) || !unescape(f[0], path) ||
                !parse_hex(f[1], e.device) || !parse_hex(f[2], e.inode) ||
                (!f[3].empty() && !parse_time(f[3], 0, e.btime)) || !unescape(f[4], folder.prefix) ||
                !parse_hex(f[5], folder.source_device) || !parse_hex(f[6], mtime_base) ||
                !parse_hex(f[7], ctime_base))
                break;
            e.has_btime = !f[3].empty();
            folder.mtime_base = seconds_from(mtime_base, 0);
            folder.ctime_base = seconds_from(ctime_base, 0);
            folder_entry& stored = folders_[path];
            if (stored.device != e.device || stored.inode != e.inode ||
                stored.has_btime != e.has_btime || stored.btime != e.btime)
                stored.files.clear(); // named twice, as two folders: only the last one stands
            stored.device = e.device;
            stored.inode = e.inode;
            stored.has_btime = e.has_btime;
            stored.btime = e.btime;
            // Saved again, the folder's files are written against what they were read with.
            if (stored.files.empty()) {
                stored.source_prefix = folder.prefix;
                stored.source_device = folder.source_device;
                stored.mtime_base = folder.mtime_base;
                stored.ctime_base = folder.ctime_base;
            } else {
                shrink_shared_start(stored.source_prefix, folder.prefix);
            }
            folder.entry = &stored;
            break;
        }
        case file_kind: {
            file_entry e;
            if (!folder.entry || !split_fields(body, f.data(), file_fields) || !unescape(f[0], name) ||
                !parse_hex_or_same(f[1], e.source.device, folder.source_device) ||
                !parse_hex(f[2], e.source.inode) || !parse_hex(f[3], e.source.size) ||
                !parse_time(f[4], folder.mtime_base, e.source.mtime) ||
                !parse_time(f[5], folder.ctime_base, e.source.ctime) ||
                !parse_hex_or_same(f[6], e.copy.device, folder.entry->device) ||
                !parse_hex(f[7], e.copy.inode) ||
                !parse_hex_or_same(f[8], e.copy.size, e.source.size) ||
                !parse_time_or_same(f[9], folder.mtime_base, e.copy.mtime, e.source.mtime))
                break;
            path.assign(folder.prefix).append(name);
            last_file = &folder.entry->files.insert_or_assign(path, e).first->second;
            break;
        }
        case pending_kind: {
            pending_mark m;
            if (!previous_file || !split_fields(body, f.data(), pending_fields) ||
                !parse_hex_or_same(f[0], m.device, previous_file->source.device) ||
                !parse_hex(f[1], m.inode) || !parse_hex(f[2], m.size) ||
                !parse_time(f[3], folder.mtime_base, m.mtime) ||
                !parse_hex_or_same(f[4], m.copy.device, folder.entry->device) ||
                !parse_hex(f[5], m.copy.inode) || !parse_hex_or_same(f[6], m.copy.size, m.size) ||
                !parse_time_or_same(f[7], folder.mtime_base, m.copy.mtime, m.mtime))
                break;
            previous_file->has_pending = true;
            previous_file->pending = m;
            break;
        }
        case backup_prefix_kind:
            backup_prefix_whole = split_fields(body, f.data(), 1) && unescape(f[0], backup_prefix);
            break;
        case backup_kind: {
            backup_entry e;
            if (!backup_prefix_whole || !split_fields(body, f.data(), backup_fields) ||
                !unescape(f[0], name))
                break;
            backup_source.assign(backup_prefix).append(name);
            if (!parse_backup(f.data() + 1, backup_source, e))
                break;
            if (backups_.empty())
                backup_prefix_ = backup_prefix;
            else
                shrink_shared_start(backup_prefix_, backup_prefix);
            std::vector<backup_entry>& list = backups_[backup_source];
            list.assign(1, std::move(e));
            last_backups = &list;
            break;
        }
        case older_backup_kind: {
            backup_entry e;
            if (!previous_backups || !split_fields(body, f.data(), older_backup_fields) ||
                !parse_backup(f.data(), backup_source, e))
                break;
            previous_backups->push_back(std::move(e));
            last_backups = previous_backups;
            break;
        }
        case planned_backup_kind: {
            planned_backup p;
            if (!split_fields(body, f.data(), planned_backup_fields) || !unescape(f[0], plan_source) ||
                !parse_place(f.data() + 1, plan_source, p))
                break;
            std::vector<planned_backup>& plan = planned_[plan_source];
            plan.assign(1, std::move(p));
            last_plan = &plan;
            break;
        }
        case planned_older_kind: {
            planned_backup p;
            if (!previous_plan || !split_fields(body, f.data(), planned_older_fields) ||
                !parse_place(f.data(), plan_source, p))
                break;
            previous_plan->push_back(std::move(p));
            last_plan = previous_plan;
            break;
        }
        default:
            break; // a line of a kind this version does not know
        }
    }
}

std::string sync_record::serialize() const
{
    // What the text will take, near enough that the buffer seldom grows, without a look at
    // each entry: a file's line holds its path past the folder's prefix and about 40 bytes.
    // Past the first save, the size of the last one tells it better.
    constexpr std::size_t folder_room = 128;
    constexpr std::size_t file_room = 64;
    std::size_t expected = header.size() + 1 + backup_prefix_.size() + backups_.size() * file_room;
    for (const auto& [folder_path, folder] : folders_)
        expected += folder_path.size() + folder.source_prefix.size() + folder_room +
                    folder.files.size() * file_room;
    if (last_text_size_ != 0)
        expected = last_text_size_ + last_text_size_ / 16 + folder_room;

    record_writer out(expected);
    out.put(header);
    out.put('\n');
    for (const auto& [folder_path, folder] : folders_) {
        const std::string_view prefix = folder.files.empty() ? std::string_view() : folder.source_prefix;
        const std::size_t prefix_length = prefix.size();
        const dev_t source_device = folder.source_device;
        const std::int64_t mtime_base = folder.mtime_base;
        const std::int64_t ctime_base = folder.ctime_base;

        out.put(folder_kind);
        out.escaped(folder_path);
        out.tab();
        out.hex(folder.device);
        out.tab();
        out.hex(folder.inode);
        out.tab();
        if (folder.has_btime)
            out.time(folder.btime, 0);
        out.tab();
        out.escaped(prefix);
        out.tab();
        out.hex(source_device);
        out.tab();
        out.hex(seconds_delta(mtime_base, 0));
        out.tab();
        out.hex(seconds_delta(ctime_base, 0));
        out.put('\n');

        for (const auto& [source, e] : folder.files) {
            out.put(file_kind);
            out.escaped(std::string_view(source).substr(prefix_length));
            out.tab();
            out.hex_or_same(e.source.device, source_device);
            out.tab();
            out.hex(e.source.inode);
            out.tab();
            out.hex(e.source.size);
            out.tab();
            out.time(e.source.mtime, mtime_base);
            out.tab();
            out.time(e.source.ctime, ctime_base);
            out.tab();
            out.hex_or_same(e.copy.device, folder.device);
            out.tab();
            out.hex(e.copy.inode);
            out.tab();
            out.hex_or_same(e.copy.size, e.source.size);
            out.tab();
            out.time_or_same(e.copy.mtime, e.source.mtime, mtime_base);
            out.put('\n');
            if (!e.has_pending)
                continue;
            const pending_mark& p = e.pending;
            out.put(pending_kind);
            out.hex_or_same(p.device, e.source.device);
            out.tab();
            out.hex(p.inode);
            out.tab();
            out.hex(p.size);
            out.tab();
            out.time(p.mtime, mtime_base);
            out.tab();
            out.hex_or_same(p.copy.device, folder.device);
            out.tab();
            out.hex(p.copy.inode);
            out.tab();
            out.hex_or_same(p.copy.size, p.size);
            out.tab();
            out.time_or_same(p.copy.mtime, p.mtime, mtime_base);
            out.put('\n');
        }
    }
    const std::string_view backup_prefix = backups_.empty() ? std::string_view() : backup_prefix_;
    if (!backups_.empty()) {
        out.put(backup_prefix_kind);
        out.escaped(backup_prefix);
        out.put('\n');
    }
    // From `shared` on: where a backup stands and which file it is, after its source.
    auto place_fields_of = [&out](const std::string& source, const std::string& path, dev_t device,
                                  ino_t inode) {
        const std::size_t shared = shared_length(source, path);
        out.hex(shared);
        out.tab();
        out.escaped(std::string_view(path).substr(shared));
        out.tab();
        out.hex(device);
        out.tab();
        out.hex(inode);
    };
    auto backup_fields_of = [&](const std::string& source, const backup_entry& e) {
        place_fields_of(source, e.path, e.device, e.inode);
        out.tab();
        out.time(e.ctime, 0);
        out.put('\n');
    };
    for (const auto& [source, list] : backups_) {
        if (list.empty())
            continue;
        out.put(backup_kind);
        out.escaped(std::string_view(source).substr(backup_prefix.size()));
        out.tab();
        backup_fields_of(source, list.front());
        for (std::size_t i = 1; i < list.size(); ++i) {
            out.put(older_backup_kind);
            backup_fields_of(source, list[i]);
        }
    }
    for (const auto& [source, plan] : planned_) {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const planned_backup& p = plan[i];
            if (i == 0) {
                out.put(planned_backup_kind);
                out.escaped(source);
                out.tab();
            } else {
                out.put(planned_older_kind);
            }
            place_fields_of(source, p.path, p.device, p.inode);
            out.put('\n');
        }
    }
    std::string text = std::move(out).take();
    last_text_size_ = text.size();
    return text;
}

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

bool sync_record::is_own_folder(const std::string& sub_folder, const os::file_status& status) const
{
    const auto found = folders_.find(sub_folder);
    if (found == folders_.end() || status.type != os::file_type::directory ||
        found->second.inode != status.inode)
        return false;
    // A drive plugged in again may come back under another device number; its folder keeps
    // its inode and its birth time. Without a birth time, only the same device tells.
    if (found->second.has_btime)
        return status.has_btime && found->second.btime == status.btime;
    return found->second.device == status.device;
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
    return is_own_folder(sub_folder, status) ? folder_state::own : folder_state::in_the_way;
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
                            const os::file_status& source_status, const os::file_status& copy_status)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return; // a file counts as made only inside a folder the program made
    file_entry& entry = file_slot(folder->second, source, source_mark_of(source_status));
    entry.source = source_mark_of(source_status);
    entry.copy = copy_mark_of(copy_status);
    entry.has_pending = false;
    changed_ = true;
}

void sync_record::note_pending(const std::string& sub_folder, const std::string& source,
                               const os::file_status& source_now, const os::file_status& content,
                               const os::file_status& copy)
{
    const auto folder = folders_.find(sub_folder);
    if (folder == folders_.end())
        return;
    file_entry& entry = file_slot(folder->second, source, source_mark_of(source_now));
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
                              const os::file_status& backup_status)
{
    std::vector<backup_entry>& list = backup_slot(source);
    std::erase_if(list, [&](const backup_entry& e) {
        return e.path == backup || backup_history_rank(source, e.path) == 0;
    });
    list.insert(list.begin(), {backup, backup_status.device, backup_status.inode, backup_status.ctime});
    changed_ = true;
}

void sync_record::move_backup(const std::string& source, const std::string& from,
                              const std::string& to, const os::file_status& status)
{
    std::vector<backup_entry>& list = backup_slot(source);
    std::erase_if(list, [&](const backup_entry& e) { return e.path == to; });
    const auto moved = std::find_if(list.begin(), list.end(),
                                    [&](const backup_entry& e) { return e.path == from; });
    if (moved != list.end())
        list.erase(moved);
    list.push_back({to, status.device, status.inode, status.ctime});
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
        for (const planned_backup& p : plan) {
            os::file_status status;
            if (os::lstat(p.path, status) && status.type == os::file_type::regular &&
                status.device == p.device && status.inode == p.inode)
                settled.push_back({p.path, p.device, p.inode, status.ctime});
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
    if (entry) {
        bool source_same = source_mark_of(v.source) == entry->source;
        copy_mark made = entry->copy;
        if (!source_same && entry->has_pending) {
            // A write-back gives the source a second name (the backup on its way) before it
            // replaces it, which moves its change time: a run killed or failed there left it
            // so.
            source_mark without_ctime = source_mark_of(v.source);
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
        const bool copy_same = copy_mark_of(v.copy) == made;
        v.state = source_same ? (copy_same ? copy_state::in_sync : copy_state::copy_edited)
                              : (copy_same ? copy_state::source_changed : copy_state::both_changed);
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
    v.state = v.copy.mtime > v.source.mtime ? copy_state::copy_edited : copy_state::both_changed;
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
        if (ga < 0 || gb < 0 || ga != gb) {
            same = false;
            break;
        }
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
