/*
 * Splits INI text into sections and lines, answers look-ups and changes on them, and joins them
 * back into text. parse fills sections_, where a section keeps its entries together with its
 * comments and blank lines in file order, and index_ leads from a name to the list positions of
 * its sections. Reads and key changes act on the first section of a name, while text() writes out
 * all of them. A change that adds or removes lines must keep two things right in its section:
 * entry_end and the lazily built first_key_, which holds line positions.
 */
#include "settings/profile_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace nestwick {
namespace {

bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool quoted(std::string_view value) noexcept
{
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// Blanks around a value and a pair of enclosing quotes are lost on reading, so such a value
// is written in quotes of its own.
void append_encoded(std::string& text, std::string_view value)
{
    // The value "a", quotes included, is written as ""a"", and parse takes off one pair, so the
    // inner one survives. An empty value needs no quotes to read back as empty.
    if (!value.empty() && (is_blank(value.front()) || is_blank(value.back()) || quoted(value))) {
        text += '"';
        text += value;
        text += '"';
    } else {
        text += value;
    }
}

// Adds key to a first-occurrence map unless a key equal under the stricmp rule is there.
template <typename Map>
void add_first(Map& map, std::string_view key, std::size_t value)
{
    if (map.find(key) == map.end())
        map.emplace(std::string(key), value);
}

void check_section(std::string_view section)
{
    if (has_line_break(section))
        throw std::invalid_argument("profile section name with a line break");
}

// Refuses forms that would read back as something else: a=b with the value c would become the key
// a with the value b=c, '[' would open a section, ';' would start a comment, and outer blanks
// would be trimmed off.
void check_key(std::string_view key)
{
    if (key.empty() || has_line_break(key) || key.find('=') != std::string_view::npos ||
        trimmed(key).size() != key.size() || key.front() == '[' || key.front() == ';')
        throw std::invalid_argument("profile key the file cannot hold");
}

void check_value(std::string_view value)
{
    if (has_line_break(value))
        throw std::invalid_argument("profile value with a line break");
}

} // namespace

std::optional<std::int32_t> profile_text::list_number(std::string_view key, std::string_view prefix)
{
    // Ten digits are the most a positive int32 can have. A ten-digit number such as 9999999999
    // passes here and is turned down by from_chars as out of range.
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 10 ||
        !stricmp_equal(key.substr(0, prefix.size()), prefix))
        return std::nullopt;
    const std::string_view digits = key.substr(prefix.size());
    // from_chars would accept a minus sign and leading zeros, so the first digit is checked here:
    // with the prefix File, File12 gives 12, while File012 and File0 give nothing.
    if (digits.front() < '1' || digits.front() > '9')
        return std::nullopt;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

std::optional<std::int32_t> profile_text::parsed_integer(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Longer than two, so that a bare 0x stays decimal, stops at the x and is rejected as not
    // fully read.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // 64 bits hold 2147483648, which is valid with a minus sign and too large without one. For the
    // same reason 0x80000000 is out of range here, not a negative number.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars takes a minus sign of its own, so a second sign, as in --5, shows up as a
    // negative magnitude.
    if (error != std::errc() || end != text.data() + text.size() || magnitude < 0)
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Fills the mutable index inside a const call, so even a read can change the object, and reads
// from several threads at once need a lock outside. The map holds positions, not pointers, so it
// survives a reallocation of lines.
const profile_text::key_index& profile_text::section_data::first_key() const
{
    if (!indexed_) {
        first_key_.clear();
        first_key_.reserve(entry_end);
        for (std::size_t i = 0; i < entry_end; ++i) {
            if (lines[i].entry)
                add_first(first_key_, lines[i].key, i);
        }
        indexed_ = true;
    }
    return first_key_;
}

void profile_text::section_data::reindex()
{
    entry_end = 0;
    // i stays one past the line looked at, which keeps the unsigned counter from wrapping and
    // makes it the very value entry_end needs: with the last entry at position 2 it stops at 3.
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (lines[i - 1].entry) {
            entry_end = i;
            break;
        }
    }
    first_key_.clear();
    indexed_ = false;
}

profile_text::profile_text()
{
    parse({});
}

profile_text::profile_text(std::string_view text)
{
    parse(text);
}

profile_text::~profile_text() = default;
// Moving a std::list keeps its nodes, so the iterators in index_ still point at the right sections
// once both have moved. Copied iterators would point into the source's list.
profile_text::profile_text(profile_text&&) noexcept = default;
profile_text& profile_text::operator=(profile_text&&) noexcept = default;

void profile_text::parse(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) {
        bom_ = true;
        text.remove_prefix(3);
    }
    const std::size_t first_break = text.find('\n');
    // The first newline decides for the whole text: text() ends all lines the same way, so mixed
    // endings become uniform. Without a newline, LF is used.
    crlf_ = first_break != std::string_view::npos && first_break > 0 && text[first_break - 1] == '\r';

