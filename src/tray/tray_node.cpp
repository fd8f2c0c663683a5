#include "tray/tray_node.h"

namespace nestwick {

tray_node::tray_node(kind node_kind, std::string text, tray_node* parent)
    : text_(std::move(text)), kind_(node_kind), parent_(parent)
{
    if (kind_ == kind::folder)
        file_names_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
}

tray_node::~tray_node() = default;

std::size_t tray_node::row() const noexcept
{
    if (!parent_)
        return 0;
    const tray_node& parent = *parent_;
    if (row_ >= parent.rows_valid_below_) {
        const std::size_t count = parent.children_.size();
        for (std::size_t i = parent.rows_valid_below_; i < count; ++i)
            parent.children_[i]->row_ = i;
        parent.rows_valid_below_ = count;
    }
    return row_;
}

void tray_node::rows_changed_from(std::size_t row) const noexcept
{
    if (row < rows_valid_below_)
        rows_valid_below_ = row;
}

} // namespace nestwick
