/*
 * Tests of compare_files, run on real files. The compare helper writes two strings out as files
 * and hands their paths over; shown flattens the resulting rows into short strings, so a whole
 * comparison can be checked against one expected list. The tests follow the two outcomes: text on
 * both sides gives paired rows with line numbers and a count of differences, while anything else
 * gives no rows and leaves the size, time or error of each side.
 */
#include "transfer/file_comparison.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace nestwick {
namespace {

using row_kind = compared_row::kind;

class FileComparison : public testing::file_fixture {
protected:
    // Every call writes the same two names, left and right, so a table test can run its scenes one
    // after another.
    file_comparison compare(const std::string& left, const std::string& right,
                            std::size_t limit = comparison_text_limit)
    {
        testing::write_file(at("left"), left);
        testing::write_file(at("right"), right);
        return compare_files(at("left"), at("right"), limit);
    }

    // The rows as "kind left|right" strings, a side with no line as "-".
    static std::vector<std::string> shown(const file_comparison& c)
    {
        std::vector<std::string> rows;
        for (const compared_row& r : c.rows) {
            // Indexed by the enum's integer value, so the marks must stand in the order of
            // compared_row::kind: same, changed, left only, right only.
            const char* kinds[] = {"=", "~", "-", "+"};
            // A line number of 0 means the side has no line here; an empty line has a number and
            // so shows as nothing, not as "-".
            rows.push_back(std::string(kinds[static_cast<int>(r.what)]) + " " +
                           (r.left_line ? r.left : "-") + "|" + (r.right_line ? r.right : "-"));
        }
        return rows;
    }
};

// Lines paired where they stand on both sides, a change paired line by line, and what one
// side has more standing alone.
TEST_F(FileComparison, LinesArePairedAndEachDifferenceIsMarked)
{
    struct row {
        const char* scene;
        const char* left;
        const char* right;
        std::vector<std::string> rows;
        std::size_t differing;
    };
    // In "two lines became one", b and c stand against X: b pairs with X as a change, c is left
    // over alone, so two rows differ.
    const row rows[] = {
        {"the same text", "a\nb\n", "a\nb\n", {"= a|a", "= b|b"}, 0},
        {"a line changed", "a\nb\nc\n", "a\nB\nc\n", {"= a|a", "~ b|B", "= c|c"}, 1},
        {"a line put in", "a\nc\n", "a\nb\nc\n", {"= a|a", "+ -|b", "= c|c"}, 1},
        {"a line taken out", "a\nb\nc\n", "a\nc\n", {"= a|a", "- b|-", "= c|c"}, 1},
        {"two lines became one", "a\nb\nc\nd\n", "a\nX\nd\n", {"= a|a", "~ b|X", "- c|-", "= d|d"}, 2},
        {"line breaks of either kind, no break at the end", "a\r\nb", "a\nb\n", {"= a|a", "= b|b"}, 0},
        {"one side empty", "", "a\n", {"+ -|a"}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.scene);
        const file_comparison c = compare(r.left, r.right);
        ASSERT_TRUE(c.as_text);
        EXPECT_EQ(shown(c), r.rows);
        EXPECT_EQ(c.differing_rows, r.differing);
    }
}

TEST_F(FileComparison, LineNumbersCountEachSideOnItsOwn)
{
    const file_comparison c = compare("a\nb\nc\n", "x\na\nc\n");
    std::vector<std::pair<long, long>> numbers;
    for (const compared_row& r : c.rows)
        numbers.emplace_back(r.left_line, r.right_line);
    EXPECT_EQ(numbers, (std::vector<std::pair<long, long>>{{0, 1}, {1, 2}, {2, 0}, {3, 3}}));
}

// Each side in its own encoding: a Shift_JIS source against its copy saved as UTF-8 differs
// only where the words do.
TEST_F(FileComparison, EachSideIsReadInItsOwnEncoding)
{
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\n\x82\xa0\n"; // 日本語 / あ
    const file_comparison c = compare(sjis, "日本語\nい\n");
    ASSERT_TRUE(c.as_text);
    EXPECT_EQ(c.left.encoding, "Shift_JIS");
    EXPECT_EQ(c.right.encoding, "UTF-8");
    EXPECT_EQ(shown(c), (std::vector<std::string>{"= 日本語|日本語", "~ あ|い"}));

    // The literal is split because a hex escape takes every hex digit after it, and would swallow
    // the a.
    const file_comparison bom = compare("\xEF\xBB\xBF" "a\n", "a\n");
    EXPECT_EQ(bom.differing_rows, 0u) << "the byte-order mark is no text of the line";
}

// What cannot be shown as text is shown by its size and time.
TEST_F(FileComparison, OtherFilesAreComparedBySizeAndTime)
{
    struct row {
        const char* scene;
        std::string left;
        std::string right;
        std::size_t limit;
    };
    // The length 3 is given because a string built from a bare literal would end at the NUL. One
    // unfit side is enough: the right file is plain text in every row.
    const row rows[] = {
        {"a NUL byte", std::string("a\0b", 3), "a", comparison_text_limit},
        {"bytes of no known encoding", "\xff\xfe\xfd\xfc", "a", comparison_text_limit},
        {"larger than the limit", std::string(64, 'a'), "a", 16},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.scene);
        const file_comparison c = compare(r.left, r.right, r.limit);
        EXPECT_FALSE(c.as_text);
        EXPECT_TRUE(c.rows.empty());
        EXPECT_TRUE(c.left.found);
        EXPECT_EQ(c.left.size, static_cast<std::int64_t>(r.left.size()));
        EXPECT_EQ(c.right.size, static_cast<std::int64_t>(r.right.size()));
        EXPECT_GT(c.left.mtime.sec, 0);
    }
}

TEST_F(FileComparison, AMissingSideIsToldWithItsError)
{
    // Calls compare_files directly, since the helper would create both files.
    testing::write_file(at("left"), "a\n");
    const file_comparison c = compare_files(at("left"), at("gone"));
    EXPECT_FALSE(c.as_text);
    EXPECT_TRUE(c.left.found);
    EXPECT_FALSE(c.right.found);
    EXPECT_EQ(c.right.error, ENOENT);
}

} // namespace
} // namespace nestwick
