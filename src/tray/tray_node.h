#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_names.h"

namespace nestwick {

class tray_model;
class tray_node;

// File nodes found by their whole path or by their file name under the stricmp rule. Holds
// the nodes themselves with their hashes, in one open-addressed table, so that no key is copied
// and a look-up for an absent key mostly reads one slot. A node is listed once; texts may
// repeat (a settings file may list a path twice).
class tray_text_index {
public:
    enum class key { whole_text, file_name };
    explicit tray_text_index(key which) noexcept : key_(which) {}

    bool contains(std::string_view text) const noexcept { return find(text) != nullptr; }
    // A node whose key equals text under the stricmp rule, or null.
    const tray_node* find(std::string_view text) const noexcept;
    // Throws only when it cannot grow, with nothing changed.
    void add(const tray_node& node);
    void remove(const tray_node& node) noexcept;
    void clear() noexcept;

private:
    struct slot {
        std::size_t hash = 0;
        const tray_node* node = nullptr; // null: free
    };
    std::string_view key_of(const tray_node& node) const noexcept;
    void grow();

    std::vector<slot> slots_; // a power of two long, at most half full
    std::size_t count_ = 0;
    key key_;
};

// The children of a node in display order, kept in chunks of a bounded size, so that an
// insertion or a removal in a folder of any size moves a bounded number of entries. The
// chunks know their first row, so that a row is found without walking the list.
class tray_child_list {
    struct chunk {
        std::vector<std::unique_ptr<tray_node>> nodes; // never empty
        std::size_t first = 0;                          // row of nodes.front()
    };

public:
    // Forward iterator over the children, as tray_node&.
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::forward_iterator_tag;
        using value_type = tray_node;
        using difference_type = std::ptrdiff_t;
        using reference = tray_node&;
        using pointer = tray_node*;

        iterator() = default;
        tray_node& operator*() const { return *chunk_->nodes[index_]; }
        tray_node* operator->() const { return chunk_->nodes[index_].get(); }
        iterator& operator++()
        {
            if (++index_ == chunk_->nodes.size()) {
                ++chunk_;
                index_ = 0;
            }
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class tray_child_list;
        iterator(const chunk* at, std::size_t index) : chunk_(at), index_(index) {}
        const chunk* chunk_ = nullptr;
        std::size_t index_ = 0;
    };

    tray_child_list();
    ~tray_child_list();
    tray_child_list(const tray_child_list&) = delete;
    tray_child_list& operator=(const tray_child_list&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    iterator begin() const noexcept { return iterator(chunks_.data(), 0); }
    iterator end() const noexcept { return iterator(chunks_.data() + chunks_.size(), 0); }
    // Unchecked: row < size().
    tray_node& operator[](std::size_t row) const noexcept;
    tray_node& back() const noexcept { return *chunks_.back().nodes.back(); }
    // The iterator at row (row <= size()).
    iterator at_row(std::size_t row) const noexcept;

    // The first row in [from, to) whose node comes after text: before(text, node) is true
    // there and at every row after it in the range (the range is in that order).
    template <typename Before>
    std::size_t upper_bound(std::size_t from, std::size_t to, const Before& before) const
    {
        while (from < to) {
            const std::size_t middle = from + (to - from) / 2;
            if (before((*this)[middle]))
                to = middle;
            else
                from = middle + 1;
        }
        return from;
    }

    // Makes the memory insert(row, ...) needs, so that the insertion itself cannot fail.
    void reserve_for(std::size_t row);
    // Room for one more node in every chunk: a take() followed by an insert() anywhere then
    // cannot fail. Costs a walk over the chunks, so it is for short lists (the folders).
    void reserve_everywhere();
    // After reserve_for(row) with no other change in between, or after reserve_everywhere()
    // with at most one take() in between.
    void insert(std::size_t row, std::unique_ptr<tray_node> node) noexcept;
    std::unique_ptr<tray_node> take(std::size_t row);
    void clear() noexcept;

private:
    static constexpr std::size_t max_chunk = 512;
    std::size_t chunk_of(std::size_t row) const noexcept;
    std::size_t target_chunk(std::size_t row) const noexcept;

    std::vector<chunk> chunks_;
    std::size_t size_ = 0;
};

// The children of a node as a sized forward range of tray_node&, without the means to change
// the list. (std::ranges::subrange would do, but clang 14 cannot instantiate it over
// libstdc++ 12.)
class tray_child_range {
public:
    explicit tray_child_range(const tray_child_list& list) noexcept : list_(&list) {}
    tray_child_list::iterator begin() const noexcept { return list_->begin(); }
    tray_child_list::iterator end() const noexcept { return list_->end(); }
    std::size_t size() const noexcept { return list_->size(); }
    bool empty() const noexcept { return list_->empty(); }

private:
    const tray_child_list* list_;
};

// One node of the tray tree. Its kind is its level: the root (0), a tray sub-folder (1) or a
// registered source file (2). Only tray_model changes nodes; a reference to a node stays
// valid until the node is removed, whatever else is added, removed or renamed.
class tray_node {
public:
    enum class kind { root = 0, folder = 1, file = 2 };

    ~tray_node();
    tray_node(const tray_node&) = delete;
    tray_node& operator=(const tray_node&) = delete;

    // The root: the tray folder path or "(Tray Folder)"; a folder: its name; a file: the
    // source path as it was registered.
    const std::string& text() const noexcept { return text_; }
    kind node_kind() const noexcept { return kind_; }
    int level() const noexcept { return static_cast<int>(kind_); }
    bool is_root() const noexcept { return kind_ == kind::root; }
    bool is_folder() const noexcept { return kind_ == kind::folder; }
    bool is_file() const noexcept { return kind_ == kind::file; }

    // Null for the root.
    tray_node* parent() const noexcept { return parent_; }
    // The position under the parent, in display order; 0 for the root.
    std::size_t row() const noexcept;

    std::size_t child_count() const noexcept { return children_.size(); }
    // Throws std::out_of_range past the last child.
    tray_node& child(std::size_t row) const;
    // The children in display order, as tray_node&.
    tray_child_range children() const noexcept { return tray_child_range(children_); }

private:
    friend class tray_model;
    tray_node(kind node_kind, std::string text, tray_node* parent);
    // Rows from this one on may be stale after an insertion, removal or move.
    void rows_changed_from(std::size_t row) const noexcept;

    std::string text_;
    kind kind_;
    tray_node* parent_;
    tray_child_list children_;
    // Rows are renumbered lazily, so that inserting many children costs no renumbering
    // until a view asks for a row.
    mutable std::size_t row_ = 0;
    mutable std::size_t rows_valid_below_ = 0;
    // Folder nodes only: their files by file name under the stricmp rule.
    std::unique_ptr<tray_text_index> file_names_;
};

} // namespace nestwick