    sections_.clear();
    index_.clear();
    // Lines ahead of the first header live in this section. It has no place in index_, so no
    // look-up or change by name reaches it, and it is there even for an empty text.
    sections_.push_back(section_data{});
    sections_.back().has_header = false;
    section_data* current = &sections_.back();

    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        // A carriage return ends a line too, before a newline or alone, so that no name or
        // value read holds a line break, which no write could put back.
        if (const std::size_t cr = raw.find('\r'); cr != std::string_view::npos) {
            // For "a\rb\n" raw is "a\rb", and cr + 1 = 2 differs from its size 3, so the next line
            // starts at b. For "a\r\n" the return is the last character, and next stays past the
            // newline.
            if (cr + 1 != raw.size())
                next = cr + 1;
            raw = raw.substr(0, cr);
        }
        text.remove_prefix(next);
        const std::string_view content = trimmed(raw);

        if (!content.empty() && content.front() == '[') {
            // Up to the last ']', so that a name holding ']' reads back whole.
            const std::size_t close = content.rfind(']');
            // Without a ']' close is npos and substr clamps the count, so [abc is taken as abc.
            // Text after the last ']' is dropped.
            std::string_view name = content.substr(1, close == 0 ? std::string_view::npos : close - 1);
            sections_.push_back(section_data{});
            current = &sections_.back();
            current->name = std::string(name);
            auto found = index_.find(name);
            if (found == index_.end())
                found = index_.emplace(std::string(name), std::vector<section_list::iterator>()).first;
            found->second.push_back(std::prev(sections_.end()));
            continue;
        }
        const std::size_t equals = content.find('=');
        if (!current->has_header || content.empty() || content.front() == ';' ||
            equals == std::string_view::npos) {
            // The raw line is kept with its blanks for text() to put out again, whereas an entry
            // is rebuilt from its trimmed parts, so that "a = 1" comes back as "a=1".
            current->lines.push_back(line{std::string(raw), std::string(), false});
            continue;
        }
        // The first '=' splits, so a value may contain more of them. Blanks are trimmed before the
        // quotes come off, so those inside the quotes stay.
        const std::string_view key = trimmed(content.substr(0, equals));
        std::string_view value = trimmed(content.substr(equals + 1));
        if (quoted(value))
            value = value.substr(1, value.size() - 2);
        current->lines.push_back(line{std::string(key), std::string(value), true});
        current->entry_end = current->lines.size();
    }
}

const profile_text::section_data* profile_text::find_section(std::string_view section) const
{
    const auto found = index_.find(section);
    if (found == index_.end() || found->second.empty())
        return nullptr;
    return &*found->second.front();
}

const profile_text::line* profile_text::find_entry(std::string_view section, std::string_view key) const
{
    const section_data* data = find_section(section);
    if (!data)
        return nullptr;
    const key_index& first_key = data->first_key();
    const auto found = first_key.find(key);
    return found == first_key.end() ? nullptr : &data->lines[found->second];
}

const std::string* profile_reads::find(std::string_view section, std::string_view key) const
{
    const profile_text::line* entry = readable().find_entry(section, key);
    return entry ? &entry->value : nullptr;
}

std::string profile_reads::read_string(std::string_view section, std::string_view key,
                                       const std::string& default_value) const
{
    const std::string* value = find(section, key);
    return value ? *value : default_value;
}

std::int32_t profile_reads::read_integer(std::string_view section, std::string_view key,
                                         std::int32_t default_value) const
{
    const std::string* value = find(section, key);
    if (!value)
        return default_value;
    return profile_text::parsed_integer(*value).value_or(default_value);
}

bool profile_reads::read_bool(std::string_view section, std::string_view key, bool default_value) const
{
    return read_integer(section, key, default_value ? 1 : 0) != 0;
}

