// Each of the program's windows opened the way the commands open them, then measured: every
// label, check box, button and group title has room for its whole text, stays inside the
// controls that hold it and clear of its neighbours, and the window stays on the screen.
// CTest runs this under several scale factors and locales, on a 1280 × 800 screen (see
// CMakeLists.txt), since both must be in place before the application exists.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/nestwick_application.h"
#include "commands/folder_name_check.h"
#include "dialogs/qt_prompts.h"
#include "messages/message_catalogue.h"
#include "desktop/qt_message_presenter.h"
#include "transfer/transfer_engine.h"
#include "tray/tray_model.h"

using namespace nestwick;

namespace {

// The controls that show a text (or a picture) of their own. Buttons that show only an icon
// (the chooser's tool buttons) have no text to lose.
bool shows_text(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->text().isEmpty();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return !group->title().isEmpty();
    return false;
}

QString text_of(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return {};
}

// The name a failure gives a control: its object name, else its class and the start of its text.
QString name_of(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text_of(widget).left(24));
}

// The room a control needs to show all of its text: a wrapped label its longest word across
// and all of its lines down at the width it has; a group box the room for its title; any other
// control the size it asks for.
QSize needed_size(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->wordWrap())
        return {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    if (qobject_cast<const QGroupBox*>(widget) != nullptr)
        return widget->minimumSizeHint();
    return widget->sizeHint();
}

QString describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Everything that would hide part of a text in window, one line each, naming the control.
QStringList layout_problems(QWidget& window)
{
    QStringList problems;
    const QRect screen = window.screen()->availableGeometry();
    if (!screen.contains(window.frameGeometry()))
        problems << QStringLiteral("the window (%1) is not all on the screen (%2)")
                        .arg(describe(window.frameGeometry()), describe(screen));

    QList<QWidget*> measured;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (shows_text(widget) && widget->isVisibleTo(&window))
            measured << widget;
    }
    if (measured.isEmpty())
        problems << QStringLiteral("the window shows no text to measure");
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const QWidget* widget = measured[i];
        const QSize needed = needed_size(widget);
        if (widget->width() < needed.width() || widget->height() < needed.height())
            problems << QStringLiteral("%1 is %2×%3, its text needs %4×%5")
                            .arg(name_of(widget))
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(needed.width())
                            .arg(needed.height());
        // Each control that holds it must hold it whole, up to the window.
        QRect place = widget->geometry();
        for (const QWidget* holder = widget->parentWidget(); holder != nullptr && holder != &window;
             holder = holder->parentWidget()) {
            if (!holder->rect().contains(place)) {
                problems << QStringLiteral("%1 (%2) sticks out of %3")
                                .arg(name_of(widget), describe(place), name_of(holder));
                break;
            }
            place.translate(holder->pos());
        }
        if (!window.rect().contains(place))
            problems << QStringLiteral("%1 (%2) sticks out of the window (%3×%4)")
                            .arg(name_of(widget), describe(place))
                            .arg(window.width())
                            .arg(window.height());
        for (qsizetype j = 0; j < i; ++j) {
            const QWidget* other = measured[j];
            if (other->parentWidget() == widget->parentWidget() &&
                other->geometry().intersects(widget->geometry()))
                problems << QStringLiteral("%1 overlaps %2").arg(name_of(widget), name_of(other));
        }
    }
    return problems;
}

// Opens a window modally through open and measures it once it is on the screen (a message
// box's details opened first, with open_details); then closes it.
QStringList measure_while_open(const std::function<void()>& open, QString& shown, bool open_details = false)
{
    QStringList problems;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (QTest::qWaitForWindowExposed(dialog)) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog); box && open_details) {
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == QMessageBox::ActionRole)
                        button->click();
                if (box->detailedText().isEmpty())
                    problems << QStringLiteral("the box has no details");
            }
            // Let the window settle where it asked to stand.
            QCoreApplication::processEvents();
            shown = dialog->windowTitle();
            problems << layout_problems(*dialog);
        }
        dialog->reject();
    });
    open();
    return problems;
}

std::vector<transfer_engine::problem> conflicts(int count)
{
    std::vector<transfer_engine::problem> problems;
    for (int i = 0; i < count; ++i)
        problems.push_back({transfer_engine::problem::kind::conflict,
                            "/home/user/ドキュメント/報告書/最終確認待ち" + std::to_string(i) + ".txt", 0, {}});
    return problems;
}

