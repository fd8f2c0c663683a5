/*
 * Checks tray_model, a tree of one root, folders below it and files below those, through its
 * public calls. Two references stand beside the model: a plain sorted list that receives the same
 * random edits, and mirror, an observer that builds its own tree from notifications and is
 * compared with the real one. The mirror relies on paired calls, in which the about_to call leaves
 * a row behind for the call that completes the change. The tests keep node references across later
 * additions and renames, so nodes have to stay at their address while they are in the tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages/message_catalogue.h"
#include "tray/tray_model.h"
#include "tray/tray_names.h"

namespace nestwick {
namespace {

std::vector<std::string> texts(const tray_node& parent)
{
    std::vector<std::string> result;
    for (const tray_node& child : parent.children())
        result.push_back(child.text());
    return result;
}

// Keeps a copy of the tree from the notifications alone, the way an item model would, and
// checks each notification's rows against the model as it stands.
class mirror : public tray_observer {
public:
    // An item holds items by value, which std::vector allows for a type that is still incomplete.
    // Copying an item therefore copies its whole subtree, and moved() relies on that.
    struct item {
        std::string text;
        std::vector<item> children;
    };

    // The copy taken here is the starting point for later notifications, so a mirror may join a
    // model that already has folders. The destructor uses the model again, so the mirror has to be
    // declared after the model and destroyed before it.
    explicit mirror(tray_model& model) : model_(model) { model_.add_observer(*this); copy(model.root(), top); }
    ~mirror() override { model_.remove_observer(*this); }

    item top;
    // Counts announced changes: the about_to calls, text_changed and reset. The completing calls
    // add nothing, so one insertion counts once, and zero means that the model reported no change.
    int notifications = 0;

    void about_to_insert(const tray_node& parent, std::size_t row) override
    {
        ++notifications;
        pending_row_ = row;
        // A row equal to child_count() is allowed and means appending after the last child.
        EXPECT_LE(row, parent.child_count());
    }
    // The node is already in the tree here, so its own row can be checked against the announced
    // one. The mirror looks up the parent instead, because it has no item for the node yet. The
    // new item starts without children, so a node must be reported before anything is put below
    // it.
    void inserted(const tray_node& node) override
    {
        EXPECT_EQ(node.row(), pending_row_);
        auto& siblings = find(*node.parent()).children;
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(pending_row_), item{node.text(), {}});
    }
    // The row has to be read now, while the node still has one; removed() receives just the parent
    // and the row number.
    void about_to_remove(const tray_node& node) override
    {
        ++notifications;
        pending_row_ = node.row();
    }
    void removed(const tray_node& parent, std::size_t row) override
    {
        EXPECT_EQ(row, pending_row_);
        auto& siblings = find(parent).children;
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
    }
    // new_row is the place after the node has been taken out. With b, d, f, h, moving d from row 1
    // to row 3 first leaves b, f, h and then inserts at 3, which gives b, f, h, d.
    void about_to_move(const tray_node& node, std::size_t new_row) override
    {
        ++notifications;
        pending_row_ = node.row();
        new_row_ = new_row;
    }
    void moved(const tray_node& node) override
    {
        EXPECT_EQ(node.row(), new_row_);
        auto& siblings = find(*node.parent()).children;
        // Copied before the erase, since a reference would then show the next sibling, which has
        // slid into this slot.
        item moving = siblings[pending_row_];
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(pending_row_));
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(new_row_), moving);
    }
    void text_changed(const tray_node& node) override
    {
        ++notifications;
        // The look-up goes by row, so the change of text must be reported while mirror and model
        // agree on rows. Reported between about_to_move and moved, it could land on another item.
        find(node).text = node.text();
    }
    void reset() override
    {
        ++notifications;
        // The root's text stays as it was, so a reset that also changed it would need a
        // text_changed for agrees() to hold.
        top.children.clear();
    }

    // Takes a fresh copy of the model and compares it with the tree kept from notifications, so a
    // change that was not reported, or reported with a wrong row, shows up as a difference.
    bool agrees() const
    {
        item now;
        copy(model_.root(), now);
        return same(now, top);
    }

private:
    static void copy(const tray_node& node, item& into)
    {
        into.text = node.text();
        into.children.clear();
        for (const tray_node& child : node.children()) {
            into.children.emplace_back();
            // The reference to back() stays valid during the recursion, which grows the new item's
            // own vector and not this one.
            copy(child, into.children.back());
        }
    }
    static bool same(const item& a, const item& b)
    {
        // Comparing the sizes first keeps the index below within both vectors.
        if (a.text != b.text || a.children.size() != b.children.size())
            return false;
        for (std::size_t i = 0; i < a.children.size(); ++i) {
            if (!same(a.children[i], b.children[i]))
                return false;
        }
        return true;
    }
    // The mirror's item for a node, by the rows of its ancestors.
    item& find(const tray_node& node)
    {
        if (!node.parent())
            return top;
        // Climbs to the root and comes back down by row. The rows are the model's current ones, so
        // this works while the mirror has the same ancestors in the same places; at() throws if a
        // row is missing from the mirror.
        return find(*node.parent()).children.at(node.row());
    }

    tray_model& model_;
    // Carries the row from an about_to call to its completing call. There is one slot for
    // insertions, removals and moves alike, so two changes must not overlap.
    std::size_t pending_row_ = 0;
    std::size_t new_row_ = 0;
};

TEST(TrayModel, StartsWithThePlaceholderRootAndNoFolders)
{
    // The second argument is the text the root shows while no tray folder is set.
    tray_model model{text_order(""), message_text(msg_tray_folder_placeholder)};
    EXPECT_EQ(model.root().text(), "(Tray Folder)");
    EXPECT_EQ(model.folder_count(), 0u);
    EXPECT_EQ(model.SetTrayFolder("/home/u/tray"), tray_refusal::none);
    EXPECT_EQ(model.root().text(), "/home/u/tray");
    // A refused folder leaves the earlier one in place, as the next line checks.
    EXPECT_EQ(model.SetTrayFolder("/home/u/a\nb"), tray_refusal::line_break);
    EXPECT_EQ(model.TrayFolder(), "/home/u/tray");
    EXPECT_EQ(model.SetTrayFolder(""), tray_refusal::none);
    EXPECT_EQ(model.root().text(), "(Tray Folder)");
}

// The order must not depend on the locale the tests run under, nor on a locale that puts
// upper case first by default.
class TrayOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(TrayOrder, FoldersSortByWordOrderWithLowerCaseFirstOnTies)
{
    tray_model model{text_order(GetParam())};
    // Adding b after B succeeds: the model does not refuse names that differ in case, and callers
    // ask ContainsFolderName for that.
    for (const char* name : {"gamma", "Beta", "alpha", "B", "b", "beta"})
        ASSERT_TRUE(model.AddFolderNode(name));
    EXPECT_EQ(texts(model.root()),
              (std::vector<std::string>{"alpha", "b", "B", "beta", "Beta", "gamma"}));
}

TEST_P(TrayOrder, FilesSortByTheirWholePath)
{
    tray_model model{text_order(GetParam())};
    tray_node& folder = *model.AddFolderNode("Work").node;
    for (const char* path : {"/d/b/x.txt", "/c/z/y.txt", "/C/a.txt"})
        ASSERT_EQ(model.AddFileNode(folder, path), tray_refusal::none);
    // Case decides only between paths that are otherwise equal.
    EXPECT_EQ(texts(folder), (std::vector<std::string>{"/C/a.txt", "/c/z/y.txt", "/d/b/x.txt"}));
}

// Each TEST_P above runs once per locale, ten tests in all. They are registered under
// Locales/TrayOrder, which keeps them apart from the plain TrayOrder test below.
INSTANTIATE_TEST_SUITE_P(Locales, TrayOrder, ::testing::Values("", "en_US", "ja_JP", "da_DK", "de_DE"));

TEST(TrayOrder, EnvironmentLocaleDropsCodesetAndModifier)
{
    ::setenv("LC_ALL", "ja_JP.UTF-8@x", 1);
    EXPECT_EQ(text_order::environment_locale(), "ja_JP");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The C locale comes back as an empty name and not as "C".
    EXPECT_EQ(text_order::environment_locale(), "");
    ::unsetenv("LC_ALL");
}

TEST(TrayModel, DuplicateChecksFollowTheStricmpRule)
{
    tray_model model{text_order("")};
    tray_node& work = *model.AddFolderNode("Work").node;
    tray_node& other = *model.AddFolderNode("Other").node;
    tray_node& empty = *model.AddFolderNode("Empty").node;
    EXPECT_FALSE(model.ContainsFilePath("/docs/plan.txt")) << "folders without files";
    ASSERT_EQ(model.AddFileNode(work, "/Docs/Plan.txt"), tray_refusal::none);
    // Stored with a capital Ä so that the look-up with ä below can show that folding stops at the
    // ASCII letters.
    ASSERT_EQ(model.AddFileNode(work, "/Docs/Änderung.txt"), tray_refusal::none);

    struct row {
        const char* what;
        bool result;
        bool expected;
    };
    // The look-ups run while this array is being filled, so they all see the same model.
    // ContainsFileName takes a whole path but compares its last part: /Other/PLAN.TXT matches
    // /Docs/Plan.txt in the folder work because both end in plan.txt once case is ignored.
    const row rows[] = {
        {"same path in other letter case", model.ContainsFilePath("/docs/plan.TXT"), true},
        {"other path", model.ContainsFilePath("/docs/plan.txt.bak"), false},
        {"non-ASCII letters are not folded", model.ContainsFilePath("/Docs/änderung.txt"), false},
        {"folder names are not file paths", model.ContainsFilePath("Work"), false},
        {"same name in the same folder", model.ContainsFileName(work, "/Other/PLAN.TXT"), true},
        {"same name in another folder", model.ContainsFileName(other, "/Other/PLAN.TXT"), false},
        {"folder without children", model.ContainsFileName(empty, "/x/Plan.txt"), false},
        {"folder name in other case", model.ContainsFolderName("WORK"), true},
        {"the folder itself when renaming", model.ContainsFolderName("WORK", &work), false},
        {"another folder when renaming", model.ContainsFolderName("WORK", &other), true},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.result, r.expected) << r.what;
}

TEST(TrayModel, RemovalKeepsTheIndexesRight)
{
    tray_model model{text_order("")};
    tray_node& a = model.AddStoredFolderNode("A");
    tray_node& b = model.AddStoredFolderNode("B");
    // A settings file may list the same file twice; one removal leaves the other.
    model.AddStoredFileNode(a, "/x/f.txt");
    // Equal to A's file once case is folded, so the path index now holds two entries under one
    // key, and the removal below has to take out the one that belongs to A.
    model.AddStoredFileNode(b, "/X/F.txt");
    model.RemoveFileNode(a.child(0));
    EXPECT_TRUE(model.ContainsFilePath("/x/f.txt"));
    EXPECT_FALSE(model.ContainsFileName(a, "/y/f.txt"));
    // Takes the folder's remaining file out of the index and the count as well. The reference b
    // must not be used after this.
    model.RemoveFolderNode(b);
    EXPECT_FALSE(model.ContainsFilePath("/x/f.txt"));
    EXPECT_FALSE(model.ContainsFolderName("b"));
    EXPECT_EQ(model.file_count(), 0u);
}

// A large folder, grown and shrunk at random places, against a plain sorted list and a plain
// count of folded keys: order, rows, child() and both duplicate look-ups stay right however
// the children are split up inside and however the index moves its entries on removal.
TEST(TrayModel, LargeFoldersKeepOrderRowsAndIndexesThroughChurn)
{
    tray_model model{text_order("")};
    tray_node& folder = model.AddStoredFolderNode("F");
    std::vector<std::string> expected; // in display order
    // The fixed seed lets a failing run be repeated with the same build.
    std::mt19937 random(11);
    // There are 7 * 4 * 900 = 25200 possible paths, but just 2 * 900 = 1800 different file names
    // once case is folded, so a folder of a few thousand files is bound to repeat names.
    const auto path = [&] {
        // Few distinct texts, some differing only in case, so that equal keys pile up.
        return "/d" + std::to_string(random() % 7) + "/" + "aAbB"[random() % 4] +
               std::to_string(random() % 900) + ".txt";
    };
    const auto folded_count = [&](const std::string& key, bool by_name) {
        std::size_t n = 0;
        for (const std::string& e : expected) {
            // The cast makes substr return a view into e. On a std::string it would return a
            // temporary, and text would be left pointing at freed characters.
            const std::string_view text = by_name ? std::string_view(e).substr(e.rfind('/') + 1) : e;
            n += stricmp_equal(text, key);
        }
        return n;
    };
    for (int step = 0; step < 6000; ++step) {
        // Grows steadily to 1500 files, then adds in about two steps of three and removes in the
        // third. The net gain is a third of a file per step, so the folder ends near 1500 + 4500 /
        // 3 = 3000 files.
        if (expected.size() < 1500 || random() % 3 != 0) {
            const std::string p = path();
            model.AddStoredFileNode(folder, p);
            // After every text that collates equal: the one added first stays first.
            const auto at = std::upper_bound(expected.begin(), expected.end(), p,
                                             [&](const std::string& a, const std::string& b) {
                                                 return model.order().compare(a, b) < 0;
                                             });
            expected.insert(at, p);
        } else {
            // One random row is removed from both sides, which is valid because a file's row in
            // the folder equals its index in the list.
            const std::size_t row = random() % expected.size();
            model.RemoveFileNode(folder.child(row));
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(row));
        }
        // The full comparison is slow, so it runs every 500 steps and once more at the last step,
        // 5999, which is not a multiple of 500.
        if (step % 500 == 0 || step == 5999) {
            ASSERT_EQ(texts(folder), expected) << "after step " << step;
            // Counts down with the decrement inside the test, because an unsigned row cannot drop
            // below zero to end the loop.
            for (std::size_t row = expected.size(); row-- > 0;)
                ASSERT_EQ(folder.child(row).row(), row);
            for (int probe = 0; probe < 40; ++probe) {
                const std::string p = path();
                const std::string name = p.substr(p.rfind('/') + 1);
                EXPECT_EQ(model.ContainsFilePath(p), folded_count(p, false) > 0) << p;
                // The model receives the whole path and cuts out the name itself, while the
                // reference count is given the name already cut.
                EXPECT_EQ(model.ContainsFileName(folder, p), folded_count(name, true) > 0) << p;
            }
        }
    }
    EXPECT_THROW(folder.child(expected.size()), std::out_of_range);
    EXPECT_EQ(model.file_count(), expected.size());
}

TEST(TrayModel, RefusesWhatTheSettingsFileCannotHoldAndChangesNothing)
{
    struct row {
        const char* name;
        tray_refusal expected;
    };
    // An opening bracket is refused at the start but accepted inside a name, while a closing one
    // is refused inside too. Reserved names match in any letter case, but as whole names: fOLDER
    // is refused and Folders is not.
    const row rows[] = {
        {"line\nbreak", tray_refusal::line_break},   {"carriage\rreturn", tray_refusal::line_break},
        {"[opens", tray_refusal::section_bracket},   {"clo]ses", tray_refusal::section_bracket},
        {"general", tray_refusal::reserved_name},    {"UPDATE", tray_refusal::reserved_name},
        {"Destination", tray_refusal::reserved_name}, {"fOLDER", tray_refusal::reserved_name},
        {"Folders", tray_refusal::none},             {"in[side", tray_refusal::none},
        {"", tray_refusal::none},
    };
    for (const row& r : rows) {
        tray_model model{text_order("")};
        tray_node& keep = *model.AddFolderNode("Keep").node;
        // Attached after Keep was added, so its counter starts at zero and covers just the two
        // attempts below.
        mirror view(model);
        const auto added = model.AddFolderNode(r.name);
        EXPECT_EQ(added.refusal, r.expected) << r.name;
        // For an accepted name, the folder added above already bears it, so this also shows that
        // renaming does not refuse a duplicate.
        EXPECT_EQ(model.RenameFolderNode(keep, r.name), r.expected) << r.name;
        if (r.expected != tray_refusal::none) {
            EXPECT_FALSE(added);
            EXPECT_EQ(view.notifications, 0) << r.name;
            EXPECT_EQ(texts(model.root()), std::vector<std::string>{"Keep"}) << r.name;
        }
    }

    tray_model model{text_order("")};
    tray_node& folder = *model.AddFolderNode("F").node;
    EXPECT_EQ(model.AddFileNode(folder, "/a\nb.txt"), tray_refusal::line_break);
    EXPECT_EQ(folder.child_count(), 0u);
    EXPECT_FALSE(model.ContainsFilePath("/a\nb.txt"));
    // The flag chooses between the wording for a file path and the one for a folder name, where
    // both kinds of refusal share a message.
    EXPECT_EQ(refusal_message(tray_refusal::line_break, true), msg_path_has_line_break);
    EXPECT_EQ(refusal_message(tray_refusal::line_break, false), msg_folder_name_unusable);
    EXPECT_EQ(refusal_message(tray_refusal::reserved_name, false), msg_folder_name_unusable);
}

TEST(TrayModel, RenamingMovesTheFolderToItsPlaceAtOnce)
{
    tray_model model{text_order("")};
    for (const char* name : {"b", "d", "f", "h"})
        model.AddFolderNode(name);
    mirror view(model);
    // The same reference is used through three renames. The node goes from row 1 to 3 as z, to 0
    // as a and to 1 as c, which covers moves in both directions.
    tray_node& d = model.root().child(1);
    ASSERT_EQ(model.RenameFolderNode(d, "z"), tray_refusal::none);
    EXPECT_EQ(texts(model.root()), (std::vector<std::string>{"b", "f", "h", "z"}));
    EXPECT_EQ(d.row(), 3u);
    ASSERT_EQ(model.RenameFolderNode(d, "a"), tray_refusal::none);
    EXPECT_EQ(texts(model.root()), (std::vector<std::string>{"a", "b", "f", "h"}));
    ASSERT_EQ(model.RenameFolderNode(d, "c"), tray_refusal::none);
    EXPECT_EQ(texts(model.root()), (std::vector<std::string>{"b", "c", "f", "h"}));
    EXPECT_TRUE(model.ContainsFolderName("C"));
    // The old name must leave the index along with the rename, or the name d would stay taken.
    EXPECT_FALSE(model.ContainsFolderName("D"));
    EXPECT_TRUE(view.agrees());
}

TEST(TrayModel, ViewsFollowEveryChange)
{
    tray_model model{text_order("en_US")};
    mirror view(model);
    std::mt19937 random(7);
    // Three letters from five give 125 words, but just 27 once case is folded, so names soon
    // collide or differ in case alone.
    const auto word = [&] {
        std::string w;
        for (int i = 0; i < 3; ++i)
            w += "aAbBc"[random() % 5];
        return w;
    };
    for (int step = 0; step < 600; ++step) {
        // Read before the switch so that the cases can skip an empty model; random() % 0 would be
        // undefined.
        const std::size_t folders = model.folder_count();
        switch (random() % 6) {
        case 0:
            model.AddFolderNode(word());
            break;
        case 1:
        case 2:
            if (folders)
                model.AddFileNode(model.root().child(random() % folders), "/" + word() + "/" + word());
            break;
        case 3:
            if (folders)
                model.RenameFolderNode(model.root().child(random() % folders), word());
            break;
        case 4: {
            if (!folders)
                break;
            tray_node& folder = model.root().child(random() % folders);
            // Files go first and a folder goes when it has none left, so both kinds of removal are
            // exercised.
            if (folder.child_count())
                model.RemoveFileNode(folder.child(random() % folder.child_count()));
            else
                model.RemoveFolderNode(folder);
            break;
        }
        default:
            // Reached by one draw in six, and then just at steps 5, 105 and so on up to 505. That
            // is six clears at most, which leaves the tree time to grow between them.
            if (step % 100 == 5)
                model.Clear();
        }
        ASSERT_TRUE(view.agrees()) << "after step " << step;
    }
    // Every row the model reports is the node's place.
    for (const tray_node& folder : model.folders()) {
        std::size_t row = 0;
        for (const tray_node& file : folder.children())
            EXPECT_EQ(file.row(), row++);
    }
}

TEST(TrayModel, PathsJoinTheTrayFolderFolderAndFileName)
{
    tray_model model{text_order("")};
    // The trailing slash must not be doubled when the folder name is joined on.
    model.SetTrayFolder("/home/u/tray/");
    tray_node& folder = *model.AddFolderNode("Work").node;
    model.AddFileNode(folder, "/src/docs/plan.txt");
    EXPECT_EQ(model.GetFolderPath(folder), "/home/u/tray/Work");
    // Of the source path /src/docs/plan.txt just the file name is kept; its directories do not
    // appear in the copy's path.
    EXPECT_EQ(model.GetCopyPath(folder.child(0)), "/home/u/tray/Work/plan.txt");
    EXPECT_THROW(model.GetFolderPath(folder.child(0)), std::invalid_argument);
    tray_model other{text_order("")};
    // A folder node belongs to the model that made it, and another model rejects it with an
    // exception and not with a refusal.
    EXPECT_THROW(other.AddFileNode(folder, "/x"), std::invalid_argument);
}

} // namespace
} // namespace nestwick
