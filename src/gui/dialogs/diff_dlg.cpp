/*
 * Shows a finished file comparison in a dialog: a header for each side, a summary line and, for
 * text, a table of the paired lines. The constructor builds everything once from the comparison it
 * is given, and nothing refreshes it later. The table's model turns each row into four cells and
 * takes its backgrounds from TDiffDlg::row_colour, while the headers and the summary are plain
 * labels. Without text there is no table, and the headers carry the sizes and times instead.
 */
#include "dialogs/diff_dlg.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

#include "paths/path_string.h"

namespace nestwick {
namespace {

// Both left columns must come before both right ones: data() picks the side by testing whether the
// column is at most text_left.
constexpr int number_left = 0;
constexpr int text_left = 1;
constexpr int number_right = 2;
constexpr int text_right = 3;

// The rows of a comparison as a table: a number and a text for each side. The left side is
// the comparison's left file (the source), the right its right file (the copy).
class comparison_model : public QAbstractTableModel {
public:
    explicit comparison_model(const file_comparison& comparison, QObject* parent)
        : QAbstractTableModel(parent), rows_(comparison.rows)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The table is flat, so a valid parent, which is a cell, has no rows below it.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row goes straight into the vector as a subscript, so index must be a valid one of
        // this model.
        const compared_row& row = rows_[static_cast<std::size_t>(index.row())];
        const bool left = index.column() <= text_left;
        const long line = left ? row.left_line : row.right_line;
        switch (role) {
        case Qt::DisplayRole:
            // Line number 0 means that this side has no line in the row. With left_line 0 and
            // right_line 7 the cells are blank, blank, 7 and the right text; an empty line that
            // does exist still shows its number.
            if (line == 0)
                return {};
            if (index.column() == number_left || index.column() == number_right)
                return QString::number(line);
            return QString::fromStdString(left ? row.left : row.right);
        case Qt::BackgroundRole: {
            // The colour depends on the row alone, so blank cells are tinted too. An invalid
            // colour becomes an empty QVariant, which leaves the view's own background.
            const QColor colour = TDiffDlg::row_colour(row.what);
            return colour.isValid() ? QVariant(colour) : QVariant();
        }
        case Qt::TextAlignmentRole:
            if (index.column() == number_left || index.column() == number_right)
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case number_left:
        case number_right: return QStringLiteral("行");
        case text_left: return QStringLiteral("元のファイル");
        default: return QStringLiteral("コピー");
        }
    }

private:
    // A copy, so the model does not depend on how long the caller's comparison lives.
    std::vector<compared_row> rows_;
};

QString time_text(const os::file_time& time)
{
    // Shown in local time and in whole seconds, so two times that differ by less than a second can
    // look the same.
    return QDateTime::fromSecsSinceEpoch(time.sec).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// What the header says of one side: its role, its path, and what it is.
QString side_text(const char* role, const compared_side& side)
{
    // Both role and path are read as UTF-8. A side that was not found ends after the next test,
    // before its size and time are used.
    QString text = QString::fromUtf8(role) + QStringLiteral(": ") + QString::fromStdString(side.path);
    if (!side.found)
        return text + QStringLiteral("\n(見つかりません)");
    text += QStringLiteral("\n") + QLocale().toString(static_cast<qlonglong>(side.size)) +
            QStringLiteral(" バイト  ") + time_text(side.mtime);
    // An empty encoding adds nothing to the header.
    if (!side.encoding.empty())
        text += QStringLiteral("  ") + QString::fromStdString(side.encoding);
    return text;
}

// The text can be selected with the mouse, so that a path can be copied out of the dialog.
QLabel* wrapped(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QColor TDiffDlg::row_colour(compared_row::kind what)
{
    // Translucent, so that a dark palette shows them as well as a light one.
    switch (what) {
    // The summary line names these colours in words as yellow, red and green, so a change here
    // needs the same change there.
    case compared_row::kind::changed: return QColor(240, 190, 0, 90);
    case compared_row::kind::removed: return QColor(220, 40, 40, 80);
    case compared_row::kind::added: return QColor(40, 170, 60, 80);
    case compared_row::kind::same: break;
    }
    // The invalid colour stands for no tint; data() tests for it with isValid().
    return {};
}

// The parameter is moved from here, so the body must read comparison_ and not comparison.
TDiffDlg::TDiffDlg(QWidget* owner, file_comparison comparison)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint),
      comparison_(std::move(comparison))
{
    setObjectName(QStringLiteral("TDiffDlg"));
    setWindowTitle(QStringLiteral("差分を表示 - ") +
                   QString::fromStdString(file_name_part(comparison_.right.path)));
    auto* layout = new QVBoxLayout(this);

    auto* sides = new QGridLayout;
    sides->addWidget(wrapped(side_text("元のファイル", comparison_.left), QStringLiteral("LeftSide"), this), 0, 0);
    sides->addWidget(wrapped(side_text("コピー", comparison_.right), QStringLiteral("RightSide"), this), 0, 1);
    // Equal stretch gives each header half of the width, however long either path is.
    sides->setColumnStretch(0, 1);
    sides->setColumnStretch(1, 1);
    layout->addLayout(sides);

    QString summary;
    // as_text decides first, and the same flag decides below whether the table is made. The other
    // two cases differ only in whether both files were found.
    if (comparison_.as_text) {
        summary = comparison_.differing_rows == 0
                      ? QStringLiteral("2つのファイルのテキストは同じです。")
                      : QStringLiteral("違いのある行: %1 (黄: 変更、赤: 元のファイルだけにある行、緑: コピーだけにある行)")
                            .arg(comparison_.differing_rows);
    } else if (comparison_.left.found && comparison_.right.found) {
        summary = QStringLiteral("テキストとして表示できないファイルのため、サイズと更新日時を並べています。");
    } else {
        summary = QStringLiteral("ファイルが見つからないため、比べられません。");
    }
    summary_ = wrapped(summary, QStringLiteral("Summary"), this);
    layout->addWidget(summary_);

    if (comparison_.as_text) {
        lines_ = new QTableView(this);
        lines_->setObjectName(QStringLiteral("Lines"));
        lines_->setAccessibleName(QStringLiteral("差分"));
        // The view does not take ownership of a model, so the model gets the view as its parent
        // and is deleted with it.
        lines_->setModel(new comparison_model(comparison_, lines_));
        lines_->setShowGrid(false);
        lines_->setWordWrap(false);
        lines_->setSelectionBehavior(QAbstractItemView::SelectRows);
        lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lines_->verticalHeader()->hide();
        lines_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Wrapping is off, so one line of text plus 4 pixels suits every row, and no row has to be
        // measured.
        lines_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        QHeaderView* header = lines_->horizontalHeader();
        // Modes for single columns can be set only once the model has given the header its
        // columns, so this follows setModel. The number columns take what their digits need and
        // the text columns share the rest equally.
        header->setSectionResizeMode(number_left, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(number_right, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(text_left, QHeaderView::Stretch);
        header->setSectionResizeMode(text_right, QHeaderView::Stretch);
        // Opens at the first difference.
        for (std::size_t i = 0; i < comparison_.rows.size(); ++i) {
            // When all rows are the same, nothing is selected and the table stays at its top.
            if (comparison_.rows[i].what != compared_row::kind::same) {
                lines_->scrollTo(lines_->model()->index(static_cast<int>(i), text_left),
                                 QAbstractItemView::PositionAtCenter);
                lines_->selectRow(static_cast<int>(i));
                break;
            }
        }
        layout->addWidget(lines_, 1);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    // Close has the reject role in a button box, so a click arrives as rejected and not as
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Room for two columns of text; never more than the screen has.
    const QFontMetrics metrics = fontMetrics();
    QSize wanted(metrics.horizontalAdvance(QLatin1Char('M')) * 110, metrics.height() * (comparison_.as_text ? 32 : 9));
    if (const QScreen* screen = owner ? owner->screen() : QDialog::screen())
        wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
    resize(wanted);
}

} // namespace nestwick
