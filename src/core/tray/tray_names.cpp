/*
 * Defines when two names count as the same and which texts the tray accepts. The stricmp functions
 * share one ASCII fold, so that hash and equality agree in the hashed indexes. A separate key
 * folds by Unicode rules through ICU and falls back to ASCII folding where ICU cannot be used. The
 * checks return the first reason for refusal they meet, which is then mapped to a message.
 */
#include "tray/tray_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "messages/message_catalogue.h"

namespace nestwick {
namespace {

// Independent of the C locale, unlike toupper; bytes of multibyte characters lie outside a to z
// and pass unchanged.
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
    // Folding keeps the length, so texts of different sizes cannot match.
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
    // The standard hash of the folded bytes, folded a block at a time on the stack; the blocks
    // of a longer text are combined.
    char block[256] = {};
    std::size_t hash = 0;
    // Runs once even for empty text. Up to 256 bytes the result is the plain hash of the folded
    // bytes; 300 bytes are hashed as 256 and then 44.
    do {
        const std::size_t n = std::min(text.size(), sizeof block);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = fold(text[i]);
        hash = hash * 1099511628211ull + std::hash<std::string_view>()(std::string_view(block, n));
        text.remove_prefix(n);
    } while (!text.empty());
    return hash;
}

std::string name_fold_key(std::string_view name)
{
    const auto lower_ascii = [&] {
        std::string key(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return key;
    };
    // For pure ASCII the Unicode steps below would only lower the letters, so ICU is not needed.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return lower_ascii();
    // Only whole UTF-8 is folded: a byte that decodes to nothing matches nothing but itself.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    // U8_NEXT advances i itself and sets c negative on an ill-formed sequence.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return lower_ascii();
    }
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(error);
    const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error))
        return lower_ascii();
    // Decomposing first lets both spellings of an accented letter fold alike: U+00C9 and E with
    // U+0301 both end as U+00E9. Full folding may lengthen text: "Straße" gives "strasse".
    icu::UnicodeString text = decompose->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), length)), error);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    text = compose->normalize(text, error);
    if (U_FAILURE(error))
        return lower_ascii();
    std::string key;
    text.toUTF8String(key);
    return key;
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
    // An inner '[' is allowed: "a[b" passes, while "[b" and "a]" are refused. An empty name passes
    // too.
    if ((!name.empty() && name.front() == '[') || name.find(']') != std::string_view::npos)
        return tray_refusal::section_bracket;
    if (is_reserved_section(name))
        return tray_refusal::reserved_name;
    return tray_refusal::none;
}

tray_refusal check_source_path(std::string_view path) noexcept
{
    // An empty path is accepted, which lets SetTrayFolder unset the tray folder.
    return has_line_break(path) ? tray_refusal::line_break : tray_refusal::none;
}

int refusal_message(tray_refusal refusal, bool is_path) noexcept
{
    // Call only with a real refusal: none also falls through to the folder-name message.
    if (refusal == tray_refusal::line_break && is_path)
        return msg_path_has_line_break;
    return msg_folder_name_unusable;
}

} // namespace nestwick
