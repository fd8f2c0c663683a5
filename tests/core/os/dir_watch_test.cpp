// Watching folders for saves: a write in place, a new file renamed over an old one, and a
// folder that goes, as the system reports them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/dir_watch.h"
#include "os/os.h"
#include "support/temp_dir.h"

namespace nestwick {
namespace {

using testing::temp_dir;
using testing::write_file;

// The names events were reported for, once the system has them ready.
std::vector<std::string> names_seen(os::dir_watch& watch, bool* folder_gone = nullptr)
{
    pollfd ready{watch.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 1000), 1);
    std::vector<std::string> names;
    for (const os::dir_watch::event& e : watch.read()) {
        if (!e.name.empty() && std::find(names.begin(), names.end(), e.name) == names.end())
            names.push_back(e.name);
        if (folder_gone)
            *folder_gone = *folder_gone || e.folder_gone;
    }
    return names;
}

TEST(DirWatch, SeesSavesInPlaceAndRenamedOverTheFile)
{
    temp_dir dir;
    ASSERT_TRUE(os::make_dir(dir / "A"));
    write_file(dir / "A/plan.txt", "old");
    os::dir_watch watch;
    ASSERT_TRUE(watch.open());
    EXPECT_TRUE(watch.watch_only({dir / "A"}).empty());
    EXPECT_TRUE(watch.read().empty()) << "nothing waits before a change";

    write_file(dir / "A/plan.txt", "saved in place");
    EXPECT_EQ(names_seen(watch), std::vector<std::string>{"plan.txt"});

    // The new file has its own inode: only the folder still knows the name.
    write_file(dir / "A/plan.txt.new", "saved by rename");
    ASSERT_EQ(::rename((dir / "A/plan.txt.new").c_str(), (dir / "A/plan.txt").c_str()), 0);
    const std::vector<std::string> names = names_seen(watch);
    EXPECT_NE(std::find(names.begin(), names.end(), "plan.txt"), names.end());

    write_file(dir / "A/plan.txt", "and again");
    EXPECT_EQ(names_seen(watch), std::vector<std::string>{"plan.txt"});
}

TEST(DirWatch, WatchesOnlyTheFoldersGivenAndTellsTheOnesItCannot)
{
    temp_dir dir;
    ASSERT_TRUE(os::make_dir(dir / "A"));
    ASSERT_TRUE(os::make_dir(dir / "B"));
    os::dir_watch watch;
    ASSERT_TRUE(watch.open());
    EXPECT_TRUE(watch.watch_only({dir / "A", dir / "B"}).empty());
    const auto failed = watch.watch_only({dir / "B", dir / "missing"});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, dir / "missing");
    EXPECT_EQ(failed[0].second, ENOENT);

    write_file(dir / "A/not watched now", "x");
    write_file(dir / "B/watched", "x");
    EXPECT_EQ(names_seen(watch), std::vector<std::string>{"watched"});

    bool gone = false;
    ASSERT_EQ(::unlink((dir / "B/watched").c_str()), 0);
    ASSERT_TRUE(os::remove_dir(dir / "B"));
    names_seen(watch, &gone);
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace nestwick
