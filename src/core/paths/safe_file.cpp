/*
 * Carries one file from a temporary name to its final one and recognises temporary names found in
 * a folder. resolve settles destination_ and existing_, create opens the temporary file beside
 * that destination, the filling calls work on fd_, and publish closes it and renames it. Each
 * failing step passes through record, which keeps the step, path and errno for describe. An object
 * that goes before publishing removes its temporary file through discard. The name tests at the
 * end work on text alone, and write_whole_file runs the whole sequence in one call.
 */
#include "paths/safe_file.h"

#include <climits>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "messages/os_error.h"
#include "paths/path_string.h"

namespace nestwick {

// describe sets these texts between の and に失敗しました, so each has to be a noun phrase. The return
// after the switch serves a value outside the enumeration.
std::string_view step_name(write_step step)
{
    switch (step) {
    case write_step::none: return "";
    case write_step::resolve: return "書き込み先の確認";
    case write_step::make_folder: return "フォルダの作成";
    case write_step::create: return "一時ファイルの作成";
    case write_step::write: return "書き込み";
    case write_step::set_mode: return "アクセス権の設定";
    case write_step::set_time: return "更新日時の設定";
    case write_step::flush: return "ディスクへの書き出し";
    case write_step::close: return "書き込みの完了";
    case write_step::publish: return "名前の変更";
    case write_step::flush_folder: return "フォルダの書き出し";
    }
    return "";
}

std::string write_failure::describe() const
{
    if (step == write_step::none && error == 0)
        return std::string();
    std::string text = "「";
    text.append(path).append("」の").append(step_name(step)).append("に失敗しました: ");
    text.append(posix_error(error).text());
    return text;
}

// destination_ copies the member target_, not the parameter, which has been moved from by then.
// This relies on target_ being declared first.
safe_file::safe_file(std::string target, publish_mode mode)
    : target_(std::move(target)), destination_(target_), mode_(mode)
{
}

safe_file::~safe_file() { discard(); }

// temp_ is exchanged for an empty string because a moved-from string may still hold its text; the
// other object's destructor would then delete the file that now belongs here.
safe_file::safe_file(safe_file&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      temp_(std::exchange(other.temp_, std::string())),
      existing_(std::move(other.existing_)),
      failure_(std::move(other.failure_)),
      mode_(other.mode_),
      fd_(std::move(other.fd_)),
      resolved_(other.resolved_),
      published_(other.published_)
{
}

safe_file& safe_file::operator=(safe_file&& other) noexcept
{
    // Without this test a self-assignment would discard the object's own temporary file before
    // taking it over.
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        destination_ = std::move(other.destination_);
        temp_ = std::exchange(other.temp_, std::string());
        existing_ = std::move(other.existing_);
        failure_ = std::move(other.failure_);
        mode_ = other.mode_;
        fd_ = std::move(other.fd_);
        resolved_ = other.resolved_;
        published_ = other.published_;
    }
    return *this;
}

// Emptying temp_ makes a second call find nothing to delete, as when the destructor follows a move
// assignment.
void safe_file::discard() noexcept
{
    // Runs on the way out of a failed step: the caller still reads that step's errno.
    const int error = errno;
    fd_.reset();
    if (!temp_.empty() && !published_)
        os::unlink(temp_);
    temp_.clear();
    errno = error;
}

// Must directly follow the failed call, since it reads the current errno. It gives false so that a
// step can be written as call || record(...). A later failure replaces the one noted before.
bool safe_file::record(write_step step, const std::string& path)
{
    failure_ = {step, path, errno};
    return false;
}

bool safe_file::fail_at(write_step step) { return record(step, destination_); }

bool safe_file::resolve()
{
    // Starts from the target as given, so a repeated call forgets what an earlier one found. With
    // no_replace it ends there and existing_ stays empty.
    resolved_ = true;
    destination_ = target_;
    existing_.reset();
    if (mode_ == publish_mode::no_replace)
        return true;

    os::file_status status;
    // ENOENT is success: the name is free and existing_ stays empty. Other errors leave unknown
    // what would be replaced, so they fail.
    if (!os::lstat(target_, status))
        return errno == ENOENT || record(write_step::resolve, target_);
    // Renaming onto the link itself would turn it into a plain file.
    if (status.type == os::file_type::symlink &&
        (!os::realpath(target_, destination_) || !os::stat(destination_, status)))
        return record(write_step::resolve, target_);
    // For a symbolic link status now describes the file it names, so a link to a folder is refused
    // as well.
    if (status.type == os::file_type::directory) {
        errno = EISDIR;
        return record(write_step::resolve, destination_);
    }
    existing_ = status;
    return true;
}

bool safe_file::make_folders()
{
    // Upwards only as far as folders are missing, so that the folders that stand (up to the
    // root) are not each asked again; then the missing ones, outermost first.
    std::vector<std::string> missing;
    // With only /a standing and /a/b/c/f as destination, /a/b/c fails with ENOENT and is noted,
    // /a/b is made and ends the climb, and the second loop makes /a/b/c.
    for (std::string folder = directory_part(destination_);;) {
        if (os::make_dir(folder, 0700) || errno == EEXIST)
            break;
        std::string parent = directory_part(folder);
        // The climb can end without a standing folder: a relative path runs out of parents, and
        // the root is its own parent. Going on would never finish.
        if (errno != ENOENT || parent.empty() || parent == folder)
            return record(write_step::make_folder, folder);
        missing.push_back(std::move(folder));
        folder = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the climb.
        if (!os::make_dir(*it, 0700) && errno != EEXIST)
            return record(write_step::make_folder, *it);
    }
    return true;
}

bool safe_file::create(missing_folders folders)
{
    // Three tests cover the object's life: fd_ while the file is open, temp_ once it is closed,
    // published_ after the rename.
    if (fd_ || !temp_.empty() || published_) {
        errno = EINVAL; // one temporary file per object
        return record(write_step::create, destination_);
    }
    if (!resolved_ && !resolve())
        return false;
    fd_.reset(os::create_temp(destination_, temp_));
    // Folders are made only after a first attempt shows that one is missing, so the usual case
    // costs no extra calls. A destination without a directory part lies in the current folder,
    // where there is nothing to make.
    if (!fd_ && errno == ENOENT && folders == missing_folders::make &&
        !directory_part(destination_).empty()) {
        if (!make_folders())
            return false;
        fd_.reset(os::create_temp(destination_, temp_));
    }
    if (!fd_)
        return record(write_step::create, destination_);
    return true;
}

bool safe_file::write(std::string_view data)
{
    // The failure names destination_ rather than the temporary file, as it does in the other
    // filling steps.
    return os::write_all(fd_.get(), data.data(), data.size()) || record(write_step::write, destination_);
}

bool safe_file::copy_from(int in, os::byte_sink* seen)
{
    return os::copy_data(in, fd_.get(), seen) || record(write_step::write, destination_);
}

bool safe_file::set_mode(mode_t mode)
{
    if (os::fchmod(fd_.get(), mode))
        return true;
    // FAT and exFAT through FUSE and some network shares hold no permission bits and refuse
    // to set them: every file there has what the mount gives it.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    return record(write_step::set_mode, destination_);
}

bool safe_file::set_time(const os::file_time& mtime)
{
    return os::set_mtime(fd_.get(), mtime) || record(write_step::set_time, destination_);
}

bool safe_file::flush()
{
    // publish does not do this itself. Without a flush before it, a power loss could leave the new
    // name on content that never reached the disk.
    return os::fsync(fd_.get()) || record(write_step::flush, destination_);
}

bool safe_file::close()
{
    // Gone even when the close reports an error.
    return fd_.close() || record(write_step::close, destination_);
}

bool safe_file::publish()
{
    // A close that reports a deferred write error must stop the content taking the name.
    if (!close())
        return false;
    const bool moved = mode_ == publish_mode::replace ? os::rename_replace(temp_, destination_)
                                                      : os::rename_noreplace(temp_, destination_);
    // temp_ is still set after a failed rename, so discard removes the file later.
    if (!moved)
        return record(write_step::publish, destination_);
    published_ = true;
    temp_.clear();
    return true;
}

std::string safe_file::folder() const
{
    // A destination such as "f" has no directory part; "." gives flush_folder a path it can open.
    std::string folder = directory_part(destination_);
    if (folder.empty())
        folder = ".";
    return folder;
}

bool safe_file::flush_folder()
{
    const std::string path = folder();
    // Unlike the other late steps this reports the folder. published_ stays true, since the rename
    // has already happened.
    return os::fsync_folder(path) || record(write_step::flush_folder, path);
}

bool is_own_temp_name(std::string_view entry, std::string_view for_name)
{
    if (for_name.empty() || for_name.find('/') != std::string_view::npos)
        return false;
    // The prefix comes from the same os function family that makes the names. The exact length is
    // compared first, so a longer or shorter tail is turned away before its characters are looked
    // at.
    const std::string prefix = os::temp_name_prefix(for_name);
    if (entry.size() != prefix.size() + os::temp_name_random || !entry.starts_with(prefix))
        return false;
    // mkostemp fills in ASCII letters and digits only.
    const auto generated = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       generated);
}

