/*
 * Changes the tray tree and keeps the lookup data in step with it. A change checks its input,
 * brings the folder-name counts, the file indexes, the homes and the file count up to date, and
 * alters the child list. Observers are told before and after the list changes, so that a view can
 * pair the two calls. File index entries point into the nodes' own texts, so no lookup may run
 * between the end of a node and the removal of its entries.
 */
#include "tray/tray_model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace nestwick {
namespace {

using count_index = std::unordered_map<std::string, std::size_t, stricmp_hash, stricmp_equal_to>;

// A name already there under the stricmp rule only gains a count: "Docs" and then "docs" leave one
// entry, spelled "Docs", with count 2.
void add_key(count_index& index, std::string_view key)
{
    const auto found = index.find(key);
    if (found != index.end())
        ++found->second;
    else
        index.emplace(std::string(key), 1);
}

void drop_key(count_index& index, std::string_view key)
{
    const auto found = index.find(key);
    // The entry goes when its count reaches zero, since ContainsFolderName takes a present entry
    // to mean that some folder has the name.
    if (found != index.end() && --found->second == 0)
        index.erase(found);
}

} // namespace

path_string copy_path_in(const std::string& sub_folder, const std::string& source)
{
    return path_string(sub_folder, file_name_part(source));
}

tray_model::tray_model() : tray_model(text_order()) {}

tray_model::tray_model(text_order order, std::string placeholder)
    : order_(std::move(order)), placeholder_(std::move(placeholder)),
      root_(new tray_node(tray_node::kind::root, placeholder_, nullptr))
{
}

tray_model::~tray_model() = default;

template <typename F>
void tray_model::notify(F&& call)
{
    // The list is walked in place, so a call must not add or remove observers: that would
    // invalidate the loop's iterators.
    for (tray_observer* observer : observers_)
        call(*observer);
}

void tray_model::add_observer(tray_observer& observer)
{
    observers_.push_back(&observer);
}

void tray_model::remove_observer(tray_observer& observer)
{
    std::erase(observers_, &observer);
}

void tray_model::check_own(const tray_node& node, tray_node::kind expected) const
{
    const tray_node* top = &node;
    while (top->parent_)
        top = top->parent_;
    if (top != root_.get())
        throw std::invalid_argument("tray node of another tray");
    if (node.kind_ != expected)
        throw std::invalid_argument("tray node of the wrong level");
}

void tray_model::update_root_text()
{
    std::string text = FTrayFolder.empty() ? placeholder_ : FTrayFolder;
    if (text == root_->text_)
        return;
    root_->text_ = std::move(text);
    notify([&](tray_observer& o) { o.text_changed(*root_); });
}

tray_refusal tray_model::SetTrayFolder(const std::string& path)
{
    const tray_refusal refusal = check_source_path(path);
    if (refusal != tray_refusal::none)
        return refusal;
    // Setting the same path again keeps the homes. Otherwise homes_ is emptied before the first
    // call, so HasFolderHome already answers false to an observer that asks.
    if (path != FTrayFolder) {
        const auto homes = std::exchange(homes_, {});
        for (const auto& home : homes)
            notify([&](tray_observer& o) { o.text_changed(*home.first); });
    }
    FTrayFolder = path;
    update_root_text();
    return tray_refusal::none;
}

std::size_t tray_model::insertion_row(const tray_node& parent, std::string_view text) const
{
    const tray_child_list& siblings = parent.children_;
    // Stored trays come back in order, so the last place is tried first.
    if (siblings.empty() || order_.compare(siblings.back().text_, text) <= 0)
        return siblings.size();
    // The test is true only for nodes that sort strictly after text, so equal texts are passed
    // over: "beta" put into alpha, beta, gamma gets row 2.
    return siblings.upper_bound(0, siblings.size(), [&](const tray_node& n) {
        return order_.compare(text, n.text_) < 0;
    });
}

// The node, the room in the list and the key are all allocated before about_to_insert. The
// insertion after it cannot fail, so views are not left waiting for inserted.
tray_node& tray_model::insert_folder(const std::string& name)
{
    tray_node& root = *root_;
    std::unique_ptr<tray_node> node(new tray_node(tray_node::kind::folder, name, &root));
    const std::size_t row = insertion_row(root, name);
    root.children_.reserve_for(row);
    add_key(folder_names_, name);
    notify([&](tray_observer& o) { o.about_to_insert(root, row); });
    tray_node& added = *node;
    // row() trusts any row_ below rows_valid_below_. Left at its default 0, a node inserted at row
    // 2 behind two numbered siblings would report row 0; with 2 it counts as stale and is
    // renumbered.
    added.row_ = row;
    root.children_.insert(row, std::move(node));
    root.rows_changed_from(row);
    notify([&](tray_observer& o) { o.inserted(added); });
    return added;
}

