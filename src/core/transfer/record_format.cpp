#include "transfer/record_format.h"

#include "transfer/folder_mark.h"
#include "transfer/sync_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace nestwick {
namespace {

// The state file, one record a line, each line ended by '\n' (a last line without one is cut
// short and skipped). After the header, a line's first byte tells its kind and the rest are
// fields separated by tabs. Numbers are lower-case hex; a time is its seconds as a delta from
// a base (zigzag-coded so that a negative delta stays short), then '.' and the nanoseconds in
// hex when they are not 0. A field left empty means "the same as" what its line names. A print
// is 32 hex digits, or empty where it is not known.
//
// Each kind of line, what it holds and how many fields: the kinds a version did not know when
// it was written are skipped by it, so what a later version adds comes in lines of new kinds.
struct line_kind {
    char kind;
    std::size_t fields; // 0: one for each entry of the group above
    const char* holds;
};
constexpr line_kind line_kinds[] = {
    {'D', 8, "a tray sub-folder: path, device, inode, birth time (empty: none), the start every "
             "source of its files shares, their usual device, and the bases of their mtimes and "
             "ctimes (zigzag-coded seconds); the lines up to the next D line are its files"},
    {'M', 1, "the id the mark file of the sub-folder above holds (see folder_mark.h): the folder "
             "is known by it, not by its device and inode"},
    {'W', 2, "what the program is about to do to the sub-folder above: U (filled under the hidden "
             "name path), A (put aside at path by a clear) or R (renamed to path)"},
    {'F', 10, "a file of the sub-folder above: source past the shared start, device (empty: the "
              "usual one), inode, size, mtime and ctime (deltas from the bases), and of its copy "
              "as made: device (empty: the folder's), inode, size (empty: the source's) and mtime "
              "(empty: the source's)"},
    {'P', 8, "the write-back under way of the file above: the new content's device, inode, size "
             "and mtime, and the copy it was read from: device, inode, size and mtime"},
    {'K', 5, "what the file above holds: its copy's ctime (empty: not kept), the source's print, "
             "the base's (the copy as made; '=': the source's), flags (1 source mark trusted, 2 copy "
             "mark trusted, 4 copy not seen since it was made, 8 copy removed while its sub-folder "
             "stays) and the print of the write-back under way"},
    {'S', 1, "the start every source of the B lines below shares"},
    {'B', 6, "the newest backup of a source: source past the shared start, how many bytes of "
             "its path are the source's, the rest of its path, device, inode, ctime"},
    {'H', 5, "an older backup of the source of the B line above, in the order of age"},
    {'Y', 0, "the prints of the backups of the B and H lines above, one field each"},
    {'N', 5, "a write-back under way: where the newest backup of source will stand (source, "
             "shared bytes, the rest of the path, device, inode)"},
    {'O', 4, "where an older backup of the source of the N line above will stand"},
    {'Z', 0, "the prints of the planned backups of the N and O lines above, one field each"},
};

constexpr std::size_t fields_of(char kind)
{
    for (const line_kind& k : line_kinds)
        if (k.kind == kind)
            return k.fields;
    return 0;
}

// Paths may hold any byte but NUL: '%', tab, newline and carriage return are written %XX.
constexpr std::string_view header = "nestwick sync record 2";

constexpr unsigned source_trusted_flag = 1;
constexpr unsigned copy_trusted_flag = 2;
constexpr unsigned copy_unseen_flag = 4;
constexpr unsigned copy_gone_flag = 8;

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

// Splits text at every tab.
std::vector<std::string_view> split_all(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = text.find('\t');
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        text.remove_prefix(tab + 1);
    }
}

// A print field: empty for none; false for anything but 32 hex digits.
bool parse_print(std::string_view text, std::optional<content_print>& print)
{
    print.reset();
    if (text.empty())
        return true;
    print = content_print::from_hex(text);
    return print.has_value();
}

void put_print(record_writer& out, const std::optional<content_print>& print)
{
    if (print)
        out.put(print->hex());
}

} // namespace

// Reads the lines one by one, each by the function of its kind, keeping what a line says of
// the lines after it (the sub-folder of the files below, the file of the P and K lines, the
// source of the older backups) while it is whole.
class record_format::parser {
public:
    explicit parser(sync_record& record) : r_(record) {}