namespace {

// Has to agree with what os::temp_name_prefix puts after the name, or looks_like_own_temp turns
// real temporary names away.
constexpr std::string_view temp_mark = ".nestwick-";

} // namespace

bool looks_like_own_temp(std::string_view entry)
{
    if (entry.empty() || entry[0] != '.')
        return false;
    // The last mark counts, since the file's own name may contain the same text. At index 0 the
    // mark would take up the leading dot and leave no room for a name.
    const std::size_t at = entry.rfind(temp_mark);
    return at != std::string_view::npos && at >= 1;
}

bool is_own_temp_of_any(std::string_view entry, const std::unordered_set<std::string>& names)
{
    if (!looks_like_own_temp(entry))
        return false;
    const std::size_t at = entry.rfind(temp_mark);
    // In an entry beginning .a.txt.nestwick- the mark is at 6, so the five characters from index 1
    // give a.txt. One lookup then settles the usual case without going through all names.
    const std::string name(entry.substr(1, at - 1));
    if (names.count(name) > 0 && is_own_temp_name(entry, name))
        return true;
    // Shorter entries were not cut, so the failed lookup is final for them. Only entries near the
    // length limit pay for the scan below.
    if (entry.size() < NAME_MAX - 1)
        return false;
    // A name cut short to fit: any name it could stand for.
    return std::any_of(names.begin(), names.end(), [&](const std::string& candidate) {
        return candidate.size() >= name.size() && is_own_temp_name(entry, candidate);
    });
}

bool write_whole_file(const std::string& target, std::string_view content, write_failure& failure)
{
    safe_file file(target);
    // The chain stops at the first failing step, and the destructor then removes an unpublished
    // temporary file. existing() is filled by the resolve inside create, so set_mode must come
    // after it. The mask keeps the permission and special bits and drops the file type: 0100644
    // becomes 0644.
    const bool written = file.create(safe_file::missing_folders::make) &&
                         (!file.existing() || file.set_mode(file.existing()->mode & 07777)) &&
                         file.write(content) && file.flush() && file.publish() &&
                         file.flush_folder();
    // Assigned on success too, which clears whatever an earlier call left in the caller's failure.
    failure = file.failure();
    return written;
}

} // namespace nestwick
