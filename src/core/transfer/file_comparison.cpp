/*
 * Compares two files for a side-by-side view. Each side is first looked at and read within a size
 * limit, then decoded to UTF-8 by trying encodings in turn, cut into lines, and given to dtl,
 * whose edit script becomes rows. A side that fails to be read or decoded ends the work early: the
 * result then has no rows and as_text stays false, but keeps what was learned of both sides. ICU
 * does the decoding, and everything after it works on UTF-8 lines without their breaks.
 */
#include "transfer/file_comparison.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <dtl/dtl.hpp>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "paths/file_system.h"

namespace nestwick {
namespace {

bool utf16_to_utf8(const std::u16string& text, std::string& utf8)
{
    // The first call has no room to write and only measures, so an overflow status is its normal
    // outcome. ICU functions do nothing when handed a failed status, which is why it is reset
    // before the second call. That call fills the string exactly, leaving no room for a NUL; ICU
    // reports this as a warning, which U_SUCCESS accepts.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    utf8.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status);
}

// The bytes read in one legacy encoding, refused at the first byte that is not of it.
bool decode_strictly(const char* converter_name, const std::string& bytes, std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converter_name, &status),
                                                                         &ucnv_close);
    if (U_FAILURE(status))
        return false;
    // By default ICU puts a substitute character for bytes it can't map and goes on; without this
    // callback nearly any bytes would pass as this encoding.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    std::u16string text(bytes.size() + 1, u'\0'); // never more UTF-16 units than bytes
    const int32_t length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return false;
    text.resize(static_cast<std::size_t>(length));
    return utf16_to_utf8(text, utf8);
}

// Measures the conversion without writing it: ill-formed UTF-8 gives another failure than the
// overflow expected here. Plain ASCII passes too.
bool valid_utf8(const std::string& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

// Both "\n" and "\r\n" end a line, and a final break starts no further one: "a\r\n\nb\n" gives
// "a", "" and "b". Files that differ only in these breaks therefore give the same lines. Empty
// text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

// True only when bytes holds the whole file, within the limit. False with error still 0 means that
// the file is too large or not a regular one; found and error can both be set, when the look
// succeeds but the reading fails.
bool read_side(compared_side& side, std::size_t text_limit, std::string& bytes)
{
    os::file_status status;
    if (!os::stat(side.path, status)) {
        side.error = errno;
        return false;
    }
    side.found = true;
    side.size = static_cast<std::int64_t>(status.size);
    side.mtime = status.mtime;
    if (status.type != os::file_type::regular || status.size > text_limit)
        return false;
    if (!read_whole_file(side.path, bytes)) {
        side.error = errno;
        return false;
    }
    // The file may have grown between the look and the reading, so the limit is checked again.
    return bytes.size() <= text_limit;
}

// Lays the edit script out as rows: a run of lines taken away followed by a run put in is
// one change, paired line by line; what one run has more stands alone.
void lay_out(const std::vector<std::string>& left, const std::vector<std::string>& right,
             file_comparison& out)
{
    dtl::Diff<std::string> diff(left, right);
    if (left.size() + right.size() > 20000)
        diff.enableHuge(); // bounded memory for long files
    diff.compose();
    std::vector<long> removed; // 1-based lines of the run under way
    std::vector<long> added;
    auto flush = [&] {
        const std::size_t paired = std::min(removed.size(), added.size());
        for (std::size_t i = 0; i < std::max(removed.size(), added.size()); ++i) {
            compared_row row;
            if (i < paired)
                row.what = compared_row::kind::changed;
            else
                row.what = i < removed.size() ? compared_row::kind::removed : compared_row::kind::added;
            if (i < removed.size()) {
                row.left_line = removed[i];
                row.left = left[static_cast<std::size_t>(removed[i] - 1)];
            }
            if (i < added.size()) {
                row.right_line = added[i];
                row.right = right[static_cast<std::size_t>(added[i] - 1)];
            }
            out.rows.push_back(std::move(row));
            ++out.differing_rows;
        }
        removed.clear();
        added.clear();
    };
    const auto script = diff.getSes().getSequence();
    for (const auto& [line, info] : script) {
        switch (info.type) {
        case dtl::SES_DELETE:
            // dtl counts lines from 1, as the rows do; flush takes 1 off to index the vectors.
            removed.push_back(static_cast<long>(info.beforeIdx));
            break;
        case dtl::SES_ADD:
            added.push_back(static_cast<long>(info.afterIdx));
            break;
        default: {
            // A common line ends the run, whose rows must come before its own.
            flush();
            compared_row row;
            row.left_line = static_cast<long>(info.beforeIdx);
            row.right_line = static_cast<long>(info.afterIdx);
            row.left = line;
            row.right = line;
            out.rows.push_back(std::move(row));
        }
        }
    }
    // A run that reaches the end of the files has no common line after it to flush it.
    flush();
}

} // namespace

bool decode_text(const std::string& bytes, std::string& utf8, std::string& encoding)
{
    encoding.clear();
    if (bytes.find('\0') != std::string::npos)
        return false;
    if (valid_utf8(bytes)) {
        // A mark of the encoding at the start is no line's text.
        utf8 = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
        encoding = "UTF-8";
        return true;
    }
    // Tried only after UTF-8 has failed. Bytes valid in both encodings are read in the first, so
    // the order of the names matters.
    for (const char* name : {"Shift_JIS", "EUC-JP"}) {
        if (decode_strictly(name, bytes, utf8)) {
            encoding = name;
            return true;
        }
    }
    return false;
}

file_comparison compare_files(const std::string& left, const std::string& right, std::size_t text_limit)
{
    file_comparison out;
    out.left.path = left;
    out.right.path = right;
    std::string left_bytes;
    std::string right_bytes;
    // Both sides are read before either result is tested, so that a failure on the left still
    // leaves the right side's size, time or error filled in.
    const bool left_read = read_side(out.left, text_limit, left_bytes);
    const bool right_read = read_side(out.right, text_limit, right_bytes);
    if (!left_read || !right_read)
        return out;
    std::string left_text;
    std::string right_text;
    if (!decode_text(left_bytes, left_text, out.left.encoding) ||
        !decode_text(right_bytes, right_text, out.right.encoding))
        return out;
    out.as_text = true;
    lay_out(lines_of(left_text), lines_of(right_text), out);
    return out;
}

} // namespace nestwick
