/*
 * Implements the tree's nodes, their child lists and the index that finds files by text. The index
 * stores views into node texts, while the child lists own the nodes. Row numbers are cached in the
 * children, and the parent records how far they can be trusted.
 */
#include "tray/tray_node.h"

#include <stdexcept>

namespace nestwick {

tray_text_index::hashed_key tray_text_index::key_of(const tray_node& node) const noexcept
{
    std::string_view text = node.text();
    if (key_ == key::file_name) {
        // "/a/b.txt" is keyed as "b.txt"; a text without a slash is keyed whole.
        const std::size_t slash = text.rfind('/');
        if (slash != std::string_view::npos)
            text.remove_prefix(slash + 1);
    }
    return key_for(text);
}

const tray_node* tray_text_index::find(std::string_view text) const noexcept
{
    const auto found = nodes_.find(key_for(text));
    return found == nodes_.end() ? nullptr : found->second;
}

void tray_text_index::add(const tray_node& node)
{
    // The key views the node's text, so that text must stay unchanged while the node is listed.
    nodes_.emplace(key_of(node), &node);
}

void tray_text_index::remove(const tray_node& node) noexcept
{
    // Several nodes may share a key, so the address picks the right one; a node not listed is
    // ignored.
    auto [at, end] = nodes_.equal_range(key_of(node));
    for (; at != end; ++at) {
        if (at->second == &node) {
            nodes_.erase(at);
            return;
        }
    }
}

void tray_child_list::reserve_for(std::size_t)
{
    // Growing by doubling keeps a run of insertions linear.
    if (nodes_.size() == nodes_.capacity())
        nodes_.reserve(std::max<std::size_t>(8, nodes_.capacity() * 2));
}

void tray_child_list::insert(std::size_t row, std::unique_ptr<tray_node> node) noexcept
{
    // Cannot throw after reserve_for(): the room is there, and moving a unique_ptr does not.
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(row), std::move(node));
}

std::unique_ptr<tray_node> tray_child_list::take(std::size_t row) noexcept
{
    const auto at = nodes_.begin() + static_cast<std::ptrdiff_t>(row);
    // Moved out first, because erase would destroy a node still owned by its slot.
    std::unique_ptr<tray_node> node = std::move(*at);
    nodes_.erase(at);
    return node;
}

tray_node::tray_node(kind node_kind, std::string text, tray_node* parent)
    : text_(std::move(text)), kind_(node_kind), parent_(parent)
{
    // Null for the root and for files, so callers must check the kind before using it.
    if (kind_ == kind::folder)
        file_names_ = std::make_unique<tray_text_index>(tray_text_index::key::file_name);
}

tray_node::~tray_node() = default;

tray_node& tray_node::child(std::size_t row) const
{
    if (row >= children_.size())
        throw std::out_of_range("tray_node::child");
    return children_[row];
}

std::size_t tray_node::row() const noexcept
{
    if (!parent_)
        return 0;
    const tray_node& parent = *parent_;
    // Children from rows_valid_below_ on hold a row_ no smaller than it, so this test finds stale
    // ones. With five children and a limit of 2, a stale child renumbers rows 2 to 4 and raises
    // the limit to 5.
    if (row_ >= parent.rows_valid_below_) {
        std::size_t i = parent.rows_valid_below_;
        for (; i < parent.children_.size(); ++i)
            parent.children_[i].row_ = i;
        parent.rows_valid_below_ = i;
    }
    return row_;
}

void tray_node::rows_changed_from(std::size_t row) const noexcept
{
    // Only ever lowers the limit: changes at rows 3, 1 and 6 leave it at 1 at most.
    if (row < rows_valid_below_)
        rows_valid_below_ = row;
}

} // namespace nestwick
