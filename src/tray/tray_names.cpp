/*
 * Compares and hashes names without regard to ASCII case, and decides which folder names and
 * source paths are refused. The key, the comparison and the hash share one folding rule, to upper
 * case, so names that compare equal also hash equal. The checks return a refusal code, which
 * refusal_message turns into a message number.
 */
#include "tray/tray_names.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "messages/message_catalogue.h"

namespace nestwick {
namespace {

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 characters stay whole and the locale
// plays no part.
char fold(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr std::array<std::string_view, 4> reserved_sections = {
    "General", "Update", "Destination", "Folder"};

} // namespace

std::string stricmp_key(std::string_view text)
{
    std::string key(text);
    for (char& c : key)
        c = fold(c);
    return key;
}

bool stricmp_equal(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::size_t stricmp_hash::operator()(std::string_view text) const noexcept
{
    // FNV-1a over the folded bytes, eight at a time where it can.
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        // Clear bit 5 of every byte in 'a'..'z' (0x61..0x7A): the ASCII fold, eight lanes at once.
        const std::uint64_t high = 0x8080808080808080ull;
        const std::uint64_t ascii = ~word & high;
        const std::uint64_t above_a = (word | high) - 0x6161616161616161ull;  // lane >= 'a'
        const std::uint64_t above_z = (word | high) - 0x7B7B7B7B7B7B7B7Bull;  // lane >= '{'
        // Setting the high bit first keeps each lane at 0x80 or more, so no subtraction borrows
        // from its neighbour. For 'a', 0xE1 - 0x61 leaves 0x80 and 0xE1 - 0x7B leaves 0x66, so the
        // lane is marked; 0x80 >> 2 is 0x20, the case bit.
        const std::uint64_t lower = above_a & ~above_z & ascii & high;
        word &= ~(lower >> 2);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; i < text.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(fold(text[i]))) * 1099511628211ull;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool has_line_break(std::string_view text) noexcept
{
    // Two scans (each a memchr) rather than find_first_of, which looks each byte up in the set.
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

bool is_reserved_section(std::string_view name) noexcept
{
    for (std::string_view reserved : reserved_sections) {
        if (stricmp_equal(name, reserved))
            return true;
    }
    return false;
}

tray_refusal check_folder_name(std::string_view name) noexcept
{
    if (has_line_break(name))
        return tray_refusal::line_break;
    // An opening bracket is refused only in front, a closing one anywhere: "a[b" passes, "a]b"
    // does not.
    if ((!name.empty() && name.front() == '[') || name.find(']') != std::string_view::npos)
        return tray_refusal::section_bracket;
    if (is_reserved_section(name))
        return tray_refusal::reserved_name;
    return tray_refusal::none;
}

tray_refusal check_source_path(std::string_view path) noexcept
{
    return has_line_break(path) ? tray_refusal::line_break : tray_refusal::none;
}

int refusal_message(tray_refusal refusal, bool is_path) noexcept
{
    // Any other value gets the folder-name message, tray_refusal::none included, so ask only after
    // a refusal.
    if (refusal == tray_refusal::line_break && is_path)
        return msg_path_has_line_break;
    return msg_folder_name_unusable;
}

} // namespace nestwick
