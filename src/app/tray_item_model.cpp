/*
 * Presents the tray to a tree view as one column: a single root row, the folders below it and the
 * files below those. An index carries the address of its tray_node, so index_of and node_of
 * convert without a search. As an observer of the tray, the model opens a Qt row change or reset
 * before the tray changes and closes it afterwards, so these calls must come in matching pairs.
 * File icons are cached by node address and dropped before their node goes.
 */
#include "app/tray_item_model.h"

#include <QPalette>
#include <QTreeView>

namespace nestwick {

tray_item_model::tray_item_model(tray_model& tray, QObject* parent)
    : QAbstractItemModel(parent), tray_(tray)
{
    tray_.add_observer(*this);
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children())
            inserted(file);
}

tray_item_model::~tray_item_model()
{
    tray_.remove_observer(*this);
}

QModelIndex tray_item_model::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, &tray_.root()) : QModelIndex();
    // A row past the last child gives an invalid index, so no pointer beyond the children is
    // handed out.
    const tray_node* node = node_of(parent);
    if (!node || static_cast<std::size_t>(row) >= node->child_count())
        return {};
    return createIndex(row, 0, &node->child(static_cast<std::size_t>(row)));
}

// The root has no parent node and yields an invalid index, which is how Qt recognises a top-level
// row.
QModelIndex tray_item_model::parent(const QModelIndex& child) const
{
    const tray_node* node = node_of(child);
    if (!node || !node->parent())
        return {};
    return index_of(*node->parent());
}

int tray_item_model::rowCount(const QModelIndex& parent) const
{
    // The invalid index stands above the root, and the root is its one row.
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    const tray_node* node = node_of(parent);
    return node ? static_cast<int>(node->child_count()) : 0;
}

int tray_item_model::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant tray_item_model::data(const QModelIndex& index, int role) const
{
    const tray_node* node = node_of(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(node->text());
    case Qt::DecorationRole:
        // A file without a cached icon falls back to the folder icon.
        if (node->is_file())
            return file_icon_.value(node, icons_.folder());
        return icons_.folder();
    default:
        return {};
    }
}

Qt::ItemFlags tray_item_model::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QModelIndex tray_item_model::index_of(const tray_node& node) const
{
    return createIndex(static_cast<int>(node.row()), 0, const_cast<tray_node*>(&node));
}

// An index from another model is refused, because its internal pointer need not be a tray_node.
tray_node* tray_item_model::node_of(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<tray_node*>(index.internalPointer());
}

void tray_item_model::about_to_insert(const tray_node& parent, std::size_t row)
{
    const int at = static_cast<int>(row);
    beginInsertRows(index_of(parent), at, at);
}

void tray_item_model::inserted(const tray_node& node)
{
    // The icon is stored before the insertion is closed, since a view may ask for the new row's
    // data right then.
    if (node.is_file())
        file_icon_.insert(&node, icons_.file(QString::fromStdString(node.text())));
    if (node.parent())
        endInsertRows();
}

// The icons go while the node and its children can still be walked. An address left in the cache
// could later belong to a different node.
void tray_item_model::about_to_remove(const tray_node& node)
{
    const int at = static_cast<int>(node.row());
    beginRemoveRows(index_of(*node.parent()), at, at);
    forget_icons(node);
}

void tray_item_model::removed(const tray_node&, std::size_t)
{
    endRemoveRows();
}

void tray_item_model::about_to_move(const tray_node& node, std::size_t new_row)
{
    // Moving row 1 to row 3 passes 4 to Qt, while moving row 3 to row 1 passes 1.
    const int from = static_cast<int>(node.row());
    const int to = static_cast<int>(new_row);
    const QModelIndex parent = index_of(*node.parent());
    // Qt counts the destination before the move: one past new_row when moving down.
    beginMoveRows(parent, from, from, parent, to > from ? to + 1 : to);
}

void tray_item_model::moved(const tray_node&)
{
    endMoveRows();
}

void tray_item_model::text_changed(const tray_node& node)
{
    const QModelIndex at = index_of(node);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::ToolTipRole});
}

void tray_item_model::about_to_reset()
{
    beginResetModel();
}

// Old addresses mean nothing after a reset, so the cache is rebuilt from scratch, and before the
// views are told to read again.
void tray_item_model::reset()
{
    file_icon_.clear();
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children())
            file_icon_.insert(&file, icons_.file(QString::fromStdString(file.text())));
    endResetModel();
}

// Opening a branch is the view's business, so the wish goes out as a signal that set_up_tray_view
// connects.
void tray_item_model::expand(const tray_node& node, bool recursive)
{
    emit expand_requested(index_of(node), recursive);
}

// Removing a folder takes its files along, so their entries are dropped with it.
void tray_item_model::forget_icons(const tray_node& node)
{
    file_icon_.remove(&node);
    for (const tray_node& child : node.children())
        forget_icons(child);
}

void set_up_tray_view(QTreeView& view, tray_item_model& model)
{
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setRootIsDecorated(false);
    view.setIndentation(19);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    // Equal row heights spare the view from measuring each row.
    view.setUniformRowHeights(true);
    // The selection stays marked while the tree has no focus.
    QPalette palette = view.palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    view.setPalette(palette);
    // With the view as context object, the connection ends when the view is destroyed, and the
    // captured reference is not used after that.
    QObject::connect(&model, &tray_item_model::expand_requested, &view,
                     [&view](const QModelIndex& index, bool recursive) {
                         if (recursive)
                             view.expandRecursively(index);
                         else
                             view.expand(index);
                     });
}

} // namespace nestwick
