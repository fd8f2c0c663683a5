#include "paths/trash.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "os/os.h"
#include "support/file_fixture.h"

namespace nestwick {
namespace {

class TrashTest : public testing::file_fixture {
protected:
    void SetUp() override { ASSERT_TRUE(os::make_dir(at("data"))); }

    bool trash(const std::string& name, std::string* where = nullptr)
    {
        return move_to_trash(at(name), at("data").c_str(), nullptr, 0, where);
    }
};

// A file goes under its own name, with an info file that says where it stood and when, so that
// a file manager can put it back; a second of the same name takes a name of its own.
TEST_F(TrashTest, a_file_goes_to_the_home_trash_with_what_puts_it_back)
{
    testing::write_file(at("a b%.txt~"), "first");
    std::string where;
    ASSERT_TRUE(trash("a b%.txt~", &where)) << errno;
    EXPECT_EQ(where, at("data/Trash/files/a b%.txt~"));
    EXPECT_FALSE(exists("a b%.txt~"));
    EXPECT_EQ(content("data/Trash/files/a b%.txt~"), "first");
    const std::string info = content("data/Trash/info/a b%.txt~.trashinfo").value_or("");
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + at("a%20b%25.txt~") + "\n");
    EXPECT_NE(info.find("\nDeletionDate=19"), std::string::npos) << info;

    testing::write_file(at("a b%.txt~"), "second");
    ASSERT_TRUE(trash("a b%.txt~", &where));
    EXPECT_EQ(where, at("data/Trash/files/a b%.txt~.2"));
    EXPECT_EQ(content("data/Trash/files/a b%.txt~"), "first");
    EXPECT_TRUE(exists("data/Trash/info/a b%.txt~.2.trashinfo"));
}

// A step that fails leaves the file where it stood and no info file that names nothing.
TEST_F(TrashTest, a_failure_leaves_the_file_where_it_stood)
{
    testing::write_file(at("x~"), "kept");
    const struct {
        os::op step;
        int error;
    } cases[] = {{os::op::rename_noreplace, EIO}, {os::op::write_all, ENOSPC}, {os::op::create_exclusive, EACCES}};
    for (const auto& c : cases) {
        os::scoped_fault fault(c.step, 1, c.error);
        EXPECT_FALSE(trash("x~"));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(content("x~"), "kept");
        EXPECT_TRUE(names_in("data/Trash/info").empty());
    }
}

} // namespace
} // namespace nestwick
