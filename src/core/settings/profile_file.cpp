#include "settings/profile_file.h"

#include <cerrno>
#include <utility>

#include "paths/safe_file.h"
#include "os/os.h"
#include "settings/profile_write_error.h"

namespace nestwick {

profile_file::profile_file(std::string path) : path_(std::move(path)) {}

profile_file::~profile_file() = default;

std::optional<std::string> profile_file::read_file() const
{
    const os::unique_fd fd(os::open_read(path_));
    if (!fd)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text;
    os::file_status status;
    if (os::fstat(fd.get(), status) && status.type == os::file_type::regular)
        text.reserve(status.size);
    // A read-only descriptor has nothing deferred to report: it closes on the way out.
    if (!os::read_all(fd.get(), text))
        return std::nullopt;
    return text;
}

void profile_file::ensure_loaded() const
{
    if (loaded_)
        return;
    loaded_ = true;
    std::optional<std::string> text = read_file();
    if (!text) {
        read_error_ = errno;
        return;
    }
    text_ = profile_text(*text);
    base_ = std::move(*text);
}

int profile_file::read_error() const
{
    ensure_loaded();
    return read_error_;
}

const profile_text& profile_file::readable() const
{
    ensure_loaded();
    return text_;
}

void profile_file::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    ensure_loaded();
    if (text_.write_string(section, key, value)) {
        dirty_ = true;
        changed();
    }
}

void profile_file::write_list(std::string_view section, std::string_view count_key,
                              std::string_view prefix, std::span<const std::string_view> values)
{
    ensure_loaded();
    if (text_.write_list(section, count_key, prefix, values)) {
        dirty_ = true;
        changed();
    }
}

void profile_file::write_integer(std::string_view section, std::string_view key, std::int32_t value)
{
    write_string(section, key, std::to_string(value));
}

void profile_file::write_bool(std::string_view section, std::string_view key, bool value)
{
    write_string(section, key, value ? "1" : "0");
}

void profile_file::erase_section(std::string_view section)
{
    ensure_loaded();
    if (text_.erase_section(section)) {
        dirty_ = true;
        changed();
    }
}

void profile_file::erase_keys(std::string_view section,
                              const std::function<bool(std::string_view)>& which)
{
    ensure_loaded();
    if (text_.erase_keys(section, which)) {
        dirty_ = true;
        changed();
    }
}

void profile_file::batch(const std::function<void()>& changes)
{
    ensure_loaded();
    ++batch_depth_;
    try {
        changes();
    } catch (...) {
        --batch_depth_;
        throw;
    }
    --batch_depth_;
    changed();
}

std::vector<kept_hand_edit> profile_file::take_kept_hand_edits()
{
    return std::exchange(kept_, {});
}

void profile_file::changed()
{
    if (batch_depth_ == 0 && dirty_)
        write_out();
}

void profile_file::write_out()
{
    if (read_error_ != 0)
        throw profile_write_error(path_, read_error_);

    // The file is read again before every write: an editor may have saved it a moment ago, in
    // place and at its old size, which neither its size nor its times (kept to the kernel's
    // tick) would tell.
    std::optional<std::string> theirs = read_file();
    if (!theirs)
        throw profile_write_error(path_, errno);
    // Gone or emptied is no edit to keep: the whole text goes out again. So does a file that
    // holds just what the program last read or wrote.
    if (theirs->empty() || *theirs == base_)
        theirs.reset();

    std::string out;
    if (theirs) {
        // A value taken from the hand goes into the program's text at once, whether or not
        // this write goes through.
        out = merge_profiles(profile_text(base_), text_, *theirs, lists_, kept_).text();
        if (out == *theirs) {
            // Nothing of the program's is left to add: the file stays as the hand left it.
            dirty_ = false;
            base_ = text_.text();
            return;
        }
    } else {
        out = text_.text();
    }

    // The configuration folder may not exist yet on a fresh account; write_whole_file makes it.
    write_failure failure;
    const bool written = write_whole_file(path_, out, failure);
    // A failed flush of the folder comes after the new content took the name: the change is
    // in the file, only its durability is in doubt.
    if (written || failure.step == write_step::flush_folder) {
        dirty_ = false;
        base_ = theirs ? text_.text() : std::move(out);
    }
    if (!written)
        throw profile_write_error(path_, failure);
}

} // namespace nestwick
