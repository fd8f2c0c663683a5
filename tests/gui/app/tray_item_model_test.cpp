/*
 * Drives a tray_model through adds, removals, renames and changes of its folder, then checks what
 * the Qt item model and a tree view make of them. Two helpers print the tree as indented text, one
 * through the model's indexes and one from the core nodes, and the random test compares the two
 * after each step. The other tests read roles, view state and the icon lookup count directly. The
 * tray is declared ahead of the model that refers to it, so the model is destroyed first.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <random>

#include "app/tray_item_model.h"
#include "support/temp_dir.h"
#include "tray/tray_model.h"

using namespace nestwick;

namespace {

// The tree as the item model shows it, one line per item, indented by depth.
QString shown(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0)
{
    QString text;
    // Children are looked up under column 0 and only that column is read, so the state column
    // takes no part in the comparison.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        text += QString(depth, QLatin1Char(' ')) + index.data().toString() + QLatin1Char('\n');
        text += shown(model, index, depth + 1);
    }
    return text;
}

// The same from the core model: a file by its name, then its folder.
QString held(const tray_node& node, int depth = 0)
{
    QString name = QString::fromStdString(node.text());
    if (node.is_file()) {
        // For "/src/a.txt" the last slash is at 4, so mid(5) gives "a.txt" and left(4) gives
        // "/src".
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        name = name.mid(slash + 1) + QStringLiteral(" \u2014 ") + name.left(slash);
    }
    QString text = QString(depth, QLatin1Char(' ')) + name + QLatin1Char('\n');
    for (const tray_node& child : node.children())
        text += held(child, depth + 1);
    return text;
}

} // namespace

class TrayItemModelTest : public QObject {
    Q_OBJECT

private slots:
    void followsEveryChangeOfTheTray()
    {
        tray_model tray{text_order("en_US")};
        tray_item_model model(tray);
        // The tester follows the model's signals and checks its structure at each change. In
        // QtTest mode a breach fails the running test, so errors that leave the printed text right
        // are caught too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // The fixed seed repeats the same sequence on each run, so a failing step can be reached
        // again.
        std::mt19937 random(7);
        std::vector<std::string> names = {"gamma", "Beta", "alpha", "delta", "Epsilon", "zeta"};
        for (const auto& name : names)
            QVERIFY(tray.AddFolderNode(name));
        QCOMPARE(shown(model), held(tray.root()));

        for (int step = 0; step < 300; ++step) {
            const auto folder_count = tray.folder_count();
            // Taken anew in each step, because the step before may have removed the folder. The
            // modulus needs at least one folder, which the limit in case 4 ensures.
            tray_node& folder = tray.root().child(random() % folder_count);
            switch (random() % 5) {
            case 0:
            case 1:
                tray.AddFileNode(folder, "/src/" + std::to_string(random() % 1000) + "/f"
                                             + std::to_string(step) + ".txt");
                break;
            case 2:
                if (folder.child_count() > 0)
                    tray.RemoveFileNode(folder.child(random() % folder.child_count()));
                break;
            case 3:
                // The step number keeps the new name apart from those given in other steps.
                tray.RenameFolderNode(folder, names[random() % names.size()] + std::to_string(step));
                break;
            case 4:
                // With four folders one is removed, with three a new one is added instead, so the
                // tray does not run empty.
                if (folder_count > 3)
                    tray.RemoveFolderNode(folder);
                else
                    tray.AddFolderNode("n" + std::to_string(step));
                break;
            }
            QCOMPARE(shown(model), held(tray.root()));
        }
        QVERIFY(tray.SetTrayFolder("/home/user/tray") == tray_refusal::none);
        QCOMPARE(shown(model), held(tray.root()));
        tray.Clear();
        QCOMPARE(shown(model), held(tray.root()));
    }

    void viewExpandsWhatTheTrayAsksFor()
    {
        tray_model tray{text_order("en_US")};
        tray_item_model model(tray);
        QTreeView view;
        set_up_tray_view(view, model);
        // The reference is used again after "Other" and a file are added, so the node must stay at
        // its address while siblings and children join.
        tray_node& work = *tray.AddFolderNode("Work").node;
        tray.AddFolderNode("Other");
        // The folder is empty and closed here. Adding its first file has to open it, with no call
        // on the view by the test in between.
        QVERIFY(!view.isExpanded(model.index_of(work)));
        tray.AddFileNode(work, "/src/a.txt");
        QVERIFY(view.isExpanded(model.index_of(work)));
        QVERIFY(!view.rootIsDecorated());
        QCOMPARE(view.indentation(), 19);
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);
        // The columns are named on screen and to a screen reader; so is the tree.
        QVERIFY(!view.isHeaderHidden());
        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)}) {
            QCOMPARE(model.headerData(0, Qt::Horizontal, role).toString(), QStringLiteral("名前"));
            QCOMPARE(model.headerData(1, Qt::Horizontal, role).toString(), QStringLiteral("状態"));
        }
        QVERIFY(!view.accessibleName().isEmpty());
        const QModelIndex a = model.index_of(work.child(0));
        QCOMPARE(a.data().toString(), QStringLiteral("a.txt \u2014 /src"));
        QCOMPARE(a.data(Qt::AccessibleTextRole).toString(), a.data().toString());
        QCOMPARE(a.siblingAtColumn(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("変更なし"));
        // Row 0 without a parent is the tray's root, shown as an item of its own above the
        // folders.
        QCOMPARE(model.index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("トレイ全体"));
    }

    void aFolderWhoseSubFolderWasRenamedShowsBothNames()
    {
        tray_model tray{text_order("en_US")};
        tray_item_model model(tray);
        QVERIFY(tray.SetTrayFolder("/home/user/tray") == tray_refusal::none);
        tray_node& docs = *tray.AddFolderNode("Docs").node;
        // This plain index is read again after the home and the tray folder change, so neither
        // change may reset the model or move the row.
        const QModelIndex index = model.index_of(docs);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(tray.SetFolderHome(docs, "/home/user/tray/Docs (work)"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(index.data().toString(), QStringLiteral("Docs \u2192 Docs (work)"));
        QVERIFY(index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("/home/user/tray/Docs (work)")));
        // The same home a second time changes nothing, and the call says so by returning false.
        QVERIFY(!tray.SetFolderHome(docs, "/home/user/tray/Docs (work)"));
        // Another tray folder: the folder is its own name there.
        QVERIFY(tray.SetTrayFolder("/media/stick/tray") == tray_refusal::none);
        QCOMPARE(index.data().toString(), QStringLiteral("Docs"));
        QCOMPARE(std::string(tray.GetFolderPath(docs)), std::string("/media/stick/tray/Docs"));
    }

    void fileIconsAreLookedUpOncePerType()
    {
        testing::temp_dir dir;
        const char* suffixes[] = {"txt", "png", "cpp", "TXT", "html"};
        for (const char* suffix : suffixes)
            testing::write_file(dir / (std::string("sample.") + suffix), "x");

        tray_model tray{text_order("en_US")};
        tray_item_model model(tray);
        tray_node& folder = *tray.AddFolderNode("Many").node;
        for (int i = 0; i < 2000; ++i) {
            const char* suffix = suffixes[i % 5];
            const std::string path = dir / (std::string("sample.") + suffix);
            // The first five names are the files written above, the other 1995 do not exist. For i
            // = 7 the suffix is "cpp" and the name ends in "/missing7.cpp".
            const std::string name = i < 5 ? path : dir.path() + "/missing" + std::to_string(i) + "." + suffix;
            tray.AddStoredFileNode(folder, name);
        }
        QVERIFY(model.icons().type_lookups() <= 4); // txt and TXT are one type
        const QModelIndex missing = model.index_of(folder.child(folder.child_count() - 1));
        QVERIFY(!missing.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
};

// Makes the QApplication that widgets and icons need. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TrayItemModelTest)
#include "tray_item_model_test.moc"