    void line(char kind, std::string_view body)
    {
        // What a line of another kind leaves behind: a P or K line belongs to the F line just
        // above it (a K after the F's P line too), an H or Y line to the B group above, an O or
        // Z line to the N group above.
        file_entry* const file = file_;
        file_ = nullptr;
        std::vector<backup_entry>* const backups = backups_;
        if (kind != 'H' && kind != 'Y')
            backups_ = nullptr;
        std::vector<planned_backup>* const plan = plan_;
        if (kind != 'O' && kind != 'Z')
            plan_ = nullptr;
        switch (kind) {
        case 'D': folder_line(body); break;
        case 'M': if (folder_.entry) mark_line(body); break;
        case 'W': if (folder_.entry) intent_line(body); break;
        case 'F': file_line(body); break;
        case 'P': if (file && after_file_ == 'F') pending_line(body, *file); break;
        case 'K': if (file) content_line(body, *file); break;
        case 'S': backup_prefix_line(body); break;
        case 'B': backup_line(body); break;
        case 'H': if (backups) older_backup_line(body, *backups); break;
        case 'Y': if (backups) backup_prints_line(body, *backups); backups_ = nullptr; break;
        case 'N': planned_line(body); break;
        case 'O': if (plan) planned_older_line(body, *plan); break;
        case 'Z': if (plan) planned_prints_line(body, *plan); plan_ = nullptr; break;
        default: break; // a line of a kind this version does not know
        }
        if (kind == 'P' && file)
            file_ = file;
        after_file_ = kind;
    }

private:
    using file_entry = sync_record::file_entry;
    using backup_entry = sync_record::backup_entry;
    using planned_backup = sync_record::planned_backup;
    using folder_entry = sync_record::folder_entry;

    bool split(std::string_view body, char kind)
    {
        return split_fields(body, f_.data(), fields_of(kind));
    }

    void folder_line(std::string_view body)
    {
        folder_.entry = nullptr;
        folder_entry e;
        std::uint64_t mtime_base = 0;
        std::uint64_t ctime_base = 0;
        if (!split(body, 'D') || !unescape(f_[0], path_) || !parse_hex(f_[1], e.device) ||
            !parse_hex(f_[2], e.inode) || (!f_[3].empty() && !parse_time(f_[3], 0, e.btime)) ||
            !unescape(f_[4], folder_.prefix) || !parse_hex(f_[5], folder_.source_device) ||
            !parse_hex(f_[6], mtime_base) || !parse_hex(f_[7], ctime_base))
            return;
        e.has_btime = !f_[3].empty();
        folder_.mtime_base = seconds_from(mtime_base, 0);
        folder_.ctime_base = seconds_from(ctime_base, 0);
        folder_entry& stored = r_.folders_[path_];
        if (stored.device != e.device || stored.inode != e.inode ||
            stored.has_btime != e.has_btime || stored.btime != e.btime)
            stored.files.clear(); // named twice, as two folders: only the last one stands
        stored.device = e.device;
        stored.inode = e.inode;
        stored.has_btime = e.has_btime;
        stored.btime = e.btime;
        stored.mark.clear(); // its M line follows
        // Saved again, the folder's files are written against what they were read with.
        if (stored.files.empty()) {
            stored.source_prefix = folder_.prefix;
            stored.source_device = folder_.source_device;
            stored.mtime_base = folder_.mtime_base;
            stored.ctime_base = folder_.ctime_base;
        } else {
            shrink_shared_start(stored.source_prefix, folder_.prefix);
        }
        folder_.entry = &stored;
    }

    void mark_line(std::string_view body)
    {
        // A damaged id leaves the folder known by its numbers alone, as a record without marks
        // knows it: after a new mount they are not its own, and it is left alone as the user's.
        if (split(body, 'M') && is_folder_mark(f_[0]))
            folder_.entry->mark.assign(f_[0]);
    }