void tell_problems(const std::vector<transfer_engine::problem>& problems)
{
    const transfer_engine::box_texts box = transfer_engine::problems_box(message_text(msg_pass_problems), problems);
    message_box(box.text, box.details, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

class DialogLayoutTest : public QObject {
    Q_OBJECT

private:
    QWidget owner_;
    QString desktop_family_;
    qt_message_presenter presenter_;
    message_presenter* previous_ = nullptr;

private slots:
    void initTestCase()
    {
        // A locale that is not installed would leave the run in "C" without a word.
        const char* lang = std::getenv("LC_ALL");
        if (lang != nullptr && *lang != '\0')
            QVERIFY2(std::strcmp(std::setlocale(LC_ALL, nullptr), lang) == 0,
                     qPrintable(QStringLiteral("the locale %1 is not installed; "
                                               "scripts/install-deps.sh generates it")
                                    .arg(QString::fromLocal8Bit(lang))));
        desktop_family_ = QFontInfo(QApplication::font()).family();
        set_up_language(*qApp);
        previous_ = set_message_presenter(&presenter_);
    }
    void cleanupTestCase() { set_message_presenter(previous_); }

    // Japanese glyphs set in a proportional face, whatever the locale calls it; the desktop's
    // font where the database knows no Japanese one.
    void the_application_font_sets_japanese_proportionally()
    {
        const QFont font = QApplication::font();
        const QString used = QFontInfo(font).family();
        const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
        if (japanese.isEmpty()) {
            QCOMPARE(used, desktop_family_);
            return;
        }
        QVERIFY2(japanese.contains(used), qPrintable(used));
        const QFontMetricsF metrics(font);
        QVERIFY2(metrics.horizontalAdvance(QLatin1Char('i')) <
                     metrics.horizontalAdvance(QLatin1Char('W')),
                 qPrintable(used));
    }

    void every_text_fits_and_every_window_fits_the_screen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("owner_shown");
        for (const char* window : {"options", "folder name", "rename", "about", "file chooser",
                                   "folder chooser", "long message", "question", "forty conflicts",
                                   "forty conflicts, details open", "four problems", "hundreds of lines",
                                   "usage"})
            QTest::newRow(window) << QString::fromLatin1(window) << true;
        // Without a framed window to go by, the choosers reckon with a frame of their own.
        for (const char* window : {"file chooser", "folder chooser"})
            QTest::addRow("%s, owner hidden", window) << QString::fromLatin1(window) << false;
    }
    void every_text_fits_and_every_window_fits_the_screen()
    {
        QFETCH(QString, window);
        QFETCH(bool, owner_shown);
        // The commands run from the main window's menus, while it is on the screen.
        owner_.setVisible(owner_shown);
        if (owner_shown)
            QVERIFY(QTest::qWaitForWindowExposed(&owner_));
        tray_model tray;
        const folder_name_check check(tray, {});
        qt_prompts ask(&owner_, {});
        const std::string deep_folder =
            "/home/user/ドキュメント/プロジェクト/二〇二六年度/報告書の下書きと資料/トレイ/書類";

        const std::map<QString, std::function<void()>> open = {
            {QStringLiteral("options"),
             [&] {
                 update_options options{true, "30"};
                 ask.edit_options(options, {});
             }},
            {QStringLiteral("folder name"),
             [&] { ask.ask_folder_name("フォルダの作成", "Tray1", check); }},
            {QStringLiteral("about"), [&] { ask.show_about(); }},
            {QStringLiteral("file chooser"),
             [&] { ask.choose_files("コピーするファイルの選択", "すべてのファイル (*)", {}); }},
            {QStringLiteral("folder chooser"),
             [&] { ask.choose_folder(message_text(msg_tray_folder_title)); }},
            {QStringLiteral("long message"),
             [&] {
                 message_box(message_text_with(msg_folder_in_the_way, deep_folder),
                             MB_OK | MB_ICONEXCLAMATION);
             }},
            {QStringLiteral("question"),
             [&] { message_box(msg_confirm_remove_folder, MB_YESNO | MB_ICONQUESTION); }},
            {QStringLiteral("rename"),
             [&] { ask.ask_folder_name("フォルダ名の変更", "Tray1", check); }},
            // A pass that met many problems: summed up, the list in the details.
            {QStringLiteral("forty conflicts"), [&] { tell_problems(conflicts(40)); }},
            {QStringLiteral("forty conflicts, details open"), [&] { tell_problems(conflicts(40)); }},
            {QStringLiteral("four problems"),
             [&] {
                 std::vector<transfer_engine::problem> problems = conflicts(1);
                 using kind = transfer_engine::problem::kind;
                 for (kind what : {kind::write_back_failed, kind::source_missing, kind::in_the_way})
                     problems.push_back({what, deep_folder + "/報告書.txt", EACCES, {}});
                 tell_problems(problems);
             }},
            // Whatever a box is told, its buttons stay on the screen.
            {QStringLiteral("hundreds of lines"),
             [&] {
                 std::string text;
                 for (int i = 0; i < 300; ++i)
                     text += deep_folder + "/" + std::to_string(i) + ".txt\n";
                 message_box(text, MB_OK | MB_ICONEXCLAMATION);
             }},
            {QStringLiteral("usage"), [&] { message_box(msg_usage_page, MB_OK | MB_ICONINFORMATION); }},
        };
        QString shown;
        const QStringList problems =
            measure_while_open(open.at(window), shown, window.endsWith(QStringLiteral("details open")));
        QVERIFY2(!shown.isEmpty(), "the window did not come up");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n   "))));
    }
};

// The program's own application object, with its icon and nothing a test harness would add.
int main(int argc, char** argv)
{
    nestwick_application app(argc, argv);
    DialogLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_layout_test.moc"
