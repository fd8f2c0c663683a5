// The dialogs driven as a user would, offscreen: typing, clicking and pressing keys while each
// runs modally, the way the commands run them through qt_prompts.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QScreen>
#include <QTableView>
#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/nestwick_application.h"
#include "commands/folder_name_check.h"
#include "dialogs/about_box.h"
#include "dialogs/diff_dlg.h"
#include "dialogs/browse_folder.h"
#include "dialogs/file_select_dialog.h"
#include "dialogs/folder_name_dlg.h"
#include "dialogs/qt_prompts.h"
#include "dialogs/setting_dlg.h"
#include "messages/message_catalogue.h"
#include "support/temp_dir.h"
#include "tray/tray_model.h"
#include "tray/tray_node.h"

using namespace nestwick;
using nestwick::testing::temp_dir;
using nestwick::testing::write_file;

namespace {

// Message boxes are recorded instead of shown, so that a check can speak without a second
// modal window standing in the way.
class recording_presenter : public message_presenter {
public:
    // Keeps only the text, dropping the title and the flags, and answers IDOK at once, so a dialog
    // that reports a refusal carries on without waiting for anybody.
    int show(const std::string&, const std::string& text, mb_flags) override
    {
        texts.push_back(text);
        return IDOK;
    }
    // In the order shown. The tests compare both the number and the wording, so a message shown
    // twice fails as surely as a missing one.
    std::vector<std::string> texts;
};

// Runs steps on the modal dialog of type Dialog once its event loop runs. Whatever the steps
// leave open is cancelled, so that a failing step ends the test instead of hanging it.
template <class Dialog>
void when_shown(std::function<void(Dialog&)> steps)
{
    // Must be called before the call that runs the dialog: that call blocks until the dialog
    // closes, and the zero timer fires inside its event loop. The steps are moved into the timer,
    // but what they capture by reference lives in the test, which is still waiting in the blocked
    // call.
    QTimer::singleShot(0, [steps = std::move(steps)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal)) {
            // The steps may close the dialog, and its owner may then delete it. The QPointer turns
            // null in that case, so the check below never touches a dead dialog.
            QPointer<Dialog> alive(dialog);
            steps(*dialog);
            if (alive && alive->isVisible())
                alive->reject();
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            // A dialog of another type than expected is cancelled without running the steps. The
            // blocked call returns, and the test fails on the results the steps would have set.
            other->reject();
        }
    });
}