    void intent_line(std::string_view body)
    {
        sync_record::folder_intent intent;
        if (!split(body, 'W') || f_[0].size() != 1 || !unescape(f_[1], intent.path))
            return;
        switch (f_[0][0]) {
        case 'U': intent.step = sync_record::folder_step::unpublished; break;
        case 'A': intent.step = sync_record::folder_step::aside; break;
        case 'R': intent.step = sync_record::folder_step::renaming; break;
        default: return;
        }
        folder_.entry->intent = std::move(intent);
    }

    void file_line(std::string_view body)
    {
        file_entry e;
        if (!folder_.entry || !split(body, 'F') || !unescape(f_[0], name_) ||
            !parse_hex_or_same(f_[1], e.source.device, folder_.source_device) ||
            !parse_hex(f_[2], e.source.inode) || !parse_hex(f_[3], e.source.size) ||
            !parse_time(f_[4], folder_.mtime_base, e.source.mtime) ||
            !parse_time(f_[5], folder_.ctime_base, e.source.ctime) ||
            !parse_hex_or_same(f_[6], e.copy.device, folder_.entry->device) ||
            !parse_hex(f_[7], e.copy.inode) || !parse_hex_or_same(f_[8], e.copy.size, e.source.size) ||
            !parse_time_or_same(f_[9], folder_.mtime_base, e.copy.mtime, e.source.mtime))
            return;
        path_.assign(folder_.prefix).append(name_);
        file_ = &folder_.entry->files.insert_or_assign(path_, e).first->second;
    }

    void pending_line(std::string_view body, file_entry& file)
    {
        sync_record::pending_mark m;
        if (!split(body, 'P') || !parse_hex_or_same(f_[0], m.device, file.source.device) ||
            !parse_hex(f_[1], m.inode) || !parse_hex(f_[2], m.size) ||
            !parse_time(f_[3], folder_.mtime_base, m.mtime) ||
            !parse_hex_or_same(f_[4], m.copy.device, folder_.entry->device) ||
            !parse_hex(f_[5], m.copy.inode) || !parse_hex_or_same(f_[6], m.copy.size, m.size) ||
            !parse_time_or_same(f_[7], folder_.mtime_base, m.copy.mtime, m.mtime))
            return;
        file.has_pending = true;
        file.pending = m;
    }

    // A damaged K line leaves the file known by its marks alone, as a version without prints
    // noted it: never trusted, and judged by content nowhere.
    void content_line(std::string_view body, file_entry& file)
    {
        os::file_time ctime;
        std::optional<content_print> source_print;
        std::optional<content_print> base;
        std::optional<content_print> pending_print;
        unsigned flags = 0;
        if (!split(body, 'K') || (!f_[0].empty() && !parse_time(f_[0], folder_.ctime_base, ctime)) ||
            !parse_print(f_[1], source_print) ||
            !(f_[2] == "=" ? (base = source_print, source_print.has_value()) : parse_print(f_[2], base)) ||
            !parse_hex(f_[3], flags) || !parse_print(f_[4], pending_print))
            return;
        file.copy.has_ctime = !f_[0].empty();
        file.copy.ctime = ctime;
        file.source_print = source_print;
        file.base = base;
        file.source_trusted = (flags & source_trusted_flag) != 0;
        file.copy_trusted = (flags & copy_trusted_flag) != 0;
        file.copy_unseen = (flags & copy_unseen_flag) != 0;
        file.copy_gone = (flags & copy_gone_flag) != 0;
        if (file.has_pending)
            file.pending.print = pending_print;
    }

    void backup_prefix_line(std::string_view body)
    {
        backup_prefix_whole_ = split(body, 'S') && unescape(f_[0], backup_prefix_);
    }

    // Where a backup stands and which file it is, from `shared` on, its path completed from
    // its source's.
    bool place(const std::string_view* fields, const std::string& source, planned_backup& p)
    {
        std::size_t shared = 0;
        if (!parse_hex(fields[0], shared) || !unescape(fields[1], p.path) ||
            !parse_hex(fields[2], p.device) || !parse_hex(fields[3], p.inode) || shared > source.size())
            return false;
        p.path.insert(0, source, 0, shared);
        return true;
    }

    // The same for a backup on record, with its change time.
    bool backup(const std::string_view* fields, const std::string& source, backup_entry& e)
    {
        planned_backup where;
        if (!place(fields, source, where) || !parse_time(fields[4], 0, e.ctime))
            return false;
        e.path = std::move(where.path);
        e.device = where.device;
        e.inode = where.inode;
        return true;
    }

