/*
 * Keeps tree nodes in a chunked child list and finds them by text through a case-insensitive hash
 * index. The list owns its nodes; the index holds bare pointers and reads the keys from the nodes,
 * so a node must leave the index before its text changes or it is destroyed. Each chunk records
 * its first row, so an insert moves nodes within one chunk and then adjusts the later chunks'
 * first rows. A node's own row is numbered lazily, when it is asked for.
 */
#include "tray/tray_node.h"

#include <algorithm>
#include <stdexcept>

namespace nestwick {

std::string_view tray_text_index::key_of(const tray_node& node) const noexcept
{
    std::string_view text = node.text();
    if (key_ == key::file_name) {
        const std::size_t slash = text.rfind('/');
        if (slash != std::string_view::npos)
            text.remove_prefix(slash + 1);
    }
    return text;
}

const tray_node* tray_text_index::find(std::string_view text) const noexcept
{
    if (count_ == 0)
        return nullptr;
    const std::size_t hash = stricmp_hash()(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].node; i = (i + 1) & mask) {
        if (slots_[i].hash == hash && stricmp_equal(key_of(*slots_[i].node), text))
            return slots_[i].node;
    }
    return nullptr;
}

void tray_text_index::grow()
{
    // The new table is allocated before the swap, so a failed allocation leaves the index as it
    // was. The size stays a power of two, which the masks rely on.
    std::vector<slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        if (!s.node)
            continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].node)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void tray_text_index::add(const tray_node& node)
{
    // Keeps the table at most half full, so a probe meets an empty slot and ends: with 16 slots
    // the ninth add doubles it.
    if ((count_ + 1) * 2 > slots_.size())
        grow();
    const std::size_t hash = stricmp_hash()(key_of(node));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].node)
        i = (i + 1) & mask;
    slots_[i] = slot{hash, &node};
    ++count_;
}

void tray_text_index::remove(const tray_node& node) noexcept
{
    if (count_ == 0)
        return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = stricmp_hash()(key_of(node)) & mask;
    // Matching by address picks the right node among equal keys.
    while (slots_[i].node && slots_[i].node != &node)
        i = (i + 1) & mask;
    if (!slots_[i].node)
        return;
    // Backward shift: pull later entries of the run into the hole where their probe allows,
    // so that no search stops early at it.
    for (std::size_t j = (i + 1) & mask; slots_[j].node; j = (j + 1) & mask) {
        const std::size_t home = slots_[j].hash & mask;
        // An entry may move only if its home is not past the hole, counted around the wrap. With
        // the hole at 3, an entry at 5 with home 2 moves and one with home 4 stays; with 16 slots
        // and the hole at 14, an entry at 1 with home 15 stays.
        const bool reachable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (reachable) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = slot{};
    --count_;
}

void tray_text_index::clear() noexcept
{
    slots_.clear();
    count_ = 0;
}

tray_child_list::tray_child_list() = default;
tray_child_list::~tray_child_list() = default;

std::size_t tray_child_list::chunk_of(std::size_t row) const noexcept
{
    // The last chunk whose first row is not after row.
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                        [](std::size_t r, const chunk& c) { return r < c.first; });
    // With first rows 0, 100 and 180, row 100 finds the 180 chunk and steps back to index 1.
    // Without chunks there is nothing to step back to, so at_row tests size_ first.
    return static_cast<std::size_t>(after - chunks_.begin()) - 1;
}

tray_node& tray_child_list::operator[](std::size_t row) const noexcept
{
    const chunk& c = chunks_[chunk_of(row)];
    return *c.nodes[row - c.first];
}

tray_child_list::iterator tray_child_list::at_row(std::size_t row) const noexcept
{
    if (row >= size_)
        return end();
    const std::size_t index = chunk_of(row);
    return iterator(chunks_.data() + index, row - chunks_[index].first);
}