tray_node& tray_model::insert_file(tray_node& folder, std::string path)
{
    std::unique_ptr<tray_node> node(new tray_node(tray_node::kind::file, std::move(path), &folder));
    const std::string& text = node->text_;
    const std::size_t row = insertion_row(folder, text);
    folder.children_.reserve_for(row);
    file_paths_.add(*node);
    // The path index already holds a view of this node's text. If the second index cannot grow,
    // that entry must go before the node is destroyed.
    try {
        folder.file_names_->add(*node);
    } catch (...) {
        file_paths_.remove(*node);
        throw;
    }
    notify([&](tray_observer& o) { o.about_to_insert(folder, row); });
    tray_node& added = *node;
    added.row_ = row;
    folder.children_.insert(row, std::move(node));
    folder.rows_changed_from(row);
    ++file_count_;
    notify([&](tray_observer& o) { o.inserted(added); });
    return added;
}

tray_model::folder_added tray_model::AddFolderNode(const std::string& name)
{
    const tray_refusal refusal = check_folder_name(name);
    if (refusal != tray_refusal::none)
        return {nullptr, refusal};
    return {&insert_folder(name), tray_refusal::none};
}

tray_node& tray_model::AddStoredFolderNode(const std::string& name)
{
    return insert_folder(name);
}

tray_refusal tray_model::AddFileNode(tray_node& folder, const std::string& path)
{
    check_own(folder, tray_node::kind::folder);
    const tray_refusal refusal = check_source_path(path);
    if (refusal != tray_refusal::none)
        return refusal;
    insert_file(folder, path);
    notify([&](tray_observer& o) { o.expand(folder, false); });
    return tray_refusal::none;
}

void tray_model::AddStoredFileNode(tray_node& folder, const std::string& path)
{
    check_own(folder, tray_node::kind::folder);
    insert_file(folder, path);
}

void tray_model::AddStoredFileNode(tray_node& folder, std::string&& path)
{
    check_own(folder, tray_node::kind::folder);
    insert_file(folder, std::move(path));
}

tray_refusal tray_model::RenameFolderNode(tray_node& folder, const std::string& name)
{
    check_own(folder, tray_node::kind::folder);
    const tray_refusal refusal = check_folder_name(name);
    if (refusal != tray_refusal::none)
        return refusal;

    tray_node& root = *root_;
    tray_child_list& siblings = root.children_;
    const std::size_t row = folder.row();
    const auto before = [&](const tray_node& n) { return order_.compare(name, n.text_) < 0; };
    // The new place among the other folders, after those that collate equal to the name.
    std::size_t new_row = row;
    // Only a neighbour now out of order makes the folder move. Upwards, the search covers the rows
    // before it. Downwards, it covers the rows after it, less one because taking the folder out
    // closes its gap: in alpha, beta, gamma, renaming alpha to delta finds row 2 and gives new_row
    // 1.
    if (row > 0 && before(siblings[row - 1]))
        new_row = siblings.upper_bound(0, row, before);
    else if (row + 1 < siblings.size() && !before(siblings[row + 1]))
        new_row = siblings.upper_bound(row + 1, siblings.size(), before) - 1;

    if (new_row != row)
        siblings.reserve_everywhere();
    // Adding before dropping keeps the entry alive when only the case changes: docs to Docs takes
    // the count from 1 to 2 and back to 1.
    add_key(folder_names_, name);
    drop_key(folder_names_, folder.text_);
    folder.text_ = name;
    // The home belonged to the old name. It goes before the notification, so GetFolderPath already
    // gives the path under the new name.
    homes_.erase(&folder);
    notify([&](tray_observer& o) { o.text_changed(folder); });

    if (new_row != row) {
        // Views have heard the new text at the old row by now; new_row is the folder's final row,
        // counted with the folder taken out.
        notify([&](tray_observer& o) { o.about_to_move(folder, new_row); });
        // Taking the node out frees the room its new place needs.
        siblings.insert(new_row, siblings.take(row));
        root.rows_changed_from(std::min(row, new_row));
        notify([&](tray_observer& o) { o.moved(folder); });
    }
    return tray_refusal::none;
}

