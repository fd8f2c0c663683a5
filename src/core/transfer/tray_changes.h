#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nestwick {

class tray_model;
class tray_node;

// Which files of the tray the file system's events named since a look or a pass last took
// them, so that the running program looks only at those. The folders watched are the tray
// folder, each sub-folder and the folder of each source. Everything is due again where events
// may have been missed (the system dropped some, or slept, or the tray changed); the files of a
// folder that could not be watched are due every slow_every_ns; and every file at least every
// full_every_ns, a safety net for what no event tells (a change on another computer sharing a
// network folder, a write through a mapping of the file). Looks and passes take what is due
// apart: what a look took is still due for the next pass. Times are a steady clock's
// nanoseconds, given by the caller.
class tray_changes {
public:
    using time_ns = std::int64_t;
    static constexpr time_ns second_ns = 1'000'000'000;
    static constexpr time_ns full_every_ns = 10 * 60 * second_ns;
    static constexpr time_ns slow_every_ns = 30 * second_ns;
    // A look waits this long after the first event of a burst, and begins no sooner than
    // look_spacing_ns after the one before: an edit is shown within a second, and a file
    // written to without a pause costs a look or so a second.
    static constexpr time_ns look_delay_ns = 150'000'000;
    static constexpr time_ns look_spacing_ns = 750'000'000;

    // What a look or a pass must look at.
    struct due {
        struct folder {
            bool whole = false; // every file of the folder
            std::unordered_set<std::string> sources;
        };
        bool all = false;
        // An entry of the tray folder changed: a sub-folder was made, renamed or taken away.
        bool tray_folder = false;
        // By the tray's folder name. A folder with no file named is due for its listing alone
        // (an editor's side file came or went, or a file of the user's).
        std::unordered_map<std::string, folder> folders;

        bool empty() const noexcept { return !all && !tray_folder && folders.empty(); }
        // Adds what other names.
        void add(const due& other);
        // Whether the file source of the tray's folder is due.
        bool names(const std::string& folder, const std::string& source) const;
        // The tray's files it names, in the tray's order.
        std::vector<const tray_node*> files_in(const tray_model& tray) const;
    };

    // A steady clock's time.
    static time_ns now();

    // Takes the tray as it is now and returns the folders to watch. Nothing becomes due by
    // this: a caller whose tray changed calls changed_all().
    std::vector<std::string> watch(const tray_model& tray);
    // Of the folders watch() returned, those that could not be watched (not there, or the
    // system's limit of watches reached): their files are looked at every slow_every_ns, and
    // everything is due once where one could be watched before. The files of one that could
    // not be watched before and can now are due.
    void not_watched(const std::vector<std::string>& folders);

    // An entry `name` of the watched folder changed (empty: the folder itself; folder_gone:
    // the folder went or was renamed). True where the folders to watch may have changed (a
    // watched folder went, an entry of the tray folder changed): watch() again.
    bool changed(const std::string& folder, const std::string& name, bool folder_gone);
    // Events may have been missed: everything is due for the next look and the next pass.
    void changed_all();
    // The next look is one at every file (the window comes on screen, a command ran).
    void look_at_all() noexcept { look_.pending.all = true; }

    // What a look must look at by now; it is due for looks no longer.
    due take_for_look(time_ns now);
    // The same for a pass.
    due take_for_pass(time_ns now);
    // A pass over every file begins now: nothing named so far is due for passes any more, and
    // the safety net counts from now.
    void pass_all_begins(time_ns now);
    // Paths a pass left (a copy still being saved, a failed write-back, a conflict, a missing
    // source): due again for the next pass. A path that is no source or copy of the tray
    // makes the next pass look at everything.
    void pass_again(const std::vector<std::string>& paths);

    // Whether some folder could not be watched.
    bool has_unwatched() const noexcept { return !unwatched_.empty(); }
    // Whether events named something a look has not taken yet.
    bool look_waiting() const noexcept { return !look_.pending.empty(); }
    // When the next look is due where no event comes: the next slow look or the safety net.
    time_ns next_look(time_ns now) const;

private:
    struct file_ref {
        std::string folder; // the tray's folder name
        std::string source;
    };
    struct watched {
        bool is_tray_folder = false;
        std::unordered_set<std::string> sub_folders; // of the tray folder: the names they have
        std::vector<std::string> sub_folder_of; // the tray folders that live in it
        std::unordered_map<std::string, std::vector<std::size_t>> names; // entry name: files_
    };
    struct consumer {
        due pending;
        time_ns last_all = std::numeric_limits<time_ns>::min() / 2;
        time_ns last_slow = std::numeric_limits<time_ns>::min() / 2;
    };

    // Makes a file of the tray due for c; a watched folder's files where it went, and its
    // sub-folder's listing (whole where it went).
    void add_file(consumer& c, std::size_t file);
    void add_watched(consumer& c, const watched& folder, bool gone);
    // The same for both the look and the pass.
    void add_file(std::size_t file);
    void add_watched(const watched& folder, bool gone);
    due take(consumer& c, time_ns now);

    std::vector<file_ref> files_;
    std::unordered_map<std::string, watched> folders_; // by path
    // A path of the tray's files (a source or a copy): files_.
    std::unordered_map<std::string, std::vector<std::size_t>> paths_;
    std::string tray_folder_;
    std::vector<std::string> unwatched_;
    std::vector<std::string> was_unwatched_; // before the last watch()
    consumer look_;
    consumer pass_;
};

} // namespace nestwick
