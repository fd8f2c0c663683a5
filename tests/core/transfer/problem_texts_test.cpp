/*
 * Tests of the texts that tell the user about transfer problems, made from hand-built problem
 * lists with no engine or files. Expected strings are put together from the message catalogue, so
 * mostly the layout is checked: which message comes where, the counts, and what goes into the
 * details instead of the main text.
 */
#include "transfer/transfer_engine.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messages/message_catalogue.h"

namespace nestwick {
namespace {

using kind = transfer_engine::problem::kind;
using ::testing::HasSubstr;
using ::testing::Not;

// The paths are numbered from 0 and so differ within a list: many(what, 2, "w") gives w0.txt and
// w1.txt.
std::vector<transfer_engine::problem> many(kind what, int count, const std::string& stem)
{
    std::vector<transfer_engine::problem> problems;
    for (int i = 0; i < count; ++i)
        problems.push_back({what, "/home/user/" + stem + std::to_string(i) + ".txt", 0, {}});
    return problems;
}

// Counts matches that do not overlap. The part must not be empty, or the search would never move
// on.
int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// One problem is told whole; several are summed up one line per kind, in the order each kind
// first came, with the list apart in the details and the conflicts' advice given once.
TEST(ProblemBox, SeveralProblemsAreSummedUpPerKindWithTheListInTheDetails)
{
    const std::string advice = "どちらを残すかを選んでください。";
    const std::string heading = message_text(msg_pass_problems);

    const transfer_engine::box_texts one = transfer_engine::problems_box(heading, many(kind::conflict, 1, "a"));
    EXPECT_EQ(one.text, heading + "\n\n" + message_text_with_path(msg_both_changed, "/home/user/a0.txt"));
    EXPECT_TRUE(one.details.empty());

    // Both write-back failures go in at index 1, giving c0, w1, w0, c1 and so on. The kinds are
    // thus mixed, and the summary has to gather 40 conflicts around them while still naming
    // conflicts first.
    std::vector<transfer_engine::problem> problems = many(kind::conflict, 40, "c");
    for (const transfer_engine::problem& p : many(kind::write_back_failed, 2, "w"))
        problems.insert(problems.begin() + 1, p);
    const transfer_engine::box_texts box = transfer_engine::problems_box(heading, problems);
    // A kind's name is found by adding its value to msg_problem_kinds, so the catalogue must keep
    // these messages in the enum's order.
    EXPECT_EQ(box.text, heading + "\n\n" + message_text(msg_problem_kinds + static_cast<int>(kind::conflict)) +
                            " 40件: " + message_text(msg_conflicts_where_to_choose) + "\n" +
                            message_text(msg_problem_kinds + static_cast<int>(kind::write_back_failed)) + " 2件");
    EXPECT_THAT(box.text, HasSubstr("「ファイル」メニュー"));
    for (const transfer_engine::problem& p : problems)
        EXPECT_EQ(count_of(box.details, quoted(p.path)), 1) << p.path;
    EXPECT_THAT(box.details, Not(HasSubstr(advice)));
    EXPECT_EQ(count_of(box.text + box.details, advice), 0);

    // Without a heading the summary stands alone.
    EXPECT_EQ(transfer_engine::problems_box({}, many(kind::copy_failed, 3, "f")).text,
              message_text(msg_problem_kinds + static_cast<int>(kind::copy_failed)) + " 3件");
}

// Every kind of problem has a name for the summary.
TEST(ProblemBox, EveryKindHasAName)
{
    std::vector<std::string> names;
    // Walks the integer values between these two kinds; a kind placed outside them would not be
    // checked.
    for (int k = static_cast<int>(kind::write_back_failed); k <= static_cast<int>(kind::copy_held_open); ++k) {
        SCOPED_TRACE(k);
        const std::string& name = transfer_engine::problem_kind_name(static_cast<kind>(k));
        // Two problems, because one alone would be told whole instead of summed up.
        const std::string summary = transfer_engine::problems_summary(many(static_cast<kind>(k), 2, "k"));
        // The first space must come right after the name, so a name may hold no space itself. An
        // empty name would pass this, hence the next check.
        EXPECT_EQ(summary.find(' '), name.size());
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
    }
}

} // namespace
} // namespace nestwick
