#include "transfer/transfer_engine.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paths/content_print.h"
#include "paths/file_system.h"
#include "paths/name_rules.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/tray_survey.h"

namespace nestwick {


bool transfer_engine::stage_copy(const std::string& source, const std::string& copy,
                                 made_copy& made, bool direct)
{
    made.source = source;
    made.copy = copy;
    const os::unique_fd in(os::open_read(source));
    if (!in)
        return false;
    if (!os::fstat(in.get(), made.source_status))
        return false;
    if (made.source_status.type != os::file_type::regular) {
        errno = made.source_status.type == os::file_type::directory ? EISDIR : EINVAL;
        return false;
    }
    const mode_t mode = made.source_status.mode & permission_bits;
    print_builder print;
    if (direct) {
        // Into a sub-folder still under its hidden name: nobody sees the copy before the folder
        // takes its name, so it needs no name of its own on the way.
        os::unique_fd out(os::create_exclusive(copy, 0600));
        if (!out)
            return false;
        // Its status is taken on the open file once the last of it is set: the mark the record
        // notes, with no look by name.
        const bool written =
            os::copy_data(in.get(), out.get(), &print,
                          static_cast<std::int64_t>(made.source_status.size)) &&
            (os::fchmod(out.get(), mode) || errno == EPERM || errno == ENOTSUP ||
             errno == EOPNOTSUPP || errno == ENOSYS) &&
            os::set_mtime(out.get(), made.source_status.mtime, &made.source_status.atime) &&
            os::fstat(out.get(), made.copy_status) && out.close();
        if (!written) {
            const int error = errno;
            os::unlink(copy);
            errno = error;
            return false;
        }
    } else {
        // Beside copies the user sees: whole under a temporary name first, so that no half
        // copy ever stands under the copy's name to be taken for an edit.
        made.staged.emplace(copy, safe_file::publish_mode::no_replace);
        if (!made.staged->create() || !made.staged->copy_from(in.get(), &print) ||
            !made.staged->set_mode(mode) || !made.staged->set_time(made.source_status.mtime)) {
            made.staged.reset();
            return false;
        }
    }
    made.print = print.print();
    return true;
}

bool transfer_engine::copy_name_refused(const std::string& folder, const std::string& copy)
{
    if (!breaks_windows_name_rules(file_name_part(copy)))
        return false;
    os::file_status status;
    if (!os::stat(folder, status))
        return false; // what cannot be looked at is told when the copy is made
    const auto known = windows_names_.find(status.device);
    if (known != windows_names_.end())
        return known->second;
    return windows_names_[status.device] = has_windows_name_rules(folder);
}

void transfer_engine::tell_copy_failed(const std::string& source, const std::string& copy, int error)
{
    os::file_status status;
    if (!os::stat(source, status) && (errno == ENOENT || errno == ENOTDIR))
        problem_at(problem::kind::source_missing, source, errno);
    else if (name_refused_by(directory_part(copy), file_name_part(copy), error))
        problem_at(problem::kind::name_refused, source, error);
    else
        problem_at(problem::kind::copy_failed, source, error);
}

std::size_t transfer_engine::publish_copies(const std::string& sub_folder, std::vector<made_copy>& made,
                                           copies_result& result, std::vector<std::string>* taken)
{
    // On disk before the record names them, and on record before they take their names: a
    // copy that came back empty after a power loss is never taken for an edit, and one a kill
    // left without a note is known by its content.
    if (made.empty())
        return 0;
    if (!os::sync_file_system(sub_folder)) {
        result.failed_source = made.front().source;
        result.failed_path = sub_folder;
        result.error = errno;
        return 0;
    }
    for (const made_copy& m : made)
        record_.note_made(sub_folder, m.source, m.source_status, m.print);
    save_record();
    std::vector<std::string> placed; // the copies that took their names
    std::vector<bool> took(made.size(), false);
    for (std::size_t i = 0; i < made.size(); ++i) {
        made_copy& m = made[i];
        if (m.staged->close() && m.staged->publish()) {
            placed.push_back(m.copy);
            took[i] = true;
            continue;
        }
        // A file system that folds case takes the name for one just placed: that file's copy,
        // never replaced.
        if (taken && errno == EEXIST && name_taken_by(placed, m.copy)) {
            taken->push_back(m.source);
            continue;
        }
        if (result.error == 0) {
            result.failed_source = m.source;
            result.failed_path = m.copy;
            result.error = errno;
        }
        break;
    }
    // What did not take its name is not the program's copy.
    for (std::size_t i = 0; i < made.size(); ++i)
        if (!took[i])
            record_.forget_file(sub_folder, made[i].source);
    if (!placed.empty())
        os::fsync_folder(sub_folder); // a name lost to a power loss is a copy missing, made again
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (!took[i])
            continue;
        os::file_status status;
        if (os::lstat(made[i].copy, status))
            record_.note_copy_seen(sub_folder, made[i].source, status);
        result.made.push_back(made[i].source);
    }
    return placed.size();
}

transfer_engine::copies_result transfer_engine::make_copies(const std::string& sub_folder,
                                                            const std::vector<std::string>& sources)
{
    problems_.clear();
    ensure_recovered();
    copies_result result;
    std::vector<made_copy> made;
    for (const std::string& source : sources) {
        made_copy m;
        const std::string copy = copy_path_in(sub_folder, source);
        if (copy_name_refused(sub_folder, copy)) {
            problem_at(problem::kind::name_refused, source);
            result.refused.push_back(source);
            continue;
        }
        if (!stage_copy(source, copy, m, false)) {
            const int error = errno;
            os::file_status status;
            if (os::stat(source, status) && name_refused_by(sub_folder, file_name_part(copy), error)) {
                problem_at(problem::kind::name_refused, source, error);
                result.refused.push_back(source);
                continue;
            }
            errno = error;
            result.failed_source = source;
            result.failed_path = copy;
            result.error = errno;
            break;
        }
        made.push_back(std::move(m));
    }
    publish_copies(sub_folder, made, result);
    trust_noted();
    save_record();
    errno = result.error;
    return result;
}

} // namespace nestwick