bool profile_reads::has_section(std::string_view section) const
{
    return readable().find_section(section) != nullptr;
}

std::vector<std::string> profile_reads::keys(std::string_view section) const
{
    std::vector<std::string> result;
    const profile_text::section_data* data = readable().find_section(section);
    if (!data)
        return result;
    const profile_text::key_index& first_key = data->first_key();
    for (std::size_t i = 0; i < data->lines.size(); ++i) {
        const profile_text::line& l = data->lines[i];
        // Each entry's key is in the index, so find cannot miss. With the keys a, b, A the third
        // line finds position 0, not 2, and is left out.
        if (l.entry && first_key.find(l.key)->second == i)
            result.push_back(l.key);
    }
    return result;
}

std::vector<std::string> profile_text::section_names() const
{
    std::vector<std::string> names;
    for (auto at = sections_.begin(); at != sections_.end(); ++at) {
        if (!at->has_header)
            continue;
        const auto found = index_.find(at->name);
        if (found != index_.end() && !found->second.empty() && found->second.front() == at)
            names.push_back(at->name);
    }
    return names;
}

std::int32_t profile_reads::read_list(std::string_view section, std::string_view count_key,
                                      std::string_view prefix,
                                      const std::function<void(std::string_view)>& each) const
{
    // The list's entries by number, in file order; a file written by the program holds them
    // in order already.
    std::vector<std::pair<std::int32_t, const std::string*>> found;
    const std::string* count_value = nullptr;
    if (const profile_text::section_data* data = readable().find_section(section)) {
        for (std::size_t i = 0; i < data->entry_end; ++i) {
            const profile_text::line& l = data->lines[i];
            if (!l.entry)
                continue;
            // A key in list form is not taken for the count here, even if it is the count key; the
            // fallback below finds it.
            if (const std::optional<std::int32_t> number = profile_text::list_number(l.key, prefix))
                found.emplace_back(*number, &l.value);
            else if (!count_value && stricmp_equal(l.key, count_key))
                count_value = &l.value;
        }
    }
    if (!count_value) {
        // A count key that has the form of a list key, say "File1" with the prefix "File".
        const std::optional<std::int32_t> number = profile_text::list_number(count_key, prefix);
        for (const auto& [n, value] : found) {
            if (number && n == *number) {
                count_value = value;
                break;
            }
        }
    }
    const std::int32_t count = count_value ? profile_text::parsed_integer(*count_value).value_or(0) : 0;
    if (count <= 0)
        return 0;
    std::erase_if(found, [count](const auto& entry) { return entry.first > count; });
    const auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(found.begin(), found.end(), by_number))
        std::stable_sort(found.begin(), found.end(), by_number); // the first occurrence stays first
    std::int32_t handed = 0;
    // With a count of 4 and the entries 1=a, 2=b, 2=c, 4=d, this hands over a, b and d and returns
    // 3: the repeat of 2 is stepped over, and number 3 is missing.
    for (auto next = found.begin(); next != found.end();) {
        const std::int32_t number = next->first;
        each(*next->second);
        ++handed;
        while (next != found.end() && next->first == number)
            ++next;
    }
    return handed;
}

profile_text::section_data& profile_text::section_for_write(std::string_view section)
{
    auto found = index_.find(section);
    if (found == index_.end())
        found = index_.emplace(std::string(section), std::vector<section_list::iterator>()).first;
    auto& occurrences = found->second;
    if (!occurrences.empty())
        return *occurrences.front();
    sections_.push_back(section_data{});
    sections_.back().name = std::string(section);
    occurrences.push_back(std::prev(sections_.end()));
    return sections_.back();
}

bool profile_text::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    // The checks come before section_for_write, so that a refused key or value does not leave an
    // empty new section behind.
    check_section(section);
    check_key(key);
    check_value(value);
    section_data& data = section_for_write(section);
    // Has to run before the insertion: it completes the index, so that adding the one new key
    // below is enough.
    const key_index& first_key = data.first_key();
    const auto found = first_key.find(key);
    if (found != first_key.end()) {
        line& entry = data.lines[found->second];
        if (entry.value == value)
            return false;
        entry.value = std::string(value);
    } else {
        // After the last key, ahead of blank lines and comments that close the section.
        const std::size_t at = data.entry_end;
        data.lines.insert(data.lines.begin() + static_cast<std::ptrdiff_t>(at),
                          line{std::string(key), std::string(value), true});
        // Only lines that are not entries follow, so the index stays right.
        data.first_key_.emplace(std::string(key), at);
        data.entry_end = at + 1;
    }
    return true;
}

