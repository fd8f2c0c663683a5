"""A stand-in StatusNotifierWatcher with a host, and a client that reads and drives the items
registered with it, on the session bus.

  sni.py watcher          runs the watcher until stopped
  sni.py items            the registered items, one a line
  sni.py prop NAME        a property of the first item
  sni.py tooltip          the first item's tooltip: title, a tab, text
  sni.py menu             its menu after AboutToShow: id, type, label without mnemonic, enabled
  sni.py activate         calls Activate on it
  sni.py click LABEL      sends "clicked" to the menu entry with that label
"""
import sys

import dbus
import dbus.service

WATCHER = 'org.kde.StatusNotifierWatcher'
WATCHER_PATH = '/StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
PROPS = 'org.freedesktop.DBus.Properties'


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = []
        bus.add_signal_receiver(self.owner_changed, 'NameOwnerChanged', 'org.freedesktop.DBus')

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i.split('/')[0] in (name, old)]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        item = service if not service.startswith('/') else sender + service
        if item not in self.items:
            self.items.append(item)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='')
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': True,
                'ProtocolVersion': dbus.Int32(0)}


def run_watcher():
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus)
    watcher.StatusNotifierHostRegistered()
    GLib.MainLoop().run()
    del name


def first_item(bus):
    watcher = bus.get_object(WATCHER, WATCHER_PATH)
    items = watcher.Get(WATCHER, 'RegisteredStatusNotifierItems', dbus_interface=PROPS)
    if not items:
        sys.exit('no item is registered')
    service, _, path = str(items[0]).partition('/')
    return bus.get_object(service, '/' + (path or 'StatusNotifierItem'))


def menu_of(bus, item):
    path = item.Get(ITEM, 'Menu', dbus_interface=PROPS)
    return bus.get_object(item.bus_name, path)


def entries(menu):
    menu.AboutToShow(0, dbus_interface=MENU)
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU)
    for child_id, props, _ in children:
        label = str(props.get('label', '')).replace('__', '\0').replace('_', '').replace('\0', '_')
        yield int(child_id), str(props.get('type', 'standard')), label, bool(props.get('enabled', True))


def main(argv):
    command = argv[1]
    if command == 'watcher':
        return run_watcher()
    bus = dbus.SessionBus()
    if command == 'items':
        watcher = bus.get_object(WATCHER, WATCHER_PATH)
        for item in watcher.Get(WATCHER, 'RegisteredStatusNotifierItems', dbus_interface=PROPS):
            print(item)
        return
    item = first_item(bus)
    if command == 'prop':
        print(item.Get(ITEM, argv[2], dbus_interface=PROPS))
    elif command == 'tooltip':
        _, _, title, text = item.Get(ITEM, 'ToolTip', dbus_interface=PROPS)
        print(f'{title}\t{text}')
    elif command == 'menu':
        for child_id, kind, label, enabled in entries(menu_of(bus, item)):
            print(f'{child_id}\t{kind}\t{label}\t{str(enabled).lower()}')
    elif command == 'activate':
        item.Activate(0, 0, dbus_interface=ITEM)
    elif command == 'click':
        menu = menu_of(bus, item)
        for child_id, _, label, _ in entries(menu):
            if label == argv[2]:
                menu.Event(child_id, 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           dbus_interface=MENU)
                return
        sys.exit(f'no entry {argv[2]}')
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
