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
    record_.trust_marks([this](const std::string& path, os::file_time& now) {
        // A source is looked at where it lies; a probe needs a folder of the same file system,
        // which a link's own folder may not be.
        std::string folder = directory_part(path);
        if (folder.empty())
            folder = ".";
        os::file_status status;
        if (os::stat(folder, status) && status.type == os::file_type::directory &&
            clock_->fs_now(folder, now))
            return true;
        std::string target;
        return os::realpath(path, target) && clock_->fs_now(directory_part(target), now);
    });
}

void transfer_engine::ensure_recovered()
{
    if (!recovering_ && recovered_load_ != record_.load_count())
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
    problem_at(problem::kind::record_failed, record_.failed_path(), errno, record_.failure_text());
    return false;
}

} // namespace nestwick