// Everything is checked before the first change, so a bad third value does not leave a list half
// written. Keys numbered above the new count are not removed, though read_list passes over them; a
// caller that wants them gone erases them first, as put_list does.
bool profile_text::write_list(std::string_view section, std::string_view count_key,
                              std::string_view prefix, std::span<const std::string_view> values)
{
    check_section(section);
    check_key(count_key);
    check_key(prefix);
    for (const std::string_view value : values)
        check_value(value);
    const auto count = static_cast<std::int32_t>(values.size());
    section_data& data = section_for_write(section);
    const std::optional<std::int32_t> count_key_number = list_number(count_key, prefix);
    if (data.entry_end != 0 || (count_key_number && *count_key_number <= count)) {
        // Keys to replace in place, or a count key that is also one of the list's keys:
        // key by key.
        bool changed = write_string(section, count_key, std::to_string(count));
        std::string key(prefix);
        for (std::size_t i = 0; i < values.size(); ++i) {
            key.resize(prefix.size());
            key += std::to_string(i + 1);
            // The call stands before the ||, as the other way round a change already made would
            // skip the remaining writes.
            changed = write_string(section, key, values[i]) || changed;
        }
        return changed;
    }
    // No keys yet: every one is new and goes in order where the first would.
    std::vector<line> added;
    added.reserve(values.size() + 1);
    added.push_back(line{std::string(count_key), std::to_string(count), true});
    std::string key(prefix);
    for (std::size_t i = 0; i < values.size(); ++i) {
        key.resize(prefix.size());
        key += std::to_string(i + 1);
        added.push_back(line{key, std::string(values[i]), true});
    }
    // entry_end is 0 here, so the section holds at most comments and blank lines, and these end up
    // below the list.
    data.lines.insert(data.lines.begin(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    data.entry_end = added.size();
    // An earlier look-up may have left an index marked as built with no keys in it; unless it is
    // reset, the new keys would not be found.
    data.first_key_.clear();
    data.indexed_ = false;
    return true;
}

bool profile_text::erase_section(std::string_view section)
{
    const auto found = index_.find(section);
    if (found == index_.end())
        return false;
    // Repeated sections go too; left in place, one would become the first of that name when the
    // text is parsed again. The index entry is erased last, because the loop takes its iterators
    // from it.
    for (const section_list::iterator& occurrence : found->second)
        sections_.erase(occurrence);
    index_.erase(found);
    return true;
}

bool profile_text::erase_keys(std::string_view section,
                              const std::function<bool(std::string_view)>& which)
{
    const auto found = index_.find(section);
    if (found == index_.end() || found->second.empty())
        return false;
    section_data& data = *found->second.front();
    const auto before = data.lines.size();
    // Matching entries all go, repeats included, while comments, blank lines and the header stay,
    // even if no entry is left.
    std::erase_if(data.lines, [&](const line& l) { return l.entry && which(l.key); });
    if (data.lines.size() == before)
        return false;
    data.reindex();
    return true;
}

std::string profile_text::text() const
{
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string text;
    // The sums are upper bounds, so the reservation covers the whole text: 4 for the brackets and
    // CRLF, 5 for '=', two quotes and CRLF, and the 16 leaves room for the byte-order mark.
    std::size_t size = 16;
    for (const section_data& data : sections_) {
        size += data.name.size() + 4;
        for (const line& l : data.lines)
            size += l.key.size() + l.value.size() + 5;
    }
    text.reserve(size);
    if (bom_)
        text += "\xEF\xBB\xBF";
    for (const section_data& data : sections_) {
        if (data.has_header) {
            text += '[';
            text += data.name;
            text += ']';
            text += eol;
        }
        for (const line& l : data.lines) {
            text += l.key;
            if (l.entry) {
                text += '=';
                append_encoded(text, l.value);
            }
            // The last line gets an ending as well, even if the text that was parsed had none
            // there.
            text += eol;
        }
    }
    return text;
}

} // namespace nestwick
