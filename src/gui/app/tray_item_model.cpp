/*
 * Adapts the tray's tree of nodes to Qt's item model, and sets up the tree view that shows it. An
 * index carries the address of its node, so the views' questions go through node_of() to the live
 * tree, which is not copied here. Changes arrive as observer calls in pairs, one before and one
 * after the tree changes, and each pair brackets the matching Qt begin and end call; breaking a
 * pair would leave the views with stale pointers. States come from an optional tray_status, whose
 * changes repaint the rows without altering their structure. Drops take another path: an event
 * filter on the view turns them into copies, and the model passes the paths on by signal.
 */
#include "app/tray_item_model.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPalette>
#include <QTreeView>
#include <QUrl>

#include "app/tray_status.h"
#include "paths/path_string.h"

namespace nestwick {

tray_item_model::tray_item_model(tray_model& tray, QObject* parent)
    : QAbstractItemModel(parent), tray_(tray)
{
    tray_.add_observer(*this);
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children())
            inserted(file);
}

// The tray keeps calling its observers, so the model must leave the list before it goes. The tray
// is held by reference and has to outlive the model.
tray_item_model::~tray_item_model()
{
    tray_.remove_observer(*this);
}

namespace {

constexpr int column_count = 2; // the name, and the word of its state

// A default one, with an invalid colour and a null character, stands for no badge; badged()
// returns before it would ask for one.
struct badge {
    QColor colour;
    QChar mark;
};

// The badge of each state; none for a file in sync.
badge badge_of(shown_state state)
{
    switch (state) {
    case shown_state::in_sync: break;
    case shown_state::copy_edited: return {QColor(0x1d, 0x62, 0xc4), QLatin1Char('+')};
    case shown_state::source_changed: return {QColor(0x2e, 0x8b, 0x3e), QLatin1Char('<')};
    case shown_state::both_changed: return {QColor(0xc6, 0x28, 0x28), QLatin1Char('!')};
    case shown_state::source_missing: return {QColor(0xd9, 0x6c, 0x00), QLatin1Char('?')};
    case shown_state::copy_missing: return {QColor(0x75, 0x75, 0x75), QLatin1Char('-')};
    case shown_state::failed: return {QColor(0xc6, 0x28, 0x28), QLatin1Char('x')};
    case shown_state::name_taken: return {QColor(0x75, 0x75, 0x75), QLatin1Char('=')};
    case shown_state::unreadable: return {QColor(0x75, 0x75, 0x75), QLatin1Char('?')};
    case shown_state::in_the_way: return {QColor(0x8e, 0x24, 0xaa), QLatin1Char('!')};
    case shown_state::users_files: return {QColor(0x1d, 0x62, 0xc4), QLatin1Char('*')};
    case shown_state::open_in_editor: return {QColor(0x1d, 0x62, 0xc4), QLatin1Char('/')};
    case shown_state::away: return {QColor(0xd9, 0x6c, 0x00), QLatin1Char('^')};
    }
    return {};
}

// A file shows its name first, then the folder it lies in: a long path cut to the width keeps
// what tells the files apart. Folders and the root show their text.
// A folder whose sub-folder the user renamed shows both names.
QString shown_name(const tray_model& tray, const tray_node& node)
{
    // For example "docs/a/plan.txt" becomes "plan.txt — docs/a", "/plan.txt" becomes "plan.txt —
    // /", and a name without a slash stays as it is.
    const QString text = QString::fromStdString(node.text());
    if (!node.is_file()) {
        // The root is ruled out first, so HasFolderHome() is asked about folders below it only.
        if (!node.parent() || !tray.HasFolderHome(node))
            return text;
        return text + QStringLiteral(" \u2192 ") + QString::fromStdString(file_name_part(tray.GetFolderPath(node)));
    }
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return text;
    const QString folder = slash == 0 ? QStringLiteral("/") : text.left(slash);
    return text.mid(slash + 1) + QStringLiteral(" \u2014 ") + folder;
}

} // namespace

