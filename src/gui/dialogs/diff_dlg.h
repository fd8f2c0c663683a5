#pragma once

#include <QDialog>

#include "transfer/file_comparison.h"

class QLabel;
class QTableView;

namespace nestwick {

// Two versions of a file side by side: the source on the left, its copy on the right, each
// line of text with its number and the lines that differ marked; files that are no text, or
// too large, by their sizes and times. The dialog only shows; it changes nothing.
class TDiffDlg : public QDialog {
public:
    TDiffDlg(QWidget* owner, file_comparison comparison);

    // The rows' colours: the background of a row of each kind (none for a line on both sides).
    static QColor row_colour(compared_row::kind what);

    QTableView* lines() const { return lines_; }
    QLabel* summary() const { return summary_; }

private:
    file_comparison comparison_;
    QTableView* lines_ = nullptr; // null when the files are not shown as text
    QLabel* summary_ = nullptr;
};

} // namespace nestwick
