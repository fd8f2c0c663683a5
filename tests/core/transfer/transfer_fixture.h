#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace nestwick::testing {

// A fresh folder for the files of one test, with helpers that make its files and folders
// as a test of the engine needs them.
class transfer_fixture : public file_fixture {
protected:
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

    os::file_status status_of(const std::string& name) const
    {
        os::file_status status;
        EXPECT_TRUE(os::lstat(at(name), status)) << name;
        return status;
    }
};

} // namespace nestwick::testing
