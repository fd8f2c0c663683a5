// The settings file as the program reads it: profile_file's parse of whatever bytes stand in
// the file, the reads that follow it (read_string, read_integer, read_bool, keys, read_list),
// tray_settings' load of the window, the timer and the tray, and a write that goes through
// the whole file, after which every value reads back as before. The same bytes also stand for
// a file the user saved by hand while the program ran: the program's next write lays its own
// change over them and leaves everything else reading as the hand left it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "settings/profile_file.h"
#include "tray/tray_model.h"
#include "tray/tray_names.h"
#include "settings/tray_settings.h"

namespace {

using nestwick::profile_file;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "settings_file fuzz: %s\n", what);
        std::abort();
    }
}

// A folder of the run's own, removed at its end: in memory where the machine has /dev/shm,
// since every write of the file is flushed to disk.
const std::string& work_folder()
{
    // Never destroyed, so that the removal at exit still has it.
    static const std::string* const folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string parent = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* pattern = new std::string(parent + "/nestwick-fuzz-XXXXXX");
        if (!::mkdtemp(pattern->data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(work_folder()); });
        return pattern;
    }();
    return *folder;
}

void write_file(const std::string& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot write the input file");
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        check(put > 0, "cannot write the input file");
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Names that look like section headers in the text, and the sections the program reads.
std::vector<std::string> section_names(std::string_view text)
{
    std::vector<std::string> names = {"General", "Update", "Destination", "Folder", "Source",
                                      "Tray1", ""};
    while (!text.empty() && names.size() < 64) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string_view content = trimmed(raw);
        if (!content.empty() && content.front() == '[') {
            const std::size_t close = content.rfind(']');
            names.emplace_back(content.substr(1, close == 0 ? std::string_view::npos : close - 1));
        }
    }
    return names;
}

// What a section reads as, key by key: the comparison of the round trip.
struct section_view {
    bool present = false;
    std::vector<std::string> keys;
    std::vector<std::string> values;
};

section_view read_section(const profile_file& file, const std::string& section)
{
    section_view view;
    view.present = file.has_section(section);
    view.keys = file.keys(section);
    check(view.present || view.keys.empty(), "keys of a section that is not there");
    for (const std::string& key : view.keys)
        view.values.push_back(file.read_string(section, key, ""));
    return view;
}

