#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "os/os.h"

// Writing a file so that its name only ever stands for the old content or the whole new one:
// the content goes into a temporary file beside the target, reaches the disk, and only then
// takes the target's name; a failure or a kill at any point before leaves the target as it was.
// Everything reaches the system through nestwick::os, so its fault seam can fail any step.
namespace nestwick {

// The steps of a safe write, in the order they come.
enum class write_step {
    none,
    resolve,      // what the target is now, through a symbolic link
    make_folder,  // a missing folder on the way to the target, when asked for
    create,       // the temporary file
    write,        // content into the temporary file
    set_mode,
    set_time,
    flush,        // the content to disk
    close,        // where a file system reports writes it had deferred
    publish,      // the temporary file takes the target's name
    flush_folder, // the new name to disk
};

// The step's name as the user reads it, in Japanese.
std::string_view step_name(write_step step);

// Which step failed, the path it was about and its errno.
struct write_failure {
    write_step step = write_step::none;
    std::string path;
    int error = 0;

    // 「<path>」の<step>に失敗しました: <the system's text for error>; empty when nothing failed.
    std::string describe() const;
};

// One file written safely. Each step is one call, true on success; on failure errno is that
// of the failing call and failure() tells the step, the path and the errno. A caller runs the
// steps in order, all at once or spread out, as a batch of files does to share one flush per
// step among many:
//
//   resolve   (optional, done by create otherwise) looks at what would be replaced
//   create    the temporary file, mode 0600, beside the file that will be replaced
//   fill      write / copy_from / set_mode / set_time, or the caller's own calls on fd()
//   flush     fsync
//   close     (done by publish otherwise)
//   publish   rename onto the target
//   flush_folder
//
// Until published, the temporary file is removed when the object goes; once published,
// the object holds nothing that needs it.
class safe_file {
public:
    enum class publish_mode {
        replace,    // the new content replaces whatever file has the name
        no_replace, // the new content only takes a free name; EEXIST otherwise
    };
    enum class missing_folders { fail, make };

    explicit safe_file(std::string target, publish_mode mode = publish_mode::replace);
    ~safe_file();
    safe_file(safe_file&& other) noexcept;
    safe_file& operator=(safe_file&& other) noexcept;
    safe_file(const safe_file&) = delete;
    safe_file& operator=(const safe_file&) = delete;

    // Replacing: finds the file a symbolic link names, so that the link stays a link and the
    // file it names gets the new content, and notes the status of the file replaced. A folder
    // is refused with EISDIR. Taking a free name: the target stands as given and nothing is
    // looked at; a name taken meanwhile, by a link too, is refused at publish.
    bool resolve();
    // With missing_folders::make, the folders up to the target that do not exist are made
    // (mode 0700: what is written this way is the user's own).
    bool create(missing_folders folders = missing_folders::fail);

    // The open temporary file, -1 before create and after close.
    int fd() const noexcept { return fd_.get(); }
    bool write(std::string_view data);
    // The whole content of the regular file open as `in`; `seen`, when given, takes every byte
    // on its way (os::copy_data).
    bool copy_from(int in, os::byte_sink* seen = nullptr);
    bool set_mode(mode_t mode);
    bool set_time(const os::file_time& mtime);
    // For the caller's own calls on fd(): records the failure of `step` with the current errno,
    // keeps errno, and gives false.
    bool fail_at(write_step step);

    bool flush();
    bool close();
    bool publish();
    // Makes the target's new name durable. A batch that published many files in one folder
    // calls this once for the folder.
    bool flush_folder();

    const std::string& target() const noexcept { return target_; }
    // The file that is replaced: the target, or the file its symbolic link names.
    const std::string& destination() const noexcept { return destination_; }
    // The folder of destination(): where the temporary file is, and what flush_folder flushes.
    std::string folder() const;
    // The file replaced as resolve found it; none when the name is free or not looked at.
    const std::optional<os::file_status>& existing() const noexcept { return existing_; }
    // The temporary file while there is one.
    const std::string& temp_path() const noexcept { return temp_; }
    bool published() const noexcept { return published_; }

    const write_failure& failure() const noexcept { return failure_; }
    std::string describe() const { return failure_.describe(); }

private:
    bool record(write_step step, const std::string& path);
    bool make_folders();
    void discard() noexcept;

    std::string target_;
    std::string destination_;
    std::string temp_;
    std::optional<os::file_status> existing_;
    write_failure failure_;
    publish_mode mode_;
    os::unique_fd fd_;
    bool resolved_ = false;
    bool published_ = false;
};

// Whether a folder entry is a temporary file that a safe write of a file named `for_name`
// makes (beside the file a symbolic link names, so named after that file). Names so long
// that they were cut short share their temporary names with every name that begins alike.
bool is_own_temp_name(std::string_view entry, std::string_view for_name);
// Whether a folder entry has the form of a temporary name of the program's, whatever name it
// is for: what is_own_temp_of_any can say yes to.
bool looks_like_own_temp(std::string_view entry);
// Whether a folder entry is a temporary file of a safe write of any of names.
bool is_own_temp_of_any(std::string_view entry, const std::unordered_set<std::string>& names);

// Writes a whole small file in one call: created with its folders when missing (mode 0600),
// or replacing the file there, which keeps its mode; the folder flushed at the end. A failure
// at flush_folder comes after the new content took the name.
bool write_whole_file(const std::string& target, std::string_view content, write_failure& failure);

} // namespace nestwick