QVariant tray_item_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
    case 0: return QString::fromUtf8("名前");
    case 1: return QString::fromUtf8("状態");
    default: return {};
    }
}

// The root is the single row under the invalid index; below it, rows are positions among a node's
// children. Negative rows are refused first, because the cast to std::size_t would turn them into
// huge numbers. Only column 0 has children, as rowCount() also says; the two must agree or views
// would ask for rows that cannot be had.
QModelIndex tray_item_model::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= column_count)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, column, &tray_.root()) : QModelIndex();
    const tray_node* node = node_of(parent);
    if (!node || parent.column() != 0 || static_cast<std::size_t>(row) >= node->child_count())
        return {};
    return createIndex(row, column, &node->child(static_cast<std::size_t>(row)));
}

// The result is in column 0 whichever column the child is in, as Qt expects of a parent that holds
// the children. The root has no parent node and gives the invalid index.
QModelIndex tray_item_model::parent(const QModelIndex& child) const
{
    const tray_node* node = node_of(child);
    if (!node || !node->parent())
        return {};
    return index_of(*node->parent());
}

int tray_item_model::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    const tray_node* node = node_of(parent);
    return node ? static_cast<int>(node->child_count()) : 0;
}

int tray_item_model::columnCount(const QModelIndex&) const
{
    return column_count;
}

shown_state tray_item_model::state_of(const tray_node& node) const
{
    return status_ ? status_->state_of(node) : shown_state::in_sync;
}

// Drawing a badge for every repaint would be wasteful, so each result is kept under the plain
// icon's cacheKey() and the state. Files that share an icon and a state thus share one badged
// picture. The cache is mutable because data(), which is const, fills it.
QIcon tray_item_model::badged(const QIcon& icon, shown_state state) const
{
    if (state == shown_state::in_sync)
        return icon;
    const QPair<qint64, int> key(icon.cacheKey(), static_cast<int>(state));
    const auto cached = badged_.constFind(key);
    if (cached != badged_.constEnd())
        return *cached;
    const badge b = badge_of(state);
    return *badged_.insert(key, with_badge(icon, b.colour, b.mark));
}

// Column 1 answers for the state's word, its accessible text and the tooltip, and returns nothing
// for other roles, state_role included. The tooltip request falls through to the switch, so both
// columns show the same one.
QVariant tray_item_model::data(const QModelIndex& index, int role) const
{
    const tray_node* node = node_of(index);
    if (!node)
        return {};
    const shown_state state = state_of(*node);
    if (index.column() == 1) {
        // The root badges the most urgent state of the tray; the words are the sub-folders'.
        if (role == Qt::DisplayRole && state != shown_state::in_sync && node->parent())
            return QString::fromUtf8(state_word(state));
        // The cell of an item in sync is blank on screen, but a screen reader still needs
        // something to say, so it gets a text of its own.
        if (role == Qt::AccessibleTextRole)
            return state == shown_state::in_sync ? QString::fromUtf8("変更なし") : QString::fromUtf8(state_word(state));
        if (role != Qt::ToolTipRole)
            return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return shown_name(tray_, *node);
    case Qt::AccessibleTextRole: {
        // What the badge shows by colour, said in words; the root speaks for the whole tray.
        QString text = node->parent() ? shown_name(tray_, *node) : QString::fromUtf8("トレイ全体");
        if (state != shown_state::in_sync)
            text += QStringLiteral("、") + QString::fromUtf8(state_word(state));
        return text;
    }
    case Qt::ToolTipRole: {
        // The whole path, which the column may cut, with the state, what it means and what to
        // do, and what failed.
        QString tip = QString::fromStdString(node->text());
        // The root gets a state line only when something is wrong; files and folders get one even
        // when in sync.
        if (node->parent() || state != shown_state::in_sync)
            tip += QLatin1Char('\n') + QString::fromUtf8(state_word(state)) + QStringLiteral(": ") +
                   QString::fromUtf8(state_hint(state));
        if (node->parent() && !node->is_file() && tray_.HasFolderHome(*node))
            tip += QLatin1Char('\n') + QString::fromUtf8("このフォルダーのコピーは、名前を変えたフォルダー「%1」にあります。")
                                            .arg(QString::fromStdString(tray_.GetFolderPath(*node)));
        if (state == shown_state::failed && status_)
            tip += QLatin1Char('\n') + QString::fromStdString(status_->failure_of(*node));
        return tip;
    }
    case Qt::DecorationRole:
        // The icon was chosen when the file entered the model and is looked up by node address; a
        // file with no entry gets the folder icon.
        if (node->is_file())
            return badged(file_icon_.value(node, icons_.folder()), state);
        return badged(icons_.folder(), state);
    case state_role:
        return static_cast<int>(state);
    default:
        return {};
    }
}

