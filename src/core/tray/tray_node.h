#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tray/tray_names.h"

namespace nestwick {

class tray_model;
class tray_node;

// File nodes found by their whole path or by their file name under the stricmp rule. The keys
// are views of the nodes' own texts with their hashes, so that no key is copied and no hash is
// taken twice. A node is listed once; texts may repeat (a settings file may list a path twice).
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
    void clear() noexcept { nodes_.clear(); }

private:
    struct hashed_key {
        std::string_view text;
        std::size_t hash;
    };
    struct stored_hash {
        std::size_t operator()(const hashed_key& k) const noexcept { return k.hash; }
    };
    struct same_key {
        bool operator()(const hashed_key& a, const hashed_key& b) const noexcept
        {
            return a.hash == b.hash && stricmp_equal(a.text, b.text);
        }
    };
    hashed_key key_of(const tray_node& node) const noexcept;
    static hashed_key key_for(std::string_view text) noexcept { return {text, stricmp_hash()(text)}; }

    std::unordered_multimap<hashed_key, const tray_node*, stored_hash, same_key> nodes_;
    key key_;
};

// The children of a node in display order.
class tray_child_list {
public:
    std::size_t size() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }
    // Unchecked: row < size().
    tray_node& operator[](std::size_t row) const noexcept { return *nodes_[row]; }
    tray_node& back() const noexcept { return *nodes_.back(); }
    const std::vector<std::unique_ptr<tray_node>>& nodes() const noexcept { return nodes_; }

    // The first row in [from, to) whose node comes after text: before(text, node) is true
    // there and at every row after it in the range (the range is in that order).
    template <typename Before>
    std::size_t upper_bound(std::size_t from, std::size_t to, const Before& before) const
    {
        const auto first = nodes_.begin() + static_cast<std::ptrdiff_t>(from);
        const auto found = std::partition_point(first, nodes_.begin() + static_cast<std::ptrdiff_t>(to),
                                                [&](const std::unique_ptr<tray_node>& node) {
                                                    return !before(*node);
                                                });
        return from + static_cast<std::size_t>(found - first);
    }

    // Makes the memory one more node needs, so that an insert() after it (or after a take())
    // cannot fail.
    void reserve_for(std::size_t row);
    void reserve_everywhere() { reserve_for(size()); }
    void insert(std::size_t row, std::unique_ptr<tray_node> node) noexcept;
    std::unique_ptr<tray_node> take(std::size_t row) noexcept;
    void clear() noexcept { nodes_.clear(); }

private:
    std::vector<std::unique_ptr<tray_node>> nodes_;
};

// The children of a node as a sized forward range of tray_node&, without the means to change
// the list. (std::ranges::subrange or a transform view would do, but clang 14 cannot
// instantiate them over libstdc++ 12.)
class tray_child_range {
    using base = std::vector<std::unique_ptr<tray_node>>::const_iterator;

public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::forward_iterator_tag;
        using value_type = tray_node;
        using difference_type = std::ptrdiff_t;
        using reference = tray_node&;
        using pointer = tray_node*;

        iterator() = default;
        explicit iterator(base at) : at_(at) {}
        tray_node& operator*() const { return **at_; }
        tray_node* operator->() const { return at_->get(); }
        iterator& operator++()
        {
            ++at_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator&) const = default;

    private:
        base at_{};
    };

    explicit tray_child_range(const tray_child_list& list) noexcept : list_(&list) {}
    iterator begin() const noexcept { return iterator(list_->nodes().begin()); }
    iterator end() const noexcept { return iterator(list_->nodes().end()); }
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