// Must run while the node is alive and its text unchanged, since both indexes work out the key
// from that text.
void tray_model::drop_file_keys(const tray_node& file)
{
    file_paths_.remove(file);
    file.parent_->file_names_->remove(file);
}

void tray_model::RemoveFileNode(tray_node& file)
{
    check_own(file, tray_node::kind::file);
    tray_node& folder = *file.parent_;
    const std::size_t row = file.row();
    notify([&](tray_observer& o) { o.about_to_remove(file); });
    drop_file_keys(file);
    // The returned pointer is dropped, which destroys the node here. That is why row was read
    // earlier and removed gets the parent and row instead of the node.
    folder.children_.take(row);
    folder.rows_changed_from(row);
    --file_count_;
    notify([&](tray_observer& o) { o.removed(folder, row); });
}

void tray_model::RemoveFolderNode(tray_node& folder)
{
    check_own(folder, tray_node::kind::folder);
    tray_node& root = *root_;
    const std::size_t row = folder.row();
    notify([&](tray_observer& o) { o.about_to_remove(folder); });
    for (const tray_node& file : folder.children())
        drop_file_keys(file);
    file_count_ -= folder.children_.size();
    drop_key(folder_names_, folder.text_);
    // Homes are keyed by address: an entry left behind could attach itself to a later folder
    // allocated at the same place.
    homes_.erase(&folder);
    root.children_.take(row);
    root.rows_changed_from(row);
    notify([&](tray_observer& o) { o.removed(root, row); });
}

void tray_model::Clear()
{
    notify([](tray_observer& o) { o.about_to_reset(); });
    root_->children_.clear();
    root_->rows_changed_from(0);
    folder_names_.clear();
    file_paths_.clear();
    homes_.clear();
    file_count_ = 0;
    notify([](tray_observer& o) { o.reset(); });
}

path_string tray_model::GetFolderPath(const tray_node& folder) const
{
    check_own(folder, tray_node::kind::folder);
    const auto home = homes_.find(&folder);
    if (home != homes_.end())
        return path_string(home->second);
    return path_string(FTrayFolder, folder.text_);
}

bool tray_model::SetFolderHome(const tray_node& folder, const std::string& path)
{
    check_own(folder, tray_node::kind::folder);
    const auto found = homes_.find(&folder);
    // Nothing changes when an empty path meets no home, or a path equals the home already set.
    // Past this test, an empty path means that found is a real entry to erase.
    if (path.empty() ? found == homes_.end() : found != homes_.end() && found->second == path)
        return false;
    if (path.empty())
        homes_.erase(found);
    else
        homes_[&folder] = path;
    notify([&](tray_observer& o) { o.text_changed(folder); });
    return true;
}

path_string tray_model::GetCopyPath(const tray_node& file) const
{
    check_own(file, tray_node::kind::file);
    return copy_path_in(GetFolderPath(*file.parent_), file.text_);
}

bool tray_model::ContainsFilePath(std::string_view path) const
{
    return file_paths_.contains(path);
}

bool tray_model::ContainsFileName(const tray_node& folder, std::string_view path) const
{
    check_own(folder, tray_node::kind::folder);
    return folder.file_names_->contains(file_name_view(path));
}

tray_node* tray_model::FindFileNode(const tray_node& folder, std::string_view path) const
{
    check_own(folder, tray_node::kind::folder);
    // Nodes are the model's own: handing one out changeable is the model's to do.
    return const_cast<tray_node*>(folder.file_names_->find(file_name_view(path)));
}

bool tray_model::ContainsFolderName(std::string_view name, const tray_node* except) const
{
    const auto found = folder_names_.find(name);
    if (found == folder_names_.end())
        return false;
    // The count includes except only if its own text matches name, so then a second folder is
    // needed. With a single "Docs" as except, "docs" is free; with "Docs" and "DOCS" both listed,
    // it is taken.
    if (except && except->kind_ == tray_node::kind::folder && except->parent_ == root_.get() &&
        stricmp_equal(except->text_, name))
        return found->second > 1;
    return true;
}

void tray_model::ExpandAll()
{
    notify([&](tray_observer& o) { o.expand(*root_, true); });
}

} // namespace nestwick
