#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QStringList>

#include <string>
#include <vector>

#include "transfer/tray_overview.h"
#include "desktop/file_icons.h"
#include "tray/tray_model.h"
#include "tray/tray_observer.h"

class QTreeView;

namespace nestwick {

class tray_status;

// Shows a tray_model to Qt views: one top-level item, the root, with the folders under it and
// their files under them; a second column holds the word of each item's state, and each icon
// a badge of it. It only follows the core model; nothing changes the tray through it. Files
// dropped onto an item are handed on (files_dropped), never taken from where they lie.
class tray_item_model : public QAbstractItemModel, private tray_observer {
    Q_OBJECT

public:
    // The item's shown_state, as an int.
    static constexpr int state_role = Qt::UserRole + 1;

    explicit tray_item_model(tray_model& tray, QObject* parent = nullptr);
    ~tray_item_model() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 名前 and 状態, for the header and for a screen reader.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The states to show; the model follows its changes. Without one every item is in sync.
    void show_status(const tray_status& status);

    QModelIndex index_of(const tray_node& node) const;
    // Null for an invalid index.
    tray_node* node_of(const QModelIndex& index) const;

    const file_icons& icons() const { return icons_; }

signals:
    // The tray asks for node to be shown expanded, alone or with every descendant.
    void expand_requested(const QModelIndex& index, bool recursive);
    // Local files were dropped onto node (the root, a folder or a file).
    void files_dropped(tray_node* node, const std::vector<std::string>& paths);

private:
    void about_to_insert(const tray_node& parent, std::size_t row) override;
    void inserted(const tray_node& node) override;
    void about_to_remove(const tray_node& node) override;
    void removed(const tray_node& parent, std::size_t row) override;
    void about_to_move(const tray_node& node, std::size_t new_row) override;
    void moved(const tray_node& node) override;
    void text_changed(const tray_node& node) override;
    void about_to_reset() override;
    void reset() override;
    void expand(const tray_node& node, bool recursive) override;

    void forget_icons(const tray_node& node);
    void states_changed();
    shown_state state_of(const tray_node& node) const;
    QIcon badged(const QIcon& icon, shown_state state) const;

    tray_model& tray_;
    file_icons icons_;
    QHash<const tray_node*, QIcon> file_icon_;
    const tray_status* status_ = nullptr;
    mutable QHash<QPair<qint64, int>, QIcon> badged_; // by icon and state
};

// The tree view's fixed properties: read-only labels, no expand decoration at the top level,
// selection kept visible without focus, indent 19, popup menu through customContextMenuRequested.
void set_up_tray_view(QTreeView& view, tray_item_model& model);

} // namespace nestwick
