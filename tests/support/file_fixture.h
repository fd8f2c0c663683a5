#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/temp_dir.h"

namespace nestwick::testing {

// Two modification times far from now and from each other, the later with nanoseconds, so
// that a copy made "now" never meets either by chance.
inline constexpr os::file_time old_time{1'600'000'000, 100};
inline constexpr os::file_time new_time{1'600'000'100, 123'456'789};

// A fresh folder for the files of one test, and what a test needs to tell what happened on
// disk in it. Names are relative to the folder. Armed faults never outlive the test.
class file_fixture : public ::testing::Test {
public:
    void TearDown() override { os::clear_faults(); }

    std::string at(const std::string& name) const { return dir / name; }

    // The content of a file, or nothing when no file stands there.
    std::optional<std::string> content(const std::string& name) const
    {
        os::file_status status;
        if (!os::lstat(at(name), status))
            return std::nullopt;
        return read_file(at(name));
    }

    // Whether anything (a file, a folder, a link) has the name.
    bool exists(const std::string& name) const
    {
        os::file_status status;
        return os::lstat(at(name), status);
    }

    // The names in a folder, sorted.
    std::vector<std::string> names_in(const std::string& folder) const { return folder_names(at(folder)); }

    temp_dir dir;
};

} // namespace nestwick::testing
