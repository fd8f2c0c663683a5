#pragma once

#include <cstddef>

namespace nestwick {

class tray_node;

// Follows every change of a tray_model, in the begin/end pairs an item model needs. Rows are
// positions under the parent in display order. Between an about_to_ call and its pair the
// model must not be changed from the observer.
class tray_observer {
public:
    virtual ~tray_observer() = default;

    // A child will appear at row under parent; once inserted, parent.child(row) is it.
    virtual void about_to_insert(const tray_node& parent, std::size_t row) { (void)parent; (void)row; }
    virtual void inserted(const tray_node& node) { (void)node; }

    // node (with its children) will go; removed() names the row it held.
    virtual void about_to_remove(const tray_node& node) { (void)node; }
    virtual void removed(const tray_node& parent, std::size_t row) { (void)parent; (void)row; }

    // node will move from its row to new_row, the row it holds afterwards (an item model's
    // destination row is new_row + 1 when moving down).
    virtual void about_to_move(const tray_node& node, std::size_t new_row) { (void)node; (void)new_row; }
    virtual void moved(const tray_node& node) { (void)node; }

    // node's text changed; its row is current.
    virtual void text_changed(const tray_node& node) { (void)node; }

    // Every folder and file goes at once (a reload); the root stays.
    virtual void about_to_reset() {}
    virtual void reset() {}

    // The tray asks for node to be shown expanded: the node alone, or with every descendant.
    virtual void expand(const tray_node& node, bool recursive) { (void)node; (void)recursive; }
};

} // namespace nestwick
