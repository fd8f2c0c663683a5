#pragma once

#include <cstddef>
#include <memory>
#include <ranges>
#include <string>
#include <unordered_map>
#include <vector>

namespace nestwick {

class tray_model;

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
    tray_node& child(std::size_t row) const { return *children_.at(row); }
    // The children in display order, as tray_node&.
    auto children() const
    {
        return children_ | std::views::transform(
                               [](const std::unique_ptr<tray_node>& p) -> tray_node& { return *p; });
    }

private:
    friend class tray_model;
    tray_node(kind node_kind, std::string text, tray_node* parent);
    // Rows from this one on may be stale after an insertion, removal or move.
    void rows_changed_from(std::size_t row) const noexcept;

    std::string text_;
    kind kind_;
    tray_node* parent_;
    std::vector<std::unique_ptr<tray_node>> children_;
    // Rows are renumbered lazily, so that inserting many children costs no renumbering
    // until a view asks for a row.
    mutable std::size_t row_ = 0;
    mutable std::size_t rows_valid_below_ = 0;
    // Folder nodes only: their files' names under the stricmp rule, with counts, since a
    // settings file may list a name twice.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> file_names_;
};

} // namespace nestwick
