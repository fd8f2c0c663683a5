#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nestwick {

class transfer_engine;
class tray_model;
class tray_node;

// When a copy saved in a watched sub-folder is written back: once nothing has changed it for
// the settle time, so that a burst of writes (an editor saving in pieces, or writing a
// temporary file and renaming it over the copy) gives one write-back. Only the names of the
// tray's copies count; an editor's swap and backup files beside them do not. Times are a
// steady clock's nanoseconds, given by the caller, so tests need not wait.
class save_watch {
public:
    using time_ns = std::int64_t;
    // As long as the engine's own settle time: a copy due here is settled for the engine too.
    static constexpr time_ns settle_ns = 2'000'000'000;

    // Takes the tray's copies as the ones to watch and returns the sub-folders they are in.
    // A change still waiting for a copy the tray keeps goes on waiting.
    std::vector<std::string> watch(const tray_model& tray);

    // An entry of the watched sub-folder folder changed at now; false when it is no copy.
    bool changed(const std::string& folder, const std::string& name, time_ns now);
    // Changes may have been missed (the system dropped events): every copy is looked at.
    void changed_all(time_ns now);
    // A copy the write-back left, being saved still: looked at again once it has settled.
    void again(const std::string& copy, time_ns now);

    // The copies left alone for settle_ns by now; they stop waiting.
    std::vector<std::string> take_due(time_ns now);
    // When the next copy falls due; nothing when none waits.
    std::optional<time_ns> next_due() const;
    bool waiting() const noexcept { return !last_change_.empty(); }

private:
    std::unordered_set<std::string> copies_;
    std::unordered_map<std::string, time_ns> last_change_;
};

// Writes back the copies a save_watch finds due, through the engine's quiet pass.
class write_back_on_save {
public:
    enum class result {
        nothing_due,
        held, // a pass or a command of the user's runs: what is due waits for it
        ran,  // the engine's problems() tell what the write-back left
    };

    write_back_on_save(tray_model& tray, transfer_engine& engine) : tray_(tray), engine_(engine) {}

    save_watch& watch() noexcept { return watch_; }

    // Writes back what has settled by now unless blocked; a copy still being written is left
    // to a later run.
    result run(save_watch::time_ns now, bool blocked);

    // The same in steps, for a caller that writes back on another thread: the copies due by
    // now (they stop waiting), the tray's files they are the copies of when the write-back
    // starts (a file that left the tray meanwhile is dropped; covered() tells the rest), and,
    // once the engine's UpdateFiles over those has run, the copies it left wait again.
    bool due(save_watch::time_ns now) const;
    std::vector<std::string> take_due(save_watch::time_ns now) { return watch_.take_due(now); }
    std::vector<const tray_node*> files_of(const std::vector<std::string>& copies);
    void written_back(save_watch::time_ns now);
    // The sources of the files the last run looked at.
    const std::vector<std::string>& covered() const noexcept { return covered_; }

private:
    tray_model& tray_;
    transfer_engine& engine_;
    save_watch watch_;
    std::vector<std::string> covered_;
};

} // namespace nestwick
