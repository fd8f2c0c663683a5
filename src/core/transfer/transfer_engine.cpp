#include "transfer/transfer_engine.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/os_error.h"
#include "messages/wait_cursor.h"
#include "paths/file_system.h"
#include "paths/path_string.h"
#include "paths/safe_file.h"
#include "transfer/write_back_batch.h"

namespace nestwick {
namespace {

class system_clock final : public transfer_engine::clock {
public:
    os::file_time now() override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return {ts.tv_sec, ts.tv_nsec};
    }
    void sleep_ms(int milliseconds) override
    {
        timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

system_clock default_clock;

} // namespace

transfer_engine::transfer_engine(tray_model& tray, sync_record& record)
    : tray_(tray), record_(record), clock_(&default_clock)
{
}

transfer_engine::~transfer_engine() = default;

void transfer_engine::set_clock(clock* c) { clock_ = c ? c : &default_clock; }

bool transfer_engine::clock::fs_now(const std::string& folder, os::file_time& now)
{
    return os::fs_time_now(folder, now);
}

void transfer_engine::trust_noted()
{
    record_.trust_marks([this](const std::string& path, dev_t device, os::file_time& now) {
        // The probe goes where the program writes anyway when it can: the tray folder, when it
        // lies on the same file system. Else the folder of the file itself (an unnamed file
        // there, where the file system offers one); a link's own folder may lie on another
        // file system than the file it names.
        std::vector<std::string> folders;
        if (!tray_.TrayFolder().empty())
            folders.push_back(tray_.TrayFolder());
        folders.push_back(directory_part(path).empty() ? std::string(".") : directory_part(path));
        std::string target;
        if (os::realpath(path, target))
            folders.push_back(directory_part(target));
        for (const std::string& folder : folders) {
            os::file_status status;
            if (os::stat(folder, status) && status.type == os::file_type::directory &&
                status.device == device && clock_->fs_now(folder, now))
                return true;
        }
        return false;
    });
}

void transfer_engine::ensure_recovered()
{
    if (!recovering_ && recovered_load_ != record_.load_stamp())
        recover();
}

void transfer_engine::problem_at(problem::kind what, const std::string& path, int error,
                                 std::string detail)
{
    // One operation may meet the same thing twice (a record that cannot be written, a source
    // gone): it is told once.
    for (const problem& p : problems_)
        if (p.what == what && p.path == path)
            return;
    problems_.push_back({what, path, error, std::move(detail)});
}

bool transfer_engine::save_record()
{
    if (record_.save())
        return true;
    const int error = errno;
    problem_at(problem::kind::record_failed, record_.failed_path(), error, record_.failure_text());
    errno = error;
    return false;
}

} // namespace nestwick