// Gets memory ahead of the insert, which is noexcept: a failed allocation there would end the
// program. The limit is max_chunk + 1 because insert adds the node first and splits afterwards.
void tray_child_list::reserve_for(std::size_t row)
{
    if (chunks_.size() == chunks_.capacity())
        chunks_.reserve(std::max<std::size_t>(4, chunks_.capacity() * 2));
    if (chunks_.empty()) {
        chunks_.emplace_back();
        chunks_.back().nodes.reserve(8);
    }
    chunk& c = chunks_[target_chunk(row)];
    if (c.nodes.size() == c.nodes.capacity())
        c.nodes.reserve(std::min(max_chunk + 1, std::max<std::size_t>(8, c.nodes.capacity() * 2)));
}

void tray_child_list::reserve_everywhere()
{
    if (chunks_.size() == chunks_.capacity())
        chunks_.reserve(std::max<std::size_t>(4, chunks_.capacity() * 2));
    for (chunk& c : chunks_) {
        if (c.nodes.size() == c.nodes.capacity())
            c.nodes.reserve(std::min(max_chunk + 1, c.nodes.capacity() * 2));
    }
}

std::size_t tray_child_list::target_chunk(std::size_t row) const noexcept
{
    // A row at the end goes to the last chunk.
    return row == size_ ? chunks_.size() - 1 : chunk_of(row);
}

void tray_child_list::insert(std::size_t row, std::unique_ptr<tray_node> node) noexcept
{
    const std::size_t index = target_chunk(row);
    chunk& c = chunks_[index];
    c.nodes.insert(c.nodes.begin() + static_cast<std::ptrdiff_t>(row - c.first), std::move(node));
    ++size_;
    for (std::size_t i = index + 1; i < chunks_.size(); ++i)
        ++chunks_[i].first;
    // Without a spare place in chunks_, inserting the upper half would have to allocate.
    if (c.nodes.size() > max_chunk && chunks_.size() < chunks_.capacity()) {
        // Split in halves. Without memory for the upper half the chunk just stays larger.
        chunk upper;
        try {
            upper.nodes.reserve(max_chunk + 1);
        } catch (...) {
            return;
        }
        const std::size_t half = c.nodes.size() / 2;
        upper.nodes.assign(std::make_move_iterator(c.nodes.begin() + static_cast<std::ptrdiff_t>(half)),
                           std::make_move_iterator(c.nodes.end()));
        c.nodes.erase(c.nodes.begin() + static_cast<std::ptrdiff_t>(half), c.nodes.end());
        upper.first = c.first + half;
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(upper));
    }
}

std::unique_ptr<tray_node> tray_child_list::take(std::size_t row)
{
    const std::size_t index = chunk_of(row);
    chunk& c = chunks_[index];
    const auto at = c.nodes.begin() + static_cast<std::ptrdiff_t>(row - c.first);
    std::unique_ptr<tray_node> node = std::move(*at);
    c.nodes.erase(at);
    --size_;
    for (std::size_t i = index + 1; i < chunks_.size(); ++i)
        --chunks_[i].first;
    // An empty chunk would share its first row with the chunk after it.
    if (c.nodes.empty())
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index));
    return node;
}

void tray_child_list::clear() noexcept
{
    chunks_.clear();
    size_ = 0;
}

tray_node::tray_node(kind node_kind, std::string text, tray_node* parent)
    : text_(std::move(text)), kind_(node_kind), parent_(parent)
{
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
    // Rows below the parent's mark are trusted as stored. Any other request renumbers from the
    // mark to the last child, so later calls are plain reads until the children change again.
    if (row_ >= parent.rows_valid_below_) {
        std::size_t i = parent.rows_valid_below_;
        for (auto it = parent.children_.at_row(i); it != parent.children_.end(); ++it)
            it->row_ = i++;
        parent.rows_valid_below_ = i;
    }
    return row_;
}

void tray_node::rows_changed_from(std::size_t row) const noexcept
{
    // The mark only goes down here; row() raises it. With five numbered children, a change at row
    // 2 leaves rows 0 and 1 valid.
    if (row < rows_valid_below_)
        rows_valid_below_ = row;
}

} // namespace nestwick
