#!/usr/bin/python3
"""A stand-in for BlueZ on a private bus: owns org.bluez, offers one adapter
with the GATT and advertising managers, reads back the application and the
advertisement that a peripheral registers, and writes to its characteristics on
command.

Usage: fake_bluez.py BUS_ADDRESS [--no-adapter] [--powered-off] [--refuse-app]

Commands on standard input, one a line:
  write DEVICE HEX     WriteValue(HEX bytes) on the writable characteristic, as DEVICE
  writefile DEVICE PATH  the same with the bytes of the file at PATH
  quit
Lines on standard output:
  ready
  registered SERVICE_UUID UUID:flag,flag UUID:flag,...
  advertising TYPE UUID,... LOCALNAME
  wrote | write-error NAME
  notify HEX           a change of Value on a notifying characteristic
"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ADAPTER_PATH = "/org/bluez/hci0"
ADDRESS = "5C:F3:70:8A:21:0E"


def say(line):
    print(line, flush=True)


class Adapter(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, ADAPTER_PATH)
        self.bus = bus
        self.options = options
        self.app = None  # (sender, path)
        self.scan_path = None

    @dbus.service.method("org.bluez.GattManager1", in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterApplication(self, path, options, sender=None, ok=None, fail=None):
        if "--refuse-app" in self.options:
            fail(dbus.exceptions.DBusException("Application registration refused",
                                               name="org.bluez.Error.Failed"))
            return
        app = self.bus.get_object(sender, path)

        def got(objects):
            services = []
            chars = []
            for obj_path, interfaces in objects.items():
                if "org.bluez.GattService1" in interfaces:
                    services.append(str(interfaces["org.bluez.GattService1"]["UUID"]))
                if "org.bluez.GattCharacteristic1" in interfaces:
                    props = interfaces["org.bluez.GattCharacteristic1"]
                    flags = ",".join(str(f) for f in props["Flags"])
                    chars.append((str(props["UUID"]), flags, str(obj_path)))
                    if "write" in flags:
                        self.scan_path = str(obj_path)
                    if "notify" in flags:
                        self.bus.add_signal_receiver(
                            self.changed, signal_name="PropertiesChanged",
                            dbus_interface="org.freedesktop.DBus.Properties",
                            path=str(obj_path))
            self.app = (sender, str(path))
            chars.sort()
            say("registered %s %s" % (",".join(services),
                                      " ".join("%s:%s" % (u, f) for u, f, _ in chars)))
            ok()

        app.GetManagedObjects(dbus_interface="org.freedesktop.DBus.ObjectManager",
                              reply_handler=got,
                              error_handler=lambda e: fail(e))

    @dbus.service.method("org.bluez.GattManager1", in_signature="o", out_signature="")
    def UnregisterApplication(self, path):
        say("unregistered application")
        self.app = None

    @dbus.service.method("org.bluez.LEAdvertisingManager1", in_signature="oa{sv}",
                         out_signature="", sender_keyword="sender",
                         async_callbacks=("ok", "fail"))
    def RegisterAdvertisement(self, path, options, sender=None, ok=None, fail=None):
        adv = self.bus.get_object(sender, path)

        def got(props):
            say("advertising %s %s %s" % (props["Type"],
                                         ",".join(str(u) for u in props["ServiceUUIDs"]),
                                         props.get("LocalName", "")))
            ok()

        adv.GetAll("org.bluez.LEAdvertisement1",
                   dbus_interface="org.freedesktop.DBus.Properties",
                   reply_handler=got, error_handler=lambda e: fail(e))

    @dbus.service.method("org.bluez.LEAdvertisingManager1", in_signature="o", out_signature="")
    def UnregisterAdvertisement(self, path):
        say("unregistered advertisement")

    def changed(self, interface, changed, invalidated):
        if "Value" in changed:
            say("notify " + bytes(changed["Value"]).hex())

    def write(self, device, data):
        if not self.app or not self.scan_path:
            say("write-error no-application")
            return
        char = self.bus.get_object(self.app[0], self.scan_path, introspect=False)
        # An untyped dict would be sent as a{so}, taken from its first value.
        options = dbus.Dictionary({"device": dbus.ObjectPath(device), "type": "command",
                                   "mtu": dbus.UInt16(247)}, signature="sv")
        char.WriteValue(dbus.ByteArray(data), options,
                        dbus_interface="org.bluez.GattCharacteristic1",
                        reply_handler=lambda: say("wrote"),
                        error_handler=lambda e: say("write-error " + e.get_dbus_name()),
                        timeout=120)


class Root(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, "/")
        self.options = options

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        if "--no-adapter" in self.options:
            return dbus.Dictionary({}, signature="oa{sa{sv}}")
        adapter = {
            "org.bluez.Adapter1": {"Address": ADDRESS,
                                   "Powered": dbus.Boolean("--powered-off" not in self.options)},
            "org.bluez.GattManager1": dbus.Dictionary({}, signature="sv"),
            "org.bluez.LEAdvertisingManager1": dbus.Dictionary({}, signature="sv"),
        }
        return {dbus.ObjectPath(ADAPTER_PATH): adapter}


def main():
    address = sys.argv[1]
    options = sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName("org.bluez", bus)
    Root(bus, options)
    adapter = Adapter(bus, options)
    loop = GLib.MainLoop()

    pending = bytearray()

    # Reads the descriptor itself: a buffered reader would hold back lines that
    # arrived together, and the watch would not fire again for them.
    def command(source, condition):
        data = os.read(sys.stdin.fileno(), 65536)
        pending.extend(data)
        while b"\n" in pending:
            line, _, rest = bytes(pending).partition(b"\n")
            pending[:] = rest
            parts = line.decode().split()
            if not parts:
                continue
            if parts[0] == "quit":
                loop.quit()
                return False
            if parts[0] == "write":
                adapter.write(parts[1], bytes.fromhex(parts[2]) if len(parts) > 2 else b"")
            elif parts[0] == "writefile":
                with open(parts[2], "rb") as f:
                    adapter.write(parts[1], f.read())
        if not data:
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