Qt::ItemFlags tray_item_model::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled
                           : Qt::NoItemFlags;
}

QStringList tray_item_model::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions tray_item_model::supportedDropActions() const
{
    // Never a move: the file manager would delete the file it dragged.
    return Qt::CopyAction | Qt::LinkAction;
}

namespace {

// All or nothing: a single URL that is not a local file empties the whole list, so a mixed drop is
// refused rather than half taken. An empty result therefore means there is nothing to accept.
std::vector<std::string> local_files(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        // The name's own bytes, which need not be UTF-8: the URL holds them percent-encoded.
        paths.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    }
    return paths;
}

} // namespace

// Row and column are ignored, since a drop counts as onto the parent item itself. Empty space
// gives an invalid parent, hence no node, and is refused.
bool tray_item_model::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex& parent) const
{
    return (action == Qt::CopyAction || action == Qt::LinkAction) && node_of(parent) &&
           !local_files(data).empty();
}

bool tray_item_model::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                   int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    emit files_dropped(node_of(parent), local_files(data));
    // The files stay where they lie; nothing for the view to insert.
    return false;
}

// Only the address is kept, so the status must live as long as the model may ask it for states.
void tray_item_model::show_status(const tray_status& status)
{
    status_ = &status;
    connect(&status, &tray_status::changed, this, &tray_item_model::states_changed);
    states_changed();
}

void tray_item_model::states_changed()
{
    const QModelIndex root = index(0, 0);
    emit dataChanged(root, index(0, column_count - 1));
    // One dataChanged can cover only rows with the same parent, so each folder is announced by
    // itself and its files as one block. With 3 files that block runs from row 0, column 0 to row
    // 2, column 1. An empty folder has no last row to name and is skipped.
    for (const tray_node& folder : tray_.folders()) {
        const QModelIndex at = index_of(folder);
        emit dataChanged(at, at.siblingAtColumn(column_count - 1));
        if (folder.child_count() > 0)
            emit dataChanged(index(0, 0, at),
                             index(static_cast<int>(folder.child_count()) - 1, column_count - 1, at));
    }
}

// Always in column 0. The const is cast away because node_of() hands the pointer back as mutable,
// which files_dropped needs.
QModelIndex tray_item_model::index_of(const tray_node& node) const
{
    return createIndex(static_cast<int>(node.row()), 0, const_cast<tray_node*>(&node));
}

// An index of another model carries a pointer that means something else, so it is refused before
// the cast. The pointer is not checked further: an index kept past its node's removal must not be
// passed in.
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

// The icon is stored before endInsertRows(), because views may ask for the new row's data as soon
// as that call announces it.
void tray_item_model::inserted(const tray_node& node)
{
    if (node.is_file())
        file_icon_.insert(&node, icons_.file(QString::fromStdString(node.text())));
    if (node.parent())
        endInsertRows();
}

// Runs while the node is still in the tree, as its row and parent are needed. The icons go too,
// for the map is keyed by address and a later node could be given the same one.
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

// The move stays within one parent. Going from row 1 to new row 3 passes 4 to Qt, while going from
// row 3 to 1 passes 1. The new row must differ from the present one, as Qt rejects a move onto
// itself.
void tray_item_model::about_to_move(const tray_node& node, std::size_t new_row)
{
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
    emit dataChanged(at, at.siblingAtColumn(column_count - 1));
}

