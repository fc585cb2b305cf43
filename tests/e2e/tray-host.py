#!/usr/bin/python3
"""Plays the desktop's notification area on the session bus, and clicks in it as a user would.

Usage: tray-host.py ACTION [ARGUMENT...], each action within 10 s:
  watch FILE     owns org.kde.StatusNotifierWatcher and appends each item registered to FILE,
                 one line each, until ended
  tooltip ITEM   prints the tooltip of the item that ITEM (a line of FILE) names
  menu ITEM      prints its menu, a line per item: "LABEL|enabled" or "LABEL|disabled", and
                 "--" for a separator
  click ITEM LABEL   clicks the menu's item LABEL
  activate ITEM  a left click on the icon
An action that cannot be done exits 1 and says why.
"""
import asyncio
import sys

from dbus_next import BusType, Variant
from dbus_next.aio import MessageBus
from dbus_next.service import PropertyAccess, ServiceInterface, dbus_property, method, signal

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Watcher(ServiceInterface):
    def __init__(self, record):
        super().__init__(WATCHER)
        self.record = record
        self.items = []

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):
        self.items.append(service)
        with open(self.record, "a") as out:
            out.write(service + "\n")
        self.StatusNotifierItemRegistered(service)

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):
        pass

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":
        return 0

    @signal()
    def StatusNotifierItemRegistered(self, service) -> "s":
        return service

    @signal()
    def StatusNotifierHostRegistered(self):
        pass


async def watch(record):
    bus = await MessageBus(bus_type=BusType.SESSION).connect()
    bus.export("/StatusNotifierWatcher", Watcher(record))
    await bus.request_name(WATCHER)
    await asyncio.get_running_loop().create_future()


async def proxy(bus, service, path, interface):
    introspection = await bus.introspect(service, path)
    return bus.get_proxy_object(service, path, introspection).get_interface(interface)


def flatten(layout, items):
    """The menu's items below the root, in their order: (id, properties)."""
    for child in layout[2]:
        node = child.value
        items.append((node[0], {k: v.value for k, v in node[1].items()}))
        flatten(node, items)
    return items


async def menu_items(bus, service):
    item = await proxy(bus, service, ITEM_PATH, ITEM)
    menu = await proxy(bus, service, await item.get_menu(), MENU)
    await menu.call_about_to_show(0)
    _, layout = await menu.call_get_layout(0, -1, [])
    return menu, flatten(layout, [])


async def act(action, service, *arguments):
    bus = await MessageBus(bus_type=BusType.SESSION).connect()
    if action == "tooltip":
        item = await proxy(bus, service, ITEM_PATH, ITEM)
        _, _, title, text = await item.get_tool_tip()
        print(title or text)
    elif action == "menu":
        _, items = await menu_items(bus, service)
        for _, properties in items:
            if properties.get("type") == "separator":
                print("--")
            else:
                enabled = properties.get("enabled", True) and properties.get("visible", True)
                print(f"{properties.get('label', '')}|{'enabled' if enabled else 'disabled'}")
    elif action == "click":
        (label,) = arguments
        menu, items = await menu_items(bus, service)
        ids = [i for i, p in items if p.get("label") == label]
        if not ids:
            sys.exit(f"tray-host: no menu item {label!r} among "
                     f"{[p.get('label') for _, p in items]}")
        await menu.call_event(ids[0], "clicked", Variant("i", 0), 0)
    elif action == "activate":
        item = await proxy(bus, service, ITEM_PATH, ITEM)
        await item.call_activate(0, 0)
    else:
        sys.exit(f"tray-host: no action {action!r}")


def main(action, *arguments):
    if action == "watch":
        asyncio.run(watch(*arguments))
    else:
        asyncio.run(asyncio.wait_for(act(action, *arguments), 10))


if __name__ == "__main__":
    main(*sys.argv[1:])
