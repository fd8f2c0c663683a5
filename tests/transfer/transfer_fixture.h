#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/os.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace nestwick::testing {

inline constexpr os::file_time old_time{1'600'000'000, 100};
inline constexpr os::file_time new_time{1'600'000'100, 123'456'789};

// A fresh folder with the files of one test, and what a test needs to tell what happened on
// disk. Armed faults never outlive the test.
class transfer_fixture : public ::testing::Test {
protected:
    void TearDown() override { os::clear_faults(); }

    std::string at(const std::string& name) const { return dir / name; }

    void make_folder(const std::string& name) const
    {
        ASSERT_TRUE(os::make_dir(at(name))) << name << ": " << errno;
    }

    void make_file(const std::string& name, const std::string& content,
                   os::file_time mtime = old_time, mode_t mode = 0644) const
    {
        write_file(at(name), content);
        ASSERT_EQ(::chmod(at(name).c_str(), mode), 0) << name;
        ASSERT_TRUE(os::set_path_mtime(at(name), mtime)) << name;
    }

    // The content of a file, or nothing when no file stands there.
    std::optional<std::string> content(const std::string& name) const
    {
        os::file_status status;
        if (!os::lstat(at(name), status))
            return std::nullopt;
        return read_file(at(name));
    }

    os::file_status status_of(const std::string& name) const
    {
        os::file_status status;
        EXPECT_TRUE(os::lstat(at(name), status)) << name;
        return status;
    }

    std::vector<std::string> names_in(const std::string& folder) const { return folder_names(at(folder)); }

    bool exists(const std::string& name) const
    {
        os::file_status status;
        return os::lstat(at(name), status);
    }

    temp_dir dir;
};

} // namespace nestwick::testing