    void backup_line(std::string_view body)
    {
        backup_entry e;
        if (!backup_prefix_whole_ || !split(body, 'B') || !unescape(f_[0], name_))
            return;
        backup_source_.assign(backup_prefix_).append(name_);
        if (!backup(f_.data() + 1, backup_source_, e))
            return;
        if (r_.backups_.empty())
            r_.backup_prefix_ = backup_prefix_;
        else
            shrink_shared_start(r_.backup_prefix_, backup_prefix_);
        std::vector<backup_entry>& list = r_.backups_[backup_source_];
        list.assign(1, std::move(e));
        backups_ = &list;
    }

    void older_backup_line(std::string_view body, std::vector<backup_entry>& list)
    {
        backup_entry e;
        if (!split(body, 'H') || !backup(f_.data(), backup_source_, e))
            return;
        list.push_back(std::move(e));
        backups_ = &list;
    }

    // Prints for as many of the entries above as the line holds fields; a damaged one leaves
    // them all unknown.
    template <typename Entry>
    static void prints_line(std::string_view body, std::vector<Entry>& entries)
    {
        const std::vector<std::string_view> fields = split_all(body);
        if (fields.size() != entries.size())
            return;
        std::vector<std::optional<content_print>> prints(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!parse_print(fields[i], prints[i]))
                return;
        for (std::size_t i = 0; i < fields.size(); ++i)
            entries[i].print = prints[i];
    }

    void backup_prints_line(std::string_view body, std::vector<backup_entry>& list)
    {
        prints_line(body, list);
    }

    void planned_line(std::string_view body)
    {
        planned_backup p;
        if (!split(body, 'N') || !unescape(f_[0], plan_source_) || !place(f_.data() + 1, plan_source_, p))
            return;
        std::vector<planned_backup>& plan = r_.planned_[plan_source_];
        plan.assign(1, std::move(p));
        plan_ = &plan;
    }

    void planned_older_line(std::string_view body, std::vector<planned_backup>& plan)
    {
        planned_backup p;
        if (!split(body, 'O') || !place(f_.data(), plan_source_, p))
            return;
        plan.push_back(std::move(p));
        plan_ = &plan;
    }

    void planned_prints_line(std::string_view body, std::vector<planned_backup>& plan)
    {
        prints_line(body, plan);
    }

    sync_record& r_;
    // The folder of the last D line, when that line was whole: F lines count only under it.
    struct {
        folder_entry* entry = nullptr;
        std::string prefix;
        dev_t source_device = 0;
        std::int64_t mtime_base = 0;
        std::int64_t ctime_base = 0;
    } folder_;
    file_entry* file_ = nullptr; // of the F line above, while a P or K line may follow
    char after_file_ = 0;        // the kind of the line before this one
    bool backup_prefix_whole_ = true;
    std::string backup_prefix_;
    std::string backup_source_;
    std::vector<backup_entry>* backups_ = nullptr;
    std::string plan_source_;
    std::vector<planned_backup>* plan_ = nullptr;
    std::array<std::string_view, 10> f_;
    std::string path_;
    std::string name_;
};

void record_format::read(sync_record& record, const std::string& text)
{
    std::string_view rest = text;
    const std::size_t header_end = rest.find('\n');
    if (header_end == std::string_view::npos || rest.substr(0, header_end) != header)
        return; // a file of another kind or version: nothing in it is trusted
    rest.remove_prefix(header_end + 1);
    parser p(record);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!line.empty())
            p.line(line[0], line.substr(1));
    }
}

