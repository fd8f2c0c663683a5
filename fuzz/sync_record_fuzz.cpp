// The sync record's state file: the parse of whatever bytes stand in it, and the promise that
// a record read and written again writes the same lines. The record's maps keep no order, so
// the lines are compared as the file groups them: each folder with its files (a file with its
// pending write-back), each backup with its older ones, in any order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/sync_record.h"

namespace {

void check(bool condition, const char* what, const std::string& text)
{
    if (!condition) {
        std::fprintf(stderr, "sync_record fuzz: %s\n--- written:\n%s---\n", what, text.c_str());
        std::abort();
    }
}

// The written text as sorted groups: a D line with its M line and its sorted F groups (each F
// line with the P line after it), the S line, each B line with its H lines in their order, each N line with
// its O lines in their order.
std::vector<std::string> groups(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = text.find('\n');
    check(at != std::string::npos, "no header line", text);
    for (++at; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        check(end != std::string::npos, "a line without its end", text);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i < lines.size();) {
        check(!lines[i].empty(), "an empty line", text);
        const char kind = lines[i][0];
        std::string group = lines[i++] + '\n';
        if (kind == 'D') {
            // The folder's mark, where it has one, comes right after it.
            if (i < lines.size() && !lines[i].empty() && lines[i][0] == 'M')
                group += lines[i++] + '\n';
            std::vector<std::string> files;
            while (i < lines.size() && !lines[i].empty() && lines[i][0] == 'F') {
                std::string file = lines[i++] + '\n';
                while (i < lines.size() && !lines[i].empty() && lines[i][0] == 'P')
                    file += lines[i++] + '\n';
                files.push_back(std::move(file));
            }
            std::sort(files.begin(), files.end());
            for (const std::string& file : files)
                group += file;
        } else if (kind == 'B' || kind == 'N') {
            const char older = kind == 'B' ? 'H' : 'O';
            while (i < lines.size() && !lines[i].empty() && lines[i][0] == older)
                group += lines[i++] + '\n';
        } else {
            check(kind == 'S', "a line of a kind the record does not write here", text);
        }
        result.push_back(std::move(group));
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    nestwick::sync_record record;
    record.load_text(text);
    const std::string written = record.save_text();
    check(written.starts_with("nestwick sync record 2\n"), "the header is not written first", written);

    nestwick::sync_record again;
    again.load_text(written);
    const std::string rewritten = again.save_text();
    check(again.folder_count() == record.folder_count(), "folders came or went on a reload", written);
    check(groups(rewritten) == groups(written), "a record read and written again wrote other lines",
          written + "--- then:\n" + rewritten);
    return 0;
}