// Replaces the whole text of the field as a user would: select all, delete, then one key event per
// character. An empty text therefore leaves the field empty, and the dialog sees the change
// signals of real typing, which setText alone would not give in full.
void type_text(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key events carrying the text itself: keyClicks knows only ASCII keys.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Left, top, width and height in the design's order. At 96 dots per inch the numbers are taken as
// pixels, unscaled.
QRect design(int left, int top, int width, int height)
{
    return QRect(left, top, width, height);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the test of the same name then runs once for each row, reading its columns with QFETCH. The
// column names and types in the two must agree, or the fetch fails at run time.
class DialogsTest : public QObject {
    Q_OBJECT

private:
    // Registered by address for the whole run, so it has to stay alive until cleanupTestCase puts
    // the former presenter back.
    recording_presenter presenter_;
    message_presenter* previous_ = nullptr;
    // The parent handed to the dialogs. It is never shown itself, so a dialog's place cannot come
    // from a visible owner window.
    QWidget owner_;

    // The design's pixel numbers hold only at exactly this density. Tests made up of such numbers
    // skip themselves elsewhere; others leave out just the lines that need them.
    static bool at_96_dpi()
    {
        return QGuiApplication::primaryScreen()->logicalDotsPerInch() == 96;
    }

private slots:
    // Runs once before the first test. The presenter is swapped here, so that no dialog can reach
    // the real one and open a box that nobody closes.
    void initTestCase()
    {
        previous_ = set_message_presenter(&presenter_);
        QIcon icon(QStringLiteral(":/icons/nestwick.svg"));
        for (int size : {16, 32, 48})
            icon.addFile(QStringLiteral(":/icons/nestwick-%1.png").arg(size), QSize(size, size));
        // Windows without an icon of their own take the application's, so it is set before the
        // tests build their dialogs.
        QApplication::setWindowIcon(icon);
        // The program's font and Qt's Japanese texts, as at start-up.
        set_up_language(*qApp);
    }
    void cleanupTestCase() { set_message_presenter(previous_); }
    // Runs before every test and before every data row, so the texts counted in a test come from
    // that run alone.
    void init() { presenter_.texts.clear(); }

    // ----- Layouts at 96 dots per inch ----------------------------------------------------------

    void folder_name_layout_follows_the_design_at_96_dpi_data()
    {
        // The control is looked up by its object name, and the rectangle is relative to the
        // control's own parent, so rows are comparable only between controls with the same parent.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("group box") << "GroupBox1" << design(8, 8, 337, 48);
        QTest::newRow("edit") << "edtFolderName" << design(8, 18, 321, 20);
        QTest::newRow("OK") << "btnOK" << design(160, 64, 89, 25);
        // 256 + 89 = 345, the same right edge as the group box with 8 + 337. OK ends at 160 + 89 =
        // 249, which leaves 7 pixels between the buttons.
        QTest::newRow("Cancel") << "btnCancel" << design(256, 64, 89, 25);
    }
    void folder_name_layout_follows_the_design_at_96_dpi()
    {
        if (!at_96_dpi())
            QSKIP("the screen is not at 96 dots per inch");
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        tray_model tray;
        // Declared before the dialog that is given it, and after the model it was made from, so
        // destruction runs dialog, check, model. Keep this order here and in the other tests.
        const folder_name_check check(tray, {});
        TFolderNameDlg name(&owner_, QStringLiteral("フォルダの作成"), {}, check);
        // The search goes through all levels below the dialog and gives null for an unknown name,
        // hence the check before the geometry is read.
        auto* widget = name.findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->geometry(), geometry);
    }

    // The folder-name dialog and the About box, placed by hand, grow with a desktop font well
    // larger than their design's: their text at the desktop's size, every text whole.
    void hand_placed_dialogs_follow_a_large_desktop_font()
    {
        const QFont desktop = QApplication::font();
        QFont font = desktop;
        font.setPointSize(24);
        QApplication::setFont(font);
        // QVERIFY and QCOMPARE leave the function on failure. The guard puts the font back on that
        // way out too; otherwise one failure here would spoil the layouts of every later test.
        const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
        // QFontInfo tells the size really used, in pixels, so the comparison holds whether a
        // dialog sets its font by points or by pixels.
        const int wanted = QFontInfo(font).pixelSize();

        tray_model tray;
        const folder_name_check check(tray, {});
        TFolderNameDlg name(&owner_, QStringLiteral("フォルダ名の変更"), "Tray1", check);
        TAboutBox about(&owner_);
        for (QDialog* dialog : {static_cast<QDialog*>(&name), static_cast<QDialog*>(&about)}) {
            const QByteArray which = dialog->objectName().toUtf8();
            // One pixel of difference is allowed for rounding between points and pixels.
            QVERIFY2(std::abs(QFontInfo(dialog->font()).pixelSize() - wanted) <= 1, which);
            // Takes in nested controls as well, so a label inside a group box or panel is measured
            // like one placed directly on the dialog.
            for (const QWidget* control : dialog->findChildren<QWidget*>()) {
                const bool holds_text =
                    qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control);
                // The dialogs are not shown in this test, so isVisible would be false for
                // everything. isVisibleTo asks whether the control would appear once its dialog
                // does, which leaves out just those hidden on purpose.
                if (!holds_text || !control->isVisibleTo(dialog))
                    continue;
                // For a label or a button the size hint is the room its text needs in the current
                // font; anything smaller would cut the text off.
                const QSize needed = control->sizeHint();
                QVERIFY2(control->width() >= needed.width() && control->height() >= needed.height(),
                         qPrintable(control->objectName()));
            }
        }
        // The edit is no label or button, so the loop passed it by. It has to be at least one line
        // of its own font high.
        QCOMPARE(name.folder_name_edit->height() >= QFontMetrics(name.folder_name_edit->font()).height(), true);
    }

    // The options dialog takes the desktop's font at whatever size, and lays its controls out
    // for it: every text whole, nothing over anything else, never smaller than the design, the
    // buttons at the bottom right, and the dialog fixed at the size that makes.
    void options_dialog_follows_the_desktop_font_data()
    {
        // A size of 0 stands for leaving the font as the desktop gives it; other values are set in
        // points.
        QTest::addColumn<int>("points");
        QTest::newRow("the desktop's usual size") << 0;
        QTest::newRow("15 pt") << 15;
        QTest::newRow("24 pt") << 24;
    }
    void options_dialog_follows_the_desktop_font()
    {
        QFETCH(int, points);
        const QFont desktop = QApplication::font();
        QFont font = desktop;
        if (points > 0)
            font.setPointSize(points);
        // Set before the dialog is built, so that the constructor already finds the new font, as
        // it would on a desktop set to that size.
        QApplication::setFont(font);
        const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });

        TSettingDlg dialog(&owner_);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.font().pointSize(), font.pointSize());
        QCOMPARE(dialog.periodic_update_check->font().pointSize(), font.pointSize());
        // Equal minimum, maximum and current size is what makes the window impossible to resize.
        QCOMPARE(dialog.minimumSize(), dialog.size());
        QCOMPARE(dialog.maximumSize(), dialog.size());
        if (at_96_dpi()) {
            // Lower limits only: the design's sizes are a floor, and a wider font may push the
            // dialog and its buttons beyond them.
            QVERIFY(dialog.width() >= 284);
            QVERIFY(dialog.ok_button->width() >= 89 && dialog.ok_button->height() >= 25);
        }
        // The order matters: the group box has to stay first, since the overlap check below starts
        // at index 1 to leave it out. A control added to the dialog should be added here too, or
        // nothing checks it.
        const QList<QWidget*> controls = {
            dialog.update_group, dialog.periodic_update_check, dialog.interval_label,
            dialog.interval_edit, dialog.minutes_label, dialog.write_back_on_save_check,
            dialog.backup_count_label, dialog.backup_count_spin, dialog.close_to_tray_check,
            dialog.start_at_login_check, dialog.ok_button, dialog.cancel_button};
        // Controls may have different parents, and their own geometry is then not comparable. This
        // gives each one's rectangle in the dialog's coordinates.
        const auto on_dialog = [&](const QWidget* control) {
            return QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        };
        for (const QWidget* control : controls) {
            const QByteArray name = control->objectName().toUtf8();
            // A text whole; a group box its title, an edit room for a few digits.
            const bool holds_text = qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control);
            // Edits, the spin box and the group box ask for a comfortable width in their size
            // hint, more than they need, so they are held to the minimum hint instead.
            const QSize needed = holds_text ? control->sizeHint() : control->minimumSizeHint();
            QVERIFY2(control->width() >= needed.width() && control->height() >= needed.height(), name);
            QVERIFY2(dialog.rect().contains(on_dialog(control)), name);
        }
        // Nothing over anything else, the group box over what it holds aside.
        for (qsizetype i = 1; i < controls.size(); ++i) {
            // Starting at i + 1 takes each pair once, as overlap is the same both ways. Eleven
            // controls without the group box make 11 * 10 / 2 = 55 pairs.
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                QVERIFY2(!on_dialog(controls[i]).intersects(on_dialog(controls[j])),
                         qPrintable(controls[i]->objectName() + QStringLiteral(" / ") + controls[j]->objectName()));
            }
        }
        // The texts in a row stand side by side, middles level.
        const QRect check = on_dialog(dialog.periodic_update_check);
        const QRect edit = on_dialog(dialog.interval_edit);
        // The centre of a rectangle is rounded to a whole pixel, so controls of even and odd
        // height may differ by one although they are level.
        QVERIFY(std::abs(check.center().y() - edit.center().y()) <= 1);
        // The buttons at the bottom right, OK before Cancel.
        const QRect ok = on_dialog(dialog.ok_button);
        const QRect cancel = on_dialog(dialog.cancel_button);
        // QRect's right edge is the last pixel inside, left + width - 1, so strictly less means
        // that the buttons share no pixel column.
        QVERIFY(ok.right() < cancel.left());
        // The margin grows with the font, so it is bounded by a share of the dialog's height and
        // not by a fixed number of pixels.
        QVERIFY(dialog.width() - cancel.right() <= dialog.height() / 4);
        QVERIFY(ok.top() > on_dialog(dialog.start_at_login_check).bottom());
    }

    void dialogs_are_fixed_in_size_and_centred_on_the_screen()
    {
        if (!at_96_dpi())
            QSKIP("the screen is not at 96 dots per inch");
        tray_model tray;
        const folder_name_check check(tray, {});
        // Its size is read into the table below before it is shown, so the comparison also proves
        // that showing the dialog does not change it.
        TSettingDlg options(&owner_);
        TFolderNameDlg name(&owner_, QStringLiteral("フォルダの作成"), {}, check);
        TAboutBox about(&owner_);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The options dialog is as large as its texts need (see above).
        const std::pair<QDialog*, QSize> cases[] = {
            {&options, options.size()}, {&name, QSize(352, 95)}, {&about, QSize(200, 135)}};
        // The pair is copied, so that the expected size can be widened for the About box without
        // touching the table.
        for (auto [dialog, size] : cases) {
            dialog->show();
            // The About box may only grow wider, for a font wider than the design's.
            if (dialog == &about && dialog->width() > size.width())
                size.setWidth(dialog->width());
            QCOMPARE(dialog->size(), size);
            QCOMPARE(dialog->minimumSize(), size);
            QCOMPARE(dialog->maximumSize(), size);
            dialog->hide();
        }
        // The About box is left where the window system puts new windows.
        for (QDialog* dialog : {static_cast<QDialog*>(&options), static_cast<QDialog*>(&name)}) {
            // Half of the room left over, rounded down: on a screen 800 wide, the folder-name
            // dialog of 352 stands at (800 - 352) / 2 = 224. The whole screen counts, not the part
            // left free by panels. The place is still known after hide.
            QCOMPARE(dialog->pos().x(), (screen.width() - dialog->width()) / 2);
            QCOMPARE(dialog->pos().y(), (screen.height() - dialog->height()) / 2);
        }
    }

    // ----- Options dialog -------------------------------------------------------------------

    void options_dialog_shows_the_values_and_enables_the_interval_with_the_box()
    {
        TSettingDlg dialog(&owner_);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("オプション"));
        // Before any values are given, the interval reads as 0.
        QCOMPARE(dialog.interval_edit->text(), QStringLiteral("0"));
        dialog.set_options(update_options{false, "10"});
        dialog.show();
        QVERIFY(!dialog.periodic_update_check->isChecked());
        QCOMPARE(dialog.interval_edit->text(), QStringLiteral("10"));
        QVERIFY(!dialog.interval_edit->isEnabled());
        // Once by mouse and once by the space bar: the field has to follow the box's state,
        // however it was changed.
        QTest::mouseClick(dialog.periodic_update_check, Qt::LeftButton);
        QVERIFY(dialog.interval_edit->isEnabled());
        QTest::keyClick(dialog.periodic_update_check, Qt::Key_Space);
        QVERIFY(!dialog.interval_edit->isEnabled());

        // Setting the values has to enable the field too, without a click from the user.
        dialog.set_options(update_options{true, "5"});
        QVERIFY(dialog.interval_edit->isEnabled());
    }

    // The boxes of their own open as the values say and come back as the user left them, each
    // apart from the others and from the periodic update; the backups' count likewise, within
    // its range.
    void options_dialog_shows_and_returns_the_other_options()
    {
        // Two passes with opposite values. The close-to-tray box is given the opposite of its two
        // neighbours, so a value that lands in the wrong box, or comes back from it, shows up.
        for (const bool on : {false, true}) {
            TSettingDlg dialog(&owner_);
            dialog.set_options(update_options{.use_timer = false,
                                              .interval_text = "0",
                                              .backup_count = on ? 5 : 1,
                                              .write_back_on_save = on,
                                              .close_to_tray = !on,
                                              .start_at_login = on});
            dialog.show();
            QCOMPARE(dialog.write_back_on_save_check->isChecked(), on);
            QCOMPARE(dialog.close_to_tray_check->isChecked(), !on);
            QCOMPARE(dialog.start_at_login_check->isChecked(), on);
            QCOMPARE(dialog.backup_count_spin->value(), on ? 5 : 1);
            // The periodic update is off here, and this box must not be disabled along with the
            // interval.
            QVERIFY(dialog.write_back_on_save_check->isEnabled());
            QTest::mouseClick(dialog.write_back_on_save_check, Qt::LeftButton);
            QTest::mouseClick(dialog.close_to_tray_check, Qt::LeftButton);
            QTest::mouseClick(dialog.start_at_login_check, Qt::LeftButton);
            dialog.backup_count_spin->setFocus();
            // One step up: 1 becomes 2 and 5 becomes 6, which the count below expects.
            QTest::keyClick(dialog.backup_count_spin, Qt::Key_Up);
            // Read while the dialog is still open: options() reports what the controls hold now,
            // with no OK needed.
            const update_options left = dialog.options();
            QCOMPARE(left.write_back_on_save, !on);
            QCOMPARE(left.close_to_tray, on);
            QCOMPARE(left.start_at_login, !on);
            QCOMPARE(left.backup_count, on ? 6 : 2);
            // The clicks on the other boxes must not have ticked the periodic update.
            QVERIFY(!left.use_timer);
        }
        TSettingDlg dialog(&owner_);
        QCOMPARE(dialog.backup_count_spin->minimum(), 1);
        QCOMPARE(dialog.backup_count_spin->maximum(), 99);
        // Typing goes to the line edit inside the spin box, past the arrows' own limits. The test
        // asks only that the result stays within 99, not which number 500 turns into.
        type_text(dialog.backup_count_spin->findChild<QLineEdit*>(), QStringLiteral("500"));
        QVERIFY(dialog.options().backup_count <= 99);
    }

    // Ticking the periodic update while the interval reads as none shows the interval it will
    // take; an interval already there, or a tick set from the values, is left alone.
    void ticking_the_periodic_update_suggests_an_interval_data()
    {
        // The first column is the text when the box is ticked, the second the text expected
        // afterwards. Zero, nothing and letters all count as no interval and become 30, while 12
        // stays 12.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("after");
        QTest::newRow("0") << "0" << "30";
        QTest::newRow("empty") << "" << "30";
        QTest::newRow("letters") << "abc" << "30";
        QTest::newRow("an interval") << "12" << "12";
    }
    void ticking_the_periodic_update_suggests_an_interval()
    {
        QFETCH(QString, shown);
        QFETCH(QString, after);
        TSettingDlg dialog(&owner_);
        dialog.set_options(update_options{false, shown.toStdString()});
        dialog.show();
        // Moving the focus and pressing Tab need a window that is really up, so the test waits for
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.periodic_update_check->setFocus();
        QTest::keyClick(dialog.periodic_update_check, Qt::Key_Space);
        QCOMPARE(dialog.interval_edit->text(), after);
        // The keyboard goes on from the box to the interval, ready to type over.
        QTest::keyClick(dialog.periodic_update_check, Qt::Key_Tab);
        QVERIFY(dialog.interval_edit->hasFocus());
        // Tab selects the whole text, so the next key typed replaces the suggestion and is not
        // added to it.
        QCOMPARE(dialog.interval_edit->selectedText(), after);
        // A tick that comes with the values is no action of the user: 0 given together with a set
        // box has to stay 0 and must not turn into 30.
        dialog.set_options(update_options{true, shown.toStdString()});
        QCOMPARE(dialog.interval_edit->text(), shown);
    }

    void options_dialog_returns_the_texts_as_typed_on_ok_and_nothing_on_cancel_data()
    {
        QTest::addColumn<bool>("use_timer");
        QTest::addColumn<QString>("typed");
        // Whether the box is clicked once more after the text is typed, which leaves it clear, as
        // the steps first make sure that it is set.
        QTest::addColumn<bool>("click_box");
        QTest::addColumn<int>("close"); // 0 OK button, 1 Enter, 2 Cancel button, 3 Escape
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("use_timer_after");
        QTest::newRow("letters are not refused") << true << "15min" << false << 0 << true << true;
        QTest::newRow("Enter is OK") << true << " 45" << false << 1 << true << true;
        // The box starts set, -20 is typed, the click clears the box and disables the field. OK
        // still hands back -20 as typed, now with the timer off.
        QTest::newRow("box cleared, text still taken") << true << "-20" << true << 0 << true << false;
        // The box is set, 99 typed and the box cleared again; Cancel must then leave both the
        // timer and the interval as they were passed in.
        QTest::newRow("Cancel after edits") << false << "99" << true << 2 << false << false;
        QTest::newRow("Escape after edits") << false << "99" << true << 3 << false << false;
    }
    void options_dialog_returns_the_texts_as_typed_on_ok_and_nothing_on_cancel()
    {
        QFETCH(bool, use_timer);
        QFETCH(QString, typed);
        QFETCH(bool, click_box);
        QFETCH(int, close);
        QFETCH(bool, accepted);
        QFETCH(bool, use_timer_after);

        when_shown<TSettingDlg>([&](TSettingDlg& dialog) {
            // The interval takes no keys while the box is clear, so a row that starts with it
            // clear ticks it first.
            if (!dialog.periodic_update_check->isChecked())
                QTest::mouseClick(dialog.periodic_update_check, Qt::LeftButton);
            type_text(dialog.interval_edit, typed);
            if (click_box)
                QTest::mouseClick(dialog.periodic_update_check, Qt::LeftButton);
            switch (close) {
            case 0: QTest::mouseClick(dialog.ok_button, Qt::LeftButton); break;
            case 1: QTest::keyClick(dialog.interval_edit, Qt::Key_Return); break;
            case 2: QTest::mouseClick(dialog.cancel_button, Qt::LeftButton); break;
            default: QTest::keyClick(&dialog, Qt::Key_Escape); break;
            }
        });
        qt_prompts ask(&owner_, {});
        // The 7 is none of the texts typed in the rows, so an interval that was changed can be
        // told from one left alone.
        update_options options{use_timer, "7"};
        // With an empty check, OK has nobody to ask and closes the dialog. The return value tells
        // OK from Cancel, and the options are written only on OK.
        QCOMPARE(ask.edit_options(options, {}), accepted);
        QCOMPARE(options.use_timer, use_timer_after);
        QCOMPARE(QString::fromStdString(options.interval_text),
                 accepted ? typed : QStringLiteral("7"));
        QVERIFY(presenter_.texts.empty());
    }

    // OK that the command's check refuses leaves the dialog open on what the user typed, the
    // interval ready to be mended; OK once mended closes it.
    void options_dialog_stays_open_while_the_check_refuses()
    {
        // Every interval the check is asked about, in order, so that the test can count the
        // questions as well as the answers.
        std::vector<std::string> checked;
        const prompts::options_check check = [&](const update_options& o) {
            checked.push_back(o.interval_text);
            return o.interval_text != "0";
        };
        bool stayed_open = false;
        bool interval_ready = false;
        when_shown<TSettingDlg>([&](TSettingDlg& dialog) {
            type_text(dialog.interval_edit, QStringLiteral("0"));
            QTest::mouseClick(dialog.ok_button, Qt::LeftButton);
            // Noted here and judged after edit_options has returned. The dialog is gone by then,
            // so its state has to be taken while the steps run.
            stayed_open = dialog.isVisible();
            // Focus alone is not enough: with the text also selected, typing mends the value at
            // once without deleting it first.
            interval_ready = dialog.focusWidget() == dialog.interval_edit &&
                             dialog.interval_edit->selectedText() == QStringLiteral("0");
            type_text(dialog.interval_edit, QStringLiteral("15"));
            QTest::keyClick(dialog.interval_edit, Qt::Key_Return);
        });
        qt_prompts ask(&owner_, {});
        update_options options{true, "10"};
        QVERIFY(ask.edit_options(options, check));
        QVERIFY(stayed_open);
        QVERIFY(interval_ready);
        // One question for each OK: 0 is refused, 15 accepted. Only the accepted text reaches the
        // caller's options.
        QCOMPARE(checked, (std::vector<std::string>{"0", "15"}));
        QCOMPARE(options.interval_text, std::string("15"));
    }

    // ----- Folder-name dialog ---------------------------------------------------------------

    void folder_name_ok_button_follows_the_text_data()
    {
        // An empty initial name means that a folder is being created, any other that the folder of
        // that name is being renamed.
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("creating: empty") << "" << "" << false;
        QTest::newRow("creating: a name") << "" << "Work" << true;
        // U+3000 is the full-width blank of Japanese text. It counts as a blank just like the
        // ASCII one, so the two together are still no name.
        QTest::newRow("creating: blanks alone are no name") << "" << "\u3000 " << false;
        QTest::newRow("creating: a name between blanks") << "" << " a\u3000" << true;
        QTest::newRow("renaming: unchanged") << "Tray1" << "Tray1" << false;
        // Letters that differ only in ASCII case are the same name, so there is nothing to rename
        // and OK stays disabled.
        QTest::newRow("renaming: only the case changed") << "Tray1" << "TRAY1" << false;
        QTest::newRow("renaming: a new name") << "Tray1" << "Tray2" << true;
        QTest::newRow("renaming: emptied") << "Tray1" << "" << false;
        // These are the full-width letters A and a. Case is ignored for ASCII letters only, so
        // this pair counts as two different names.
        QTest::newRow("renaming: non-ASCII case is a change") << "Ａ" << "ａ" << true;
    }
    void folder_name_ok_button_follows_the_text()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        tray_model tray;
        // The current name goes to the check as well as to the dialog: without it, an unchanged
        // name could not be told from a new one.
        const folder_name_check check(tray, {}, initial.toStdString());
        TFolderNameDlg dialog(&owner_, QStringLiteral("フォルダの作成"), initial.toStdString(), check);
        // Opens disabled both ways: empty when creating, the current name when renaming.
        QVERIFY(!dialog.ok_button->isEnabled());
        QCOMPARE(dialog.folder_name_edit->text(), initial);
        dialog.show();
        // The field is emptied first, so the row with the unchanged name also goes through the
        // empty text and back, and OK has to end up disabled again.
        type_text(dialog.folder_name_edit, typed);
        QCOMPARE(dialog.ok_button->isEnabled(), enabled);
    }

    void folder_name_dialog_stays_open_on_a_refused_name_data()
    {
        QTest::addColumn<QString>("refused");
        // The message number travels as an int, a type the data table knows without registration.
        QTest::addColumn<int>("message");
        QTest::newRow("a folder node, other case") << "work" << int(msg_folder_already_created);
        QTest::newRow("a folder on disk") << "Taken" << int(msg_folder_name_exists);
        QTest::newRow("a file on disk") << "file.txt" << int(msg_folder_name_exists);
        QTest::newRow("unusable: dot-dot") << ".." << int(msg_folder_name_unusable);
        QTest::newRow("unusable: a slash") << "a/b" << int(msg_folder_name_unusable);
    }
    void folder_name_dialog_stays_open_on_a_refused_name()
    {
        QFETCH(QString, refused);
        QFETCH(int, message);
        temp_dir base;
        // Taken and file.txt exist on disk but not in the model, and Work in the model but not on
        // disk. Each refusal thus has one possible cause, and the message tells which.
        QVERIFY(::mkdir((base / "Taken").c_str(), 0755) == 0);
        write_file(base / "file.txt", "x");
        tray_model tray;
        QVERIFY(tray.AddFolderNode("Work"));
        // The second argument is the folder on disk in which names already taken are looked for.
        const folder_name_check check(tray, base.path());

        bool stayed_open = false;
        QString text_kept;
        when_shown<TFolderNameDlg>([&](TFolderNameDlg& dialog) {
            type_text(dialog.folder_name_edit, refused);
            QTest::mouseClick(dialog.ok_button, Qt::LeftButton);
            stayed_open = dialog.isVisible();
            text_kept = dialog.folder_name_edit->text();
            // A usable name ends the dialog in the same run, which proves that a refusal does not
            // leave it stuck. It is confirmed with Enter, the refused one by clicking OK.
            type_text(dialog.folder_name_edit, QStringLiteral("新しいフォルダ"));
            QTest::keyClick(dialog.folder_name_edit, Qt::Key_Return);
        });
        qt_prompts ask(&owner_, {});
        const std::optional<std::string> name = ask.ask_folder_name("フォルダの作成", {}, check);
        QVERIFY(stayed_open);
        QCOMPARE(text_kept, refused);
        // Exactly one message: the refusal is reported once, and the good name is accepted without
        // a word.
        QCOMPARE(presenter_.texts, std::vector<std::string>{message_text(message)});
        QVERIFY(name.has_value());
        QCOMPARE(*name, std::string("新しいフォルダ"));
    }

    void folder_name_dialog_closes_unchecked_on_cancel_escape_and_the_close_box_data()
    {
        QTest::addColumn<int>("close"); // 0 Cancel button, 1 Escape, 2 close box
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }
    void folder_name_dialog_closes_unchecked_on_cancel_escape_and_the_close_box()
    {
        QFETCH(int, close);
        tray_model tray;
        QVERIFY(tray.AddFolderNode("Work"));
        const folder_name_check check(tray, {});
        when_shown<TFolderNameDlg>([&](TFolderNameDlg& dialog) {
            // A failed comparison leaves only these steps, not the test. The dialog is then still
            // open, and when_shown cancels it.
            QCOMPARE(dialog.windowTitle(), QStringLiteral("フォルダの作成"));
            type_text(dialog.folder_name_edit, QStringLiteral("Work")); // would be refused
            if (close == 0)
                QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
            else if (close == 1)
                QTest::keyClick(dialog.folder_name_edit, Qt::Key_Escape);
            else
                dialog.close();
        });
        qt_prompts ask(&owner_, {});
        QVERIFY(!ask.ask_folder_name("フォルダの作成", {}, check).has_value());
        // The name typed would have brought up a message had it been checked, so silence proves
        // that closing the dialog skips the check.
        QVERIFY(presenter_.texts.empty());
    }

    void folder_name_enter_does_nothing_while_ok_is_disabled()
    {
        tray_model tray;
        const folder_name_check check(tray, {}, "Tray1");
        bool stayed_open = false;
        when_shown<TFolderNameDlg>([&](TFolderNameDlg& dialog) {
            // The same name as Tray1 but for ASCII case, so OK is disabled and Enter must not get
            // round it.
            type_text(dialog.folder_name_edit, QStringLiteral("tray1"));
            QTest::keyClick(dialog.folder_name_edit, Qt::Key_Return);
            stayed_open = dialog.isVisible();
        });
        qt_prompts ask(&owner_, {});
        // The dialog is still open when the steps end, so it is when_shown that cancels it, and no
        // name comes back.
        QVERIFY(!ask.ask_folder_name("フォルダの作成", "Tray1", check).has_value());
        QVERIFY(stayed_open);
        QVERIFY(presenter_.texts.empty());
    }

    // ----- File chooser ---------------------------------------------------------------------

    void file_chooser_is_set_up_for_several_existing_files()
    {
        file_select_dialog dialog(&owner_, QStringLiteral("コピーするファイルの選択"),
                                  QStringLiteral("すべてのファイル (*)"), {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("コピーするファイルの選択"));
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // Qt's own dialog and not the desktop's: only its name field, list and buttons can be
        // found and driven by the helpers below.
        QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("すべてのファイル (*)")});
    }

    // Picks names by typing them into the chooser's name field, as "a" "b" for several, and
    // clicks its Open button.
    static void choose(QFileDialog& dialog, const QString& folder, const QStringList& names)
    {
        // The folder comes before the names, since bare names are looked up in the folder the
        // dialog shows.
        dialog.setDirectory(folder);
        // The object names are those Qt gives the parts of its own file dialog. If one is missing,
        // only this helper returns; the steps that called it go on, and the test fails.
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit != nullptr);
        // Two names become "a.txt" "b.txt", each in quotes, with the blank after the last one
        // trimmed off below. A single name goes in without quotes.
        QString typed;
        for (const QString& name : names)
            typed += (names.size() > 1 ? QStringLiteral("\"%1\" ").arg(name) : name);
        // A new choice replaces what is still selected in the list from the last one.
        if (auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView")))
            list->clearSelection();
        // Set whole, as a paste would: typed key by key, the name completer takes over.
        edit->setText(typed.trimmed());
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        QVERIFY(open != nullptr);
        // Open is enabled only when the text names something that can be chosen. A click on a
        // disabled button would do nothing and hide the cause.
        QVERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
    }

    void file_chooser_stays_open_while_the_check_refuses()
    {
        temp_dir folder;
        for (const char* name : {"a.txt", "b.txt", "README"})
            write_file(folder / name, "x");
        std::vector<std::vector<std::string>> checked;
        // Refusing by number is enough here: the first choice has two files and the second one, so
        // the second goes through.
        const prompts::files_check check = [&](const std::vector<std::string>& paths) {
            checked.push_back(paths);
            return paths.size() != 2; // refuses the first choice only
        };
        const QString dir = QString::fromStdString(folder.path());
        bool stayed_open = false;
        when_shown<file_select_dialog>([&](file_select_dialog& dialog) {
            choose(dialog, dir, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
            stayed_open = dialog.isVisible();
            // A name without a dot: "*.*" would have hidden it on this system.
            choose(dialog, dir, {QStringLiteral("README")});
        });
        qt_prompts ask(&owner_, {});
        const std::vector<std::string> chosen =
            ask.choose_files("コピーするファイルの選択", "すべてのファイル (*)", check);
        QVERIFY(stayed_open);
        QCOMPARE(checked.size(), std::size_t(2));
        // The check is given full paths, in the order in which the names were typed.
        QCOMPARE(checked[0], (std::vector<std::string>{folder / "a.txt", folder / "b.txt"}));
        QCOMPARE(chosen, std::vector<std::string>{folder / "README"});
    }

    void file_chooser_refuses_read_only_files_before_the_check()
    {
        temp_dir folder;
        write_file(folder / "locked.txt", "x");
        write_file(folder / "open.txt", "x");
        // Write permission is taken away only after the content is written.
        QVERIFY(::chmod((folder / "locked.txt").c_str(), 0444) == 0);
        int checks = 0;
        // Accepts everything, so a chooser that stays open can only have refused the files by
        // itself.
        const prompts::files_check check = [&](const std::vector<std::string>&) {
            ++checks;
            return true;
        };
        const QString dir = QString::fromStdString(folder.path());
        bool stayed_open = false;
        when_shown<file_select_dialog>([&](file_select_dialog& dialog) {
            // One file that can be written and one that cannot: the whole choice is refused, not
            // cut down to the usable part.
            choose(dialog, dir, {QStringLiteral("open.txt"), QStringLiteral("locked.txt")});
            stayed_open = dialog.isVisible();
            choose(dialog, dir, {QStringLiteral("open.txt")});
        });
        qt_prompts ask(&owner_, {});
        const std::vector<std::string> chosen =
            ask.choose_files("コピーするファイルの選択", "すべてのファイル (*)", check);
        QVERIFY(stayed_open);
        QCOMPARE(presenter_.texts.size(), std::size_t(1));
        // The message has to name the file at fault by its full path, as several may have been
        // chosen.
        QVERIFY(presenter_.texts[0].find(folder / "locked.txt") != std::string::npos);
        // One call, for the second choice. The refused one never got as far as the check.
        QCOMPARE(checks, 1);
        QCOMPARE(chosen, std::vector<std::string>{folder / "open.txt"});
    }

    void file_chooser_cancel_returns_nothing_and_checks_nothing()
    {
        temp_dir folder;
        write_file(folder / "a.txt", "x");
        int checks = 0;
        const prompts::files_check check = [&](const std::vector<std::string>&) {
            ++checks;
            return true;
        };
        when_shown<file_select_dialog>([&](file_select_dialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.path()));
            // An existing file is selected first, so the empty result comes from Escape and not
            // from there being nothing to choose.
            dialog.selectFile(QStringLiteral("a.txt"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        qt_prompts ask(&owner_, {});
        QVERIFY(ask.choose_files("コピーするファイルの選択", "すべてのファイル (*)", check).empty());
        QCOMPARE(checks, 0);
    }

    void file_chooser_does_not_take_a_missing_name()
    {
        temp_dir folder;
        int checks = 0;
        const prompts::files_check check = [&](const std::vector<std::string>&) {
            ++checks;
            return true;
        };
        // Starts out true, and the flag below false, each the opposite of what is expected: steps
        // that end early cannot pass the test by accident.
        bool open_enabled = true;
        bool stayed_open = false;
        when_shown<file_select_dialog>([&](file_select_dialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.path()));
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit != nullptr);
            // The choose helper is no use here, since it insists on an enabled Open button.
            edit->setText(QStringLiteral("nowhere.txt"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(buttons != nullptr);
            open_enabled = buttons->button(QDialogButtonBox::Open)->isEnabled();
            // Enter still reaches the chooser, which answers with a box of its own: close it.
            QTimer::singleShot(0, [&dialog] {
                // Queued before Enter is pressed, because the key press does not return while the
                // chooser's box is up. The comparison with the dialog keeps the chooser itself
                // from being closed if no box appears.
                QWidget* box = QApplication::activeModalWidget();
                if (box != nullptr && box != &dialog)
                    box->close();
            });
            QTest::keyClick(edit, Qt::Key_Return);
            stayed_open = dialog.isVisible();
        });
        qt_prompts ask(&owner_, {});
        QVERIFY(ask.choose_files("コピーするファイルの選択", "すべてのファイル (*)", check).empty());
        QVERIFY(!open_enabled);
        QVERIFY(stayed_open);
        QCOMPARE(checks, 0);
    }

    // ----- Folder chooser -------------------------------------------------------------------

    void folder_chooser_returns_the_chosen_folder_or_nothing()
    {
        // A name outside ASCII, so the path has to survive the way to Qt's strings and back to
        // UTF-8.
        temp_dir base;
        QVERIFY(::mkdir((base / "トレイ").c_str(), 0755) == 0);
        const QString title = QString::fromStdString(message_text(msg_tray_folder_title));
        QString shown_title;
        bool dirs_only = false;
        // This also matches any class derived from QFileDialog, so the test does not depend on
        // which one the folder chooser uses.
        when_shown<QFileDialog>([&](QFileDialog& dialog) {
            shown_title = dialog.windowTitle();
            dirs_only = dialog.fileMode() == QFileDialog::Directory &&
                        dialog.testOption(QFileDialog::ShowDirsOnly) &&
                        dialog.testOption(QFileDialog::DontUseNativeDialog);
            choose(dialog, QString::fromStdString(base.path()), {QStringLiteral("トレイ")});
        });
        // Filled beforehand, to show that the chosen folder replaces what was there.
        std::string path = "left over";
        QVERIFY(BrowseFolder(message_text(msg_tray_folder_title), path, &owner_));
        QCOMPARE(shown_title, title);
        QVERIFY(dirs_only);
        QCOMPARE(path, base / "トレイ");

        when_shown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        qt_prompts ask(&owner_, {});
        QVERIFY(!ask.choose_folder(message_text(msg_tray_folder_title)).has_value());
        // Each when_shown serves one dialog, so the second cancel needs a call of its own.
        when_shown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        QVERIFY(!BrowseFolder("x", path, &owner_));
        // The path still held the folder chosen above. Cancelling empties it, so a caller cannot
        // go on with an old choice.
        QVERIFY(path.empty());
    }

    // ----- About box ------------------------------------------------------------------------

    void about_box_shows_icon_name_version_and_notice_inside_its_panel()
    {
        TAboutBox box(&owner_);
        QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(box.product_name_label->text(), QStringLiteral("Nestwick"));
        // NESTWICK_VERSION is a string literal, joined to the word before it at compile time.
        QCOMPARE(box.version_label->text(), QStringLiteral("Version " NESTWICK_VERSION));
        QVERIFY(!box.copyright_label->text().isEmpty());
        QVERIFY(!box.licence_label->text().isEmpty());
        QVERIFY(!box.program_icon->pixmap().isNull());
        QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(box.windowFlags() & Qt::WindowMinimizeButtonHint));
        // Shown first, so that the layout has settled before any geometry is read.
        box.show();
        // Every text is whole: nothing sticks out of the panel or over its neighbour.
        const QRect inside = box.info_panel->contentsRect();
        for (QLabel* label : {box.program_icon, box.product_name_label, box.version_label,
                              box.copyright_label, box.licence_label}) {
            // Both rectangles are in the panel's coordinates, those a label placed on the panel
            // uses, and the panel's frame is already taken off.
            QVERIFY2(inside.contains(label->geometry()), qPrintable(label->objectName()));
            if (label != box.program_icon)
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        }
        QVERIFY(!box.program_icon->geometry().intersects(box.product_name_label->geometry()));
        QVERIFY(!box.copyright_label->geometry().intersects(box.licence_label->geometry()));
        // The button keeps to the panel's right edge, also where a wide font widened the box.
        QCOMPARE(box.ok_button->geometry().right(), box.info_panel->geometry().right());
        if (at_96_dpi()) {
            QCOMPARE(box.ok_button->geometry().size(), QSize(81, 25));
            // The panel ends at 8 + 89 = 97, and the button follows 8 pixels lower at 105. With
            // its height of 25 it ends at 130, inside the box's 135.
            QCOMPARE(box.ok_button->y(), 105);
            QCOMPARE(box.info_panel->pos(), QPoint(8, 8));
            QCOMPARE(box.info_panel->height(), 89);
            QVERIFY(box.info_panel->width() >= 181);
        }
    }

    void about_box_closes_with_ok_enter_and_the_close_box_data()
    {
        QTest::addColumn<int>("close"); // 0 OK, 1 Enter, 2 close box
        QTest::newRow("OK") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("close box") << 2;
    }
    void about_box_closes_with_ok_enter_and_the_close_box()
    {
        QFETCH(int, close);
        bool closed = false;
        when_shown<TAboutBox>([&](TAboutBox& box) {
            if (close == 0)
                QTest::mouseClick(box.ok_button, Qt::LeftButton);
            else if (close == 1)
                QTest::keyClick(&box, Qt::Key_Return);
            else
                box.close();
            // Taken before the steps end, since when_shown would close a box that is still open
            // and the difference would be lost.
            closed = !box.isVisible();
        });
        qt_prompts ask(&owner_, {});
        ask.show_about();
        QVERIFY(closed);
    }

    // ----- The two versions side by side --------------------------------------------------------

    void diff_dialog_marks_each_differing_row_and_opens_at_the_first()
    {
        testing::temp_dir dir;
        testing::write_file(dir / "source.txt", "a\nb\nc\nd\n");
        testing::write_file(dir / "copy.txt", "a\nB\nc\nd\ne\n");
        TDiffDlg dialog(&owner_, compare_files(dir / "source.txt", dir / "copy.txt"));
        QVERIFY(dialog.windowTitle().endsWith(QStringLiteral("copy.txt")));
        QTableView* lines = dialog.lines();
        QVERIFY(lines != nullptr);
        const QAbstractItemModel& model = *lines->model();
        QCOMPARE(model.rowCount(), 5);
        // Columns 1 and 3 carry the texts, 0 and 2 the line numbers beside them.
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("元のファイル"));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("コピー"));
        // Row by row: the left line and text, the right line and text, and the row's colour.
        const struct {
            QString left_number, left, right_number, right;
            compared_row::kind what;
        } rows[] = {
            {"1", "a", "1", "a", compared_row::kind::same},
            {"2", "b", "2", "B", compared_row::kind::changed},
            {"3", "c", "3", "c", compared_row::kind::same},
            {"4", "d", "4", "d", compared_row::kind::same},
            {"", "", "5", "e", compared_row::kind::added},
        };
        for (int r = 0; r < 5; ++r) {
            // The row that exists only in the copy has an empty number and text on the left, while
            // the right side goes on counting to 5.
            QCOMPARE(model.index(r, 0).data().toString(), rows[r].left_number);
            QCOMPARE(model.index(r, 1).data().toString(), rows[r].left);
            QCOMPARE(model.index(r, 2).data().toString(), rows[r].right_number);
            QCOMPARE(model.index(r, 3).data().toString(), rows[r].right);
            const QVariant background = model.index(r, 1).data(Qt::BackgroundRole);
            // Equal lines carry no colour at all, so an invalid value is the right answer for them
            // and not a missing one.
            QCOMPARE(background.isValid(), rows[r].what != compared_row::kind::same);
            if (background.isValid())
                QCOMPARE(background.value<QColor>(), TDiffDlg::row_colour(rows[r].what));
        }
        // Without this, two kinds sharing a colour would pass the comparison in the loop.
        QVERIFY(TDiffDlg::row_colour(compared_row::kind::changed) != TDiffDlg::row_colour(compared_row::kind::added));
        // Rows count from 0, so 1 is the line with b and B, the first that differs.
        QCOMPARE(lines->currentIndex().row(), 1);
        QVERIFY(dialog.summary()->text().contains(QStringLiteral("2")));
    }

    void diff_dialog_shows_other_files_by_size_and_time()
    {
        testing::temp_dir dir;
        // The length is given because a string made from the literal alone would end before the
        // zero byte. Two letters and the zero make the 3 bytes expected below, six and the zero
        // make 7.
        testing::write_file(dir / "source.bin", std::string("ab\0", 3));
        testing::write_file(dir / "copy.bin", std::string("abcdef\0", 7));
        TDiffDlg dialog(&owner_, compare_files(dir / "source.bin", dir / "copy.bin"));
        // No table of lines: the null pointer is how the dialog tells that the files are not
        // compared as text.
        QVERIFY(dialog.lines() == nullptr);
        const auto* left = dialog.findChild<QLabel*>(QStringLiteral("LeftSide"));
        const auto* right = dialog.findChild<QLabel*>(QStringLiteral("RightSide"));
        QVERIFY(left && right);
        QVERIFY2(left->text().contains(QStringLiteral("3 バイト")), qPrintable(left->text()));
        QVERIFY2(right->text().contains(QStringLiteral("7 バイト")), qPrintable(right->text()));
        // The file has just been written, so its time of change carries today's date.
        QVERIFY(right->text().contains(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd"))));
        QVERIFY(dialog.summary()->text().contains(QStringLiteral("サイズと更新日時")));
    }

    void diff_dialog_closes_with_escape()
    {
        testing::temp_dir dir;
        testing::write_file(dir / "a", "x\n");
        bool closed = false;
        // Queued before show_comparison, which blocks until the dialog closes. The flag is set
        // only after Escape has been handled, so it stays false if the key does nothing.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClick(dialog, Qt::Key_Escape);
            closed = !dialog->isVisible();
        });
        qt_prompts ask(&owner_, {});
        ask.show_comparison(compare_files(dir / "a", dir / "a"));
        QVERIFY(closed);
    }

    // ----- The selection ----------------------------------------------------------------------

    void select_node_reaches_the_main_window()
    {
        tray_model tray;
        const tray_node* folder = tray.AddFolderNode("Work").node;
        QVERIFY(folder != nullptr);
        const tray_node* selected = nullptr;
        qt_prompts ask(&owner_, [&](const tray_node& node) { selected = &node; });
        ask.select_node(*folder);
        // The addresses are compared: the callback has to receive the model's own node, not a copy
        // of it.
        QCOMPARE(selected, folder);
        qt_prompts without(&owner_, {});
        without.select_node(*folder); // nothing to call: nothing happens
    }
};

// Supplies a main that creates the QApplication and runs the slots above. The moc file is included
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
