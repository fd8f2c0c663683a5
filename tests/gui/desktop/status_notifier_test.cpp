/*
 * Starts a private D-Bus daemon, exports a tray item and its menu over one connection and reads
 * them back over a second one. Before each test, init opens both connections and builds a fresh
 * menu and item, and cleanup takes them down again. A test that expects the item to register calls
 * start_watcher before show. Reads then go through item_properties and menu_call, which both send
 * through ask, because the calling thread also has to answer. The last two tests drive
 * dbus_menu_exporter directly, with no bus traffic.
 */
#include <QAction>
#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "desktop/dbus_menu_exporter.h"
#include "desktop/status_notifier_item.h"

using namespace nestwick;

namespace {

// The watcher, on the item's own connection: it takes every item and has a host.
class watcher_adaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host)

public:
    explicit watcher_adaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool host() const { return true; }
    // Names in the order they registered, so comparing the whole list also catches a second
    // registration.
    QStringList items;

public slots:
    // The slot's name is the D-Bus method name, so renaming it would take the method off the
    // interface.
    void RegisterStatusNotifierItem(const QString& service) { items.push_back(service); }
};

} // namespace

// The item and its menu as a host sees them, on a private bus, read over a second connection.
class StatusNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With --nofork the daemon stays the child that daemon_ holds, so killing daemon_ ends it;
        // --print-address makes it write the address that is read below.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        // A skip here, in initTestCase, skips every test of the class.
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(5000))
            QSKIP("no dbus-daemon to run a private bus");
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        QVERIFY(!address_.isEmpty());
    }

    void cleanupTestCase()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }

    void init()
    {
        // connectToBus hands back the existing connection when a name is already in use, so each
        // run takes new names: item1 and host1, then item2 and host2. Data rows count as runs too.
        static int n = 0;
        ++n;
        item_bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("item%1").arg(n)));
        host_bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("host%1").arg(n)));
        QVERIFY(item_bus_->isConnected());
        QVERIFY(host_bus_->isConnected());

        menu_ = std::make_unique<QMenu>();
        update_ = menu_->addAction(QStringLiteral("更新(&U)"));
        menu_->addSeparator();
        settings_ = menu_->addAction(QStringLiteral("設定..."));
        // Starts disabled so that the menu test sees both states and has something for aboutToShow
        // to change.
        settings_->setEnabled(false);
        close_ = menu_->addAction(QStringLiteral("終了"));
        item_ = std::make_unique<status_notifier_item>(QStringLiteral("nestwick"), menu_.get());
        item_->set_title(QStringLiteral("Nestwick"));
        QPixmap picture(16, 16);
        picture.fill(QColor(0x11, 0x22, 0x33));
        item_->set_icon(QIcon(picture));
        item_->set_tool_tip(QStringLiteral("Nestwick"), QStringLiteral("10:32 更新 / 競合 1"));
    }

    void cleanup()
    {
        // The item was given a plain pointer to the menu, so it goes first. It also takes along
        // the watcher object, which is its child.
        item_.reset();
        menu_.reset();
        for (auto* bus : {&item_bus_, &host_bus_}) {
            // Qt keeps a named connection open until disconnectFromBus is called with its name,
            // and the name has to be read before reset destroys the object that knows it.
            const QString name = (*bus)->name();
            bus->reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }

    void theItemRegistersWithItsPropertiesAndFollowsTheAttentionState()
    {
        auto* watcher = start_watcher();
        QVERIFY2(item_->show(*item_bus_), qPrintable(item_->error()));
        QCOMPARE(watcher->items, QStringList{item_->service()});
        QVERIFY(item_->service().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

        const QVariantMap props = item_properties();
        QCOMPARE(props.value(QStringLiteral("Title")).toString(), QStringLiteral("Nestwick"));
        QCOMPARE(props.value(QStringLiteral("Id")).toString(), QStringLiteral("nestwick"));
        QCOMPARE(props.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(props.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(props.value(QStringLiteral("ItemIsMenu")).toBool(), false);
        QCOMPARE(qdbus_cast<QDBusObjectPath>(props.value(QStringLiteral("Menu"))).path(), QStringLiteral("/MenuBar"));
        // Structures inside the property map arrive still marshalled; qdbus_cast unpacks them into
        // the type.
        const auto tip = qdbus_cast<sni_tool_tip>(props.value(QStringLiteral("ToolTip")));
        QCOMPARE(tip.title, QStringLiteral("Nestwick"));
        QCOMPARE(tip.text, QStringLiteral("10:32 更新 / 競合 1"));
        // ARGB32 in network byte order: alpha first, whatever the machine's order.
        const auto pictures = qdbus_cast<sni_pixmaps>(props.value(QStringLiteral("IconPixmap")));
        QVERIFY(!pictures.isEmpty());
        QCOMPARE(pictures.front().width, 16);
        QCOMPARE(pictures.front().data.size(), 16 * 16 * 4);
        // The first pixel is opaque 0x112233, so its bytes are ff 11 22 33; little-endian words
        // copied unswapped would give 33 22 11 ff.
        QCOMPARE(pictures.front().data.left(4), QByteArray::fromHex("ff112233"));

        // A spy watches only Qt signals, so the bus signal is passed on to a signal of this class
        // and counted there.
        QSignalSpy status(this, &StatusNotifierTest::new_status);
        QVERIFY(host_bus_->connect(item_->service(), QStringLiteral("/StatusNotifierItem"),
                                   QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewStatus"),
                                   this, SIGNAL(new_status(QString))));
        item_->set_needs_attention(true);
        QVERIFY(status.wait(5000));
        QCOMPARE(status.takeFirst().front().toString(), QStringLiteral("NeedsAttention"));
        QCOMPARE(item_properties().value(QStringLiteral("Status")).toString(), QStringLiteral("NeedsAttention"));
        item_->set_needs_attention(false);
        QCOMPARE(item_properties().value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

        // Kept before hide, so the check below doesn't depend on what service() returns
        // afterwards.
        const QString service = item_->service();
        item_->hide();
        QTRY_VERIFY(!host_bus_->interface()->isServiceRegistered(service).value());
    }

    void withoutAWatcherNothingIsLeftOnTheBusAndALaterShowWorks()
    {
        QVERIFY(!item_->show(*item_bus_));
        QVERIFY(!item_->is_shown());
        QVERIFY(!item_->error().isEmpty());
        // With process id 4321 this is org.kde.StatusNotifierItem-4321-1. The later show must get
        // the same name, so a failed show may not use up a number.
        const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
        QVERIFY(!host_bus_->interface()->isServiceRegistered(service).value());

        start_watcher();
        QVERIFY2(item_->show(*item_bus_), qPrintable(item_->error()));
        QCOMPARE(item_->service(), service);
    }

    void theMenuShowsTheActionsAndTheirChanges()
    {
        start_watcher();
        QVERIFY(item_->show(*item_bus_));
        const QStringList expected{QStringLiteral("standard 更新(_U) enabled"), QStringLiteral("separator  enabled"),
                                   QStringLiteral("standard 設定... disabled"), QStringLiteral("standard 終了 enabled")};
        QCOMPARE(menu_entries(), expected);

        // A host that asks before showing the menu lets the program bring the actions up to date.
        connect(menu_.get(), &QMenu::aboutToShow, this, [this] { settings_->setEnabled(true); });
        QSignalSpy properties(this, &StatusNotifierTest::properties_updated);
        QVERIFY(host_bus_->connect(item_->service(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                   QStringLiteral("ItemsPropertiesUpdated"), this, SIGNAL(properties_updated())));
        QCOMPARE(menu_call(QStringLiteral("AboutToShow"), {0}).arguments().value(0).toBool(), true);
        // The update may already have arrived while menu_call ran the event loop; waiting for the
        // next emission could then time out, so the count is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!properties.isEmpty(), 5000);
        QCOMPARE(menu_entries().value(2), QStringLiteral("standard 設定... enabled"));

        // Clicks run the action afterwards, and only an enabled one.
        QSignalSpy updates(update_, &QAction::triggered);
        QSignalSpy closes(close_, &QAction::triggered);
        close_->setEnabled(false);
        // Ids follow the menu's order with the separator counted: 0 is the update action, 3 the
        // close action.
        const QList<int> ids = entry_ids();
        // The arguments must marshal as int, string, variant and unsigned int, hence the
        // QDBusVariant wrapper and 0u.
        for (int id : {ids[0], ids[3]})
            menu_call(QStringLiteral("Event"), {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_COMPARE(updates.size(), 1);
        // The close click was sent second. Without this pause a count of zero could just mean that
        // it had not been handled yet.
        QTest::qWait(50);
        QCOMPARE(closes.size(), 0);

        // An action added later shows after a new layout.
        QSignalSpy layout(this, &StatusNotifierTest::layout_updated);
        QVERIFY(host_bus_->connect(item_->service(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                   QStringLiteral("LayoutUpdated"), this, SIGNAL(layout_updated())));
        menu_->addAction(QStringLiteral("About"));
        QVERIFY(layout.wait(5000));
        QCOMPARE(menu_entries().value(4), QStringLiteral("standard About enabled"));
    }

    // An underscore marks the mnemonic in the exported label, so a literal one is doubled. A
    // doubled ampersand becomes a single one, and an ampersand with nothing after it stays as it
    // is.
    void labelsMarkTheMnemonicAsDBusMenuDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("mnemonic") << QStringLiteral("更新(&U)") << QStringLiteral("更新(_U)");
        QTest::newRow("escaped ampersand") << QStringLiteral("A && B") << QStringLiteral("A & B");
        QTest::newRow("underscore") << QStringLiteral("file_name") << QStringLiteral("file__name");
        QTest::newRow("trailing ampersand") << QStringLiteral("end&") << QStringLiteral("end&");
    }
    void labelsMarkTheMnemonicAsDBusMenuDoes()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QMenu menu;
        menu.addAction(text);
        dbus_menu_exporter exporter(&menu);
        // ids() begins with the root, 0, so index 1 is the only action.
        QCOMPARE(exporter.properties_of(exporter.ids().value(1)).value(QStringLiteral("label")).toString(), label);
    }

    // The separator belonged to the menu: nothing of it may be read once the menu is gone.
    void aMenuThatGoesFirstLeavesAnEmptyMenu()
    {
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("更新"));
        menu->addSeparator();
        dbus_menu_exporter exporter(menu.get());
        // Index 2, after the root and the action.
        const int separator = exporter.ids().value(2);
        menu.reset();
        QCOMPARE(exporter.ids(), QList<int>{0});
        QVERIFY(!exporter.has(separator));
        QVERIFY(exporter.layout(0, -1, {}).children.isEmpty());
    }

signals:
    void new_status(const QString& status);
    // This signal and the next take no parameters: a receiver may drop the arguments that the bus
    // signal carries.
    void properties_updated();
    void layout_updated();

private:
    watcher_adaptor* start_watcher()
    {
        auto* object = new QObject(item_.get());
        // ExportAdaptors exports the adaptors that are children of the registered object, so the
        // watcher must have it as parent.
        auto* watcher = new watcher_adaptor(object);
        // QVERIFY leaves its function with a plain return, which a function returning a pointer
        // can't have; the lambda gives it a void one. A failure is recorded, and the watcher is
        // still returned.
        [&] {
            QVERIFY(item_bus_->registerObject(QStringLiteral("/StatusNotifierWatcher"), object,
                                              QDBusConnection::ExportAdaptors));
            QVERIFY(item_bus_->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        }();
        return watcher;
    }

    // A call over the host's connection, answered while the event loop runs.
    QDBusMessage ask(const QDBusMessage& message)
    {
        // The item answers from this same thread, so a blocking call would hold up the reply it
        // waits for.
        QDBusPendingCall pending = host_bus_->asyncCall(message, 5000);
        QDBusPendingCallWatcher watcher(pending);
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        // Waits a second longer than the call's own 5000 ms limit, so a timeout comes back as an
        // error reply and not as an unfinished call.
        if (!watcher.isFinished())
            finished.wait(6000);
        return pending.reply();
    }

    QVariantMap item_properties()
    {
        auto get = QDBusMessage::createMethodCall(item_->service(), QStringLiteral("/StatusNotifierItem"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("GetAll"));
        get << QStringLiteral("org.kde.StatusNotifierItem");
        const QDBusMessage reply = ask(get);
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    QDBusMessage menu_call(const QString& method, const QVariantList& args)
    {
        auto call = QDBusMessage::createMethodCall(item_->service(), QStringLiteral("/MenuBar"),
                                                   QStringLiteral("com.canonical.dbusmenu"), method);
        call.setArguments(args);
        const QDBusMessage reply = ask(call);
        [&] { QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage())); }();
        return reply;
    }

    dbus_menu_layout layout()
    {
        // Asks from the root, 0, to any depth, -1, with the empty list meaning all properties. The
        // reply holds the revision first and the layout second.
        const QDBusMessage reply = menu_call(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        return qdbus_cast<dbus_menu_layout>(reply.arguments().value(1));
    }

    QList<int> entry_ids()
    {
        QList<int> ids;
        for (const dbus_menu_layout& entry : layout().children)
            ids.push_back(entry.id);
        return ids;
    }

    // Each entry as "type label enabled".
    QStringList menu_entries()
    {
        QStringList entries;
        // Properties at their default may be left out of the layout, so a missing type reads as
        // standard and a missing enabled as true. A separator has no label and gives two spaces in
        // a row.
        for (const dbus_menu_layout& entry : layout().children)
            entries.push_back(QStringLiteral("%1 %2 %3")
                                  .arg(entry.properties.value(QStringLiteral("type"), QStringLiteral("standard")).toString(),
                                       entry.properties.value(QStringLiteral("label")).toString(),
                                       entry.properties.value(QStringLiteral("enabled"), true).toBool()
                                           ? QStringLiteral("enabled")
                                           : QStringLiteral("disabled")));
        return entries;
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> item_bus_;
    std::unique_ptr<QDBusConnection> host_bus_;
    // Declared before item_, so that the item is destroyed first here too.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<status_notifier_item> item_;
    // The three actions belong to menu_; the pointers are valid from init until cleanup.
    QAction* update_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* close_ = nullptr;
};

// Menus are widgets, so the test needs the full QApplication that this main creates.
QTEST_MAIN(StatusNotifierTest)
#include "status_notifier_test.moc"