namespace {

// The K line of a file: written only when it says more than the F line does, so that a record
// of files noted by marks alone reads as it was written.
void content_line(record_writer& out, const sync_record::file_entry& e, std::int64_t ctime_base)
{
    const unsigned flags = (e.source_trusted ? source_trusted_flag : 0) |
                           (e.copy_trusted ? copy_trusted_flag : 0) |
                           (e.copy_unseen ? copy_unseen_flag : 0) | (e.copy_gone ? copy_gone_flag : 0);
    const bool pending_print = e.has_pending && e.pending.print;
    if (!e.copy.has_ctime && !e.source_print && !e.base && flags == 0 && !pending_print)
        return;
    out.put('K');
    if (e.copy.has_ctime)
        out.time(e.copy.ctime, ctime_base);
    out.tab();
    put_print(out, e.source_print);
    out.tab();
    if (e.base && e.base == e.source_print)
        out.put('=');
    else
        put_print(out, e.base);
    out.tab();
    out.hex(flags);
    out.tab();
    if (pending_print)
        put_print(out, e.pending.print);
    out.put('\n');
}

// The prints of a group of backups, when any is known.
template <typename Entry>
void prints_line_of(record_writer& out, char kind, const std::vector<Entry>& entries)
{
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.print.has_value(); }))
        return;
    out.put(kind);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out.tab();
        put_print(out, entries[i].print);
    }
    out.put('\n');
}

} // namespace

std::string record_format::write(const sync_record& r)
{
    // What the text will take, near enough that the buffer seldom grows, without a look at
    // each entry: a file's line holds its path past the folder's prefix and about 40 bytes.
    // Past the first save, the size of the last one tells it better.
    constexpr std::size_t folder_room = 128;
    constexpr std::size_t file_room = 64;
    std::size_t expected = header.size() + 1 + r.backup_prefix_.size() + r.backups_.size() * file_room;
    for (const auto& [folder_path, folder] : r.folders_)
        expected += folder_path.size() + folder.source_prefix.size() + folder_room +
                    folder.files.size() * file_room;
    if (r.last_text_size_ != 0)
        expected = r.last_text_size_ + r.last_text_size_ / 16 + folder_room;

    record_writer out(expected);
    out.put(header);
    out.put('\n');
    for (const auto& [folder_path, folder] : r.folders_) {
        const std::string_view prefix = folder.files.empty() ? std::string_view() : folder.source_prefix;
        const std::size_t prefix_length = prefix.size();
        const dev_t source_device = folder.source_device;
        const std::int64_t mtime_base = folder.mtime_base;
        const std::int64_t ctime_base = folder.ctime_base;

        out.put('D');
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
        if (!folder.mark.empty()) {
            out.put('M');
            out.put(folder.mark);
            out.put('\n');
        }
        if (folder.intent.step != sync_record::folder_step::none) {
            out.put('W');
            switch (folder.intent.step) {
            case sync_record::folder_step::unpublished: out.put('U'); break;
            case sync_record::folder_step::aside: out.put('A'); break;
            case sync_record::folder_step::renaming: out.put('R'); break;
            case sync_record::folder_step::none: break;
            }
            out.tab();
            out.escaped(folder.intent.path);
            out.put('\n');
        }

        for (const auto& [source, e] : folder.files) {
            out.put('F');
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
            if (e.has_pending) {
            const sync_record::pending_mark& p = e.pending;
            out.put('P');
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
            content_line(out, e, ctime_base);
        }
    }
    const std::string_view backup_prefix = r.backups_.empty() ? std::string_view() : r.backup_prefix_;
    if (!r.backups_.empty()) {
        out.put('S');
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
    auto backup_fields_of = [&](const std::string& source, const sync_record::backup_entry& e) {
        place_fields_of(source, e.path, e.device, e.inode);
        out.tab();
        out.time(e.ctime, 0);
        out.put('\n');
    };
    for (const auto& [source, list] : r.backups_) {
        if (list.empty())
            continue;
        out.put('B');
        out.escaped(std::string_view(source).substr(backup_prefix.size()));
        out.tab();
        backup_fields_of(source, list.front());
        for (std::size_t i = 1; i < list.size(); ++i) {
            out.put('H');
            backup_fields_of(source, list[i]);
        }
        prints_line_of(out, 'Y', list);
    }
    for (const auto& [source, plan] : r.planned_) {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const sync_record::planned_backup& p = plan[i];
            if (i == 0) {
                out.put('N');
                out.escaped(source);
                out.tab();
            } else {
                out.put('O');
            }
            place_fields_of(source, p.path, p.device, p.inode);
            out.put('\n');
        }
        prints_line_of(out, 'Z', plan);
    }
    std::string text = std::move(out).take();
    r.last_text_size_ = text.size();
    return text;
}


} // namespace nestwick