// Every read of one section, with the properties the header promises.
void exercise_section(const profile_file& file, const std::string& section)
{
    const section_view view = read_section(file, section);
    for (std::size_t i = 0; i < view.keys.size(); ++i) {
        const std::string& key = view.keys[i];
        check(file.read_string(section, key, "-") == view.values[i], "a listed key reads as absent");
        for (std::size_t j = 0; j < i && view.keys.size() <= 256; ++j) // quadratic: short lists
            check(!nestwick::stricmp_equal(view.keys[j], key), "a key listed twice");
        const std::int32_t a = file.read_integer(section, key, 0);
        const std::int32_t b = file.read_integer(section, key, 1);
        check(a == b || (a == 0 && b == 1), "read_integer depends on its default oddly");
        check(file.read_bool(section, key, false) == (a != 0), "read_bool is not read_integer != 0");
    }
    if (view.keys.empty())
        return;
    // Lists named after the keys there: "File3" gives the prefix "File", against each count.
    const auto list = [&](std::string_view count_key, std::string_view prefix) {
        std::int32_t calls = 0;
        const std::int32_t handed = file.read_list(section, count_key, prefix, [&](std::string_view) { ++calls; });
        check(handed == calls, "read_list miscounts what it handed");
        check(handed >= 0 && static_cast<std::size_t>(handed) <= view.keys.size(),
              "read_list handed more values than the section has keys");
        const std::int32_t count = file.read_integer(section, count_key, 0);
        check(handed <= (count > 0 ? count : 0), "read_list handed more values than its count");
    };
    list("SourceFileNum", "File");
    list("FolderNum", "Folder");
    for (std::size_t i = 0; i < view.keys.size() && i < 4; ++i) {
        std::string_view prefix = view.keys[i];
        while (!prefix.empty() && prefix.back() >= '0' && prefix.back() <= '9')
            prefix.remove_suffix(1);
        if (!prefix.empty())
            list(view.keys[(i + 1) % view.keys.size()], prefix);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = work_folder() + "/nestwick.ini";
    write_file(path, text);
    const std::vector<std::string> sections = section_names(text);

    std::vector<section_view> before;
    {
        profile_file file(path);
        check(file.read_error() == 0, "a readable file reports a read error");
        for (const std::string& section : sections) {
            exercise_section(file, section);
            before.push_back(read_section(file, section));
        }

        // A write rewrites the whole file: the other sections read back as they were.
        const std::string marker = "nestwick fuzz marker";
        file.write_string(marker, "Key", " a value ");
        profile_file again(path);
        check(again.read_string(marker, "Key", "") == " a value ", "the written value reads back otherwise");
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (nestwick::stricmp_equal(sections[i], marker))
                continue;
            const section_view after = read_section(again, sections[i]);
            check(after.present == before[i].present, "a section came or went on a write");
            check(after.keys == before[i].keys, "a section's keys changed on a write");
            check(after.values == before[i].values, "a value changed on a write");
        }
    }

    // The same bytes saved by hand over a file the program had read; the program then sets one
    // value and adds to one list.
    if (!text.empty()) {
        write_file(path, "[General]\nVersion=2\n[Update]\nInterval=5\n[Folder]\nFolderNum=1\nFolder1=A\n");
        profile_file program(path);
        program.set_lists({{"FolderNum", "Folder"}, {"SourceFileNum", "File"}});
        check(program.read_error() == 0, "the program's own file reports a read error");
        write_file(path, text);
        const profile_file hand(path);
        const std::string hand_interval = hand.read_string("Update", "Interval", "<none>");
        std::vector<std::string> hand_folders;
        hand.read_list("Folder", "FolderNum", "Folder", [&](std::string_view v) { hand_folders.emplace_back(v); });
        program.batch([&] {
            program.write_string("Update", "Interval", "17");
            const std::vector<std::string_view> folders = {"A", "B"};
            program.write_list("Folder", "FolderNum", "Folder", folders);
        });
        program.take_kept_hand_edits();

        const profile_file after(path);
        check(after.read_string("Update", "Interval", "<none>") == (hand_interval == "5" ? "17" : hand_interval),
              "the program's value where the hand left the key, the hand's where it changed it");
        std::vector<std::string> after_folders;
        after.read_list("Folder", "FolderNum", "Folder", [&](std::string_view v) { after_folders.emplace_back(v); });
        if (std::find(hand_folders.begin(), hand_folders.end(), "B") == hand_folders.end())
            hand_folders.push_back("B");
        check(after_folders == hand_folders, "the folder list is not the hand's with the program's folder");
        for (const std::string& section : sections) {
            if (nestwick::stricmp_equal(section, "Folder"))
                continue;
            section_view was = read_section(hand, section);
            section_view now = read_section(after, section);
            if (nestwick::stricmp_equal(section, "Update")) {
                for (section_view* view : {&was, &now}) {
                    for (std::size_t i = view->keys.size(); i-- > 0;) {
                        if (nestwick::stricmp_equal(view->keys[i], "Interval")) {
                            view->keys.erase(view->keys.begin() + static_cast<std::ptrdiff_t>(i));
                            view->values.erase(view->values.begin() + static_cast<std::ptrdiff_t>(i));
                        }
                    }
                }
                now.present = was.present; // the program's value may bring the section
            }
            check(now.present == was.present, "a section of the hand's came or went");
            check(now.keys == was.keys && now.values == was.values, "a key of the hand's changed");
        }
    }

    // The program's load of the same file. A version-1 file is converted and saved.
    write_file(path, text);
    profile_file file(path);
    // One tray for the run, as the program has: LoadSettings clears it first. (Its collator
    // costs more to make than a load.)
    static nestwick::tray_model tray{nestwick::text_order("")};
    nestwick::tray_settings settings(file, tray);
    settings.ReadWindowAndTimer();
    check(settings.backup_count() >= 1 &&
              settings.backup_count() <= nestwick::tray_settings::max_backup_count,
          "BackupCount out of its range");
    settings.LoadSettings();
    return 0;
}