void tray_item_model::about_to_reset()
{
    beginResetModel();
}

// The icons are rebuilt before endResetModel(), which sends the views back for everything. The old
// keys are cleared first, since they may point to nodes that no longer exist.
void tray_item_model::reset()
{
    file_icon_.clear();
    for (const tray_node& folder : tray_.folders())
        for (const tray_node& file : folder.children())
            file_icon_.insert(&file, icons_.file(QString::fromStdString(file.text())));
    endResetModel();
}

void tray_item_model::expand(const tray_node& node, bool recursive)
{
    emit expand_requested(index_of(node), recursive);
}

// Goes down through the children as well, so removing a folder also drops the entries of its
// files.
void tray_item_model::forget_icons(const tray_node& node)
{
    file_icon_.remove(&node);
    for (const tray_node& child : node.children())
        forget_icons(child);
}

namespace {

// A file manager may propose a move, and would then delete the file it dragged: every drop is
// taken as a copy, onto the item under the pointer, or refused.
class drop_as_copy : public QObject {
public:
    // The view is the parent and deletes the filter with itself; the model is only referred to and
    // must stay alive while the view receives drags.
    drop_as_copy(QTreeView& view, tray_item_model& model) : QObject(&view), view_(view), model_(model) {}

    // Drag enters, moves and drops end here with true, so the view's own handling of them does not
    // run; other events pass through.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The position is in viewport coordinates, which suits indexAt() because the filter
            // sits on the viewport. Column 0 is taken so that a drop on the state's word counts
            // for its item.
            const QModelIndex onto = view_.indexAt(drop->position().toPoint()).siblingAtColumn(0);
            if (!(drop->possibleActions() & Qt::CopyAction) ||
                !model_.canDropMimeData(drop->mimeData(), Qt::CopyAction, -1, -1, onto)) {
                // An enter must be taken for the moves over other items to come.
                if (event->type() == QEvent::DragEnter)
                    drop->setAccepted(drop->mimeData()->hasUrls());
                else
                    drop->ignore();
                return true;
            }
            // Set before accepting, because the drag's source learns from this action what was
            // done with its files.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (event->type() == QEvent::Drop)
                model_.dropMimeData(drop->mimeData(), Qt::CopyAction, -1, -1, onto);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    QTreeView& view_;
    tray_item_model& model_;
};

} // namespace

// Meant to be called once for a view: each call adds another event filter and another connection.
void set_up_tray_view(QTreeView& view, tray_item_model& model)
{
    // Comes before the header's resize modes, since sections 0 and 1 exist only once a model with
    // two columns is set.
    view.setModel(&model);
    view.setAccessibleName(QString::fromUtf8("トレイのファイル"));
    // The name takes the room; the state's word keeps what it needs; a long path loses its
    // end (the folder the file lies in, after its name), and the tooltip holds the whole of it.
    view.header()->setStretchLastSection(false);
    view.header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view.header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    view.setTextElideMode(Qt::ElideRight);
    view.setAllColumnsShowFocus(true);
    view.setDragDropMode(QAbstractItemView::DropOnly);
    view.setDragDropOverwriteMode(true);
    view.setDropIndicatorShown(true);
    // Drag events of a scroll area are delivered to its viewport, so a filter on the view itself
    // would miss them.
    view.viewport()->installEventFilter(new drop_as_copy(view, model));
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setRootIsDecorated(false);
    view.setIndentation(19);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.setUniformRowHeights(true);
    // The selection stays marked while the tree has no focus.
    QPalette palette = view.palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    view.setPalette(palette);
    // With the view as context the connection ends when the view is destroyed, so the captured
    // reference is not used after that.
    QObject::connect(&model, &tray_item_model::expand_requested, &view,
                     [&view](const QModelIndex& index, bool recursive) {
                         if (recursive)
                             view.expandRecursively(index);
                         else
                             view.expand(index);
                     });
}

} // namespace nestwick
