#!/usr/bin/python3
"""A stand-in for BlueZ on a private bus: owns org.bluez, offers one adapter
with the GATT and advertising managers, reads back the application and the
advertisement that a peripheral registers, writes to its characteristics on
command, and plays what bluetoothd does when the adapter or bluetoothd itself
goes away and comes back.

Usage: fake_bluez.py BUS_ADDRESS [--no-adapter] [--powered-off] [--refuse-app]

Commands on standard input, one a line:
  write DEVICE HEX       a write command (no reply wanted) of HEX bytes to the
                         writable characteristic, as DEVICE
  writefile DEVICE PATH  the same with the bytes of the file at PATH
  request DEVICE HEX     a write request (reply wanted)
  read DEVICE OFFSET     ReadValue of the notifying characteristic, as DEVICE
  disconnect DEVICE      the device's Connected property becomes false
  hold                   keeps the answers to (Un)Register* calls until `go`
  go                     sends the answers kept by `hold`
  release                withdraws the advertisement (Release, no reply wanted)
  power off|on           the adapter's Powered property; registrations stay, as
                         with bluetoothd
  remove-adapter         the adapter goes: its advertisement is released and
                         its registrations and interfaces removed
  add-adapter            the adapter comes back
  stop-daemon            bluetoothd ends: the adapter goes, org.bluez is released
  start-daemon           bluetoothd starts again: org.bluez, then the adapter
  unrequested            how many replies came to calls sent wanting none
  state                  what is registered
  quit
Lines on standard output:
  ready
  registered SERVICE_UUID UUID:flag,flag UUID:flag,...
  advertising TYPE UUID,... LOCALNAME
  unregistered application | unregistered advertisement
  wrote | write-error NAME
  read HEX | read-error NAME
  notify HEX             a change of Value on a notifying characteristic
  held | released | powered on|off | adapter-removed | adapter-added
  | daemon-stopped | daemon-started | disconnected     (each command done)
  unrequested N
  state APP ADVERTISEMENT  1 for registered, 0 for not
"""

import os
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BLUEZ = "org.bluez"
ADAPTER_PATH = "/org/bluez/hci0"
ADDRESS = "5C:F3:70:8A:21:0E"
ADAPTER = "org.bluez.Adapter1"
GATT_MANAGER = "org.bluez.GattManager1"
ADVERTISING_MANAGER = "org.bluez.LEAdvertisingManager1"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"
PROPERTIES = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"


def say(line):
    print(line, flush=True)


class Station:
    """What this BlueZ knows: the adapter, what was registered with it, and the
    calls it sent that want no reply."""

    def __init__(self, bus, options):
        self.bus = bus
        self.refuse_app = "--refuse-app" in options
        self.adapter_present = "--no-adapter" not in options
        self.powered = "--powered-off" not in options
        self.app = None  # (sender, path)
        self.advertisement = None  # (sender, path)
        self.scan_path = None
        self.outcome_path = None
        self.holding = False
        self.held = []
        self.followed = set()
        self.no_reply_serials = set()
        self.unrequested = 0
        bus.add_message_filter(self.filter)

    def filter(self, connection, message):
        if (isinstance(message, (dbus.lowlevel.MethodReturnMessage, dbus.lowlevel.ErrorMessage))
                and message.get_reply_serial() in self.no_reply_serials):
            self.unrequested += 1
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    def follow(self, path):
        if path not in self.followed:
            self.followed.add(path)
            self.bus.add_signal_receiver(changed, signal_name="PropertiesChanged",
                                         dbus_interface=PROPERTIES, path=path)

    def answer(self, callback):
        if self.holding:
            self.held.append(callback)
        else:
            callback()

    def call_without_reply(self, destination, path, interface, member, signature="", *args):
        message = dbus.lowlevel.MethodCallMessage(destination, path, interface, member)
        if args:
            message.append(*args, signature=signature)
        message.set_no_reply(True)
        self.no_reply_serials.add(self.bus.send_message(message))

    def signal(self, path, interface, member, signature, *args):
        message = dbus.lowlevel.SignalMessage(path, interface, member)
        message.append(*args, signature=signature)
        self.bus.send_message(message)

    def adapter_interfaces(self):
        return {
            ADAPTER: {"Address": ADDRESS, "Powered": dbus.Boolean(self.powered)},
            GATT_MANAGER: dbus.Dictionary({}, signature="sv"),
            ADVERTISING_MANAGER: dbus.Dictionary({}, signature="sv"),
        }

    def release(self):
        if self.advertisement:
            sender, path = self.advertisement
            self.advertisement = None
            self.call_without_reply(sender, path, "org.bluez.LEAdvertisement1", "Release")

    def remove_adapter(self, adapter):
        self.release()
        self.app = None
        self.adapter_present = False
        adapter.remove_from_connection()
        self.signal("/", OBJECT_MANAGER, "InterfacesRemoved", "oas",
                    dbus.ObjectPath(ADAPTER_PATH),
                    dbus.Array([ADAPTER, GATT_MANAGER, ADVERTISING_MANAGER], signature="s"))

    def add_adapter(self, adapter):
        self.adapter_present = True
        adapter.add_to_connection(self.bus, ADAPTER_PATH)
        self.signal("/", OBJECT_MANAGER, "InterfacesAdded", "oa{sa{sv}}",
                    dbus.ObjectPath(ADAPTER_PATH), self.adapter_interfaces())

    def power(self, on):
        self.powered = on
        self.signal(ADAPTER_PATH, PROPERTIES, "PropertiesChanged", "sa{sv}as", ADAPTER,
                    {"Powered": dbus.Boolean(on)}, dbus.Array([], signature="s"))

    def disconnect(self, device):
        self.signal(device, PROPERTIES, "PropertiesChanged", "sa{sv}as", "org.bluez.Device1",
                    {"Connected": dbus.Boolean(False)}, dbus.Array([], signature="s"))

    def write(self, device, data, want_reply):
        if not self.app or not self.scan_path:
            say("write-error no-application")
            return
        # An untyped dict would be sent as a{so}, taken from its first value.
        options = dbus.Dictionary({"device": dbus.ObjectPath(device),
                                   "type": "request" if want_reply else "command",
                                   "mtu": dbus.UInt16(247)}, signature="sv")
        if not want_reply:
            self.call_without_reply(self.app[0], self.scan_path, CHARACTERISTIC, "WriteValue",
                                    "aya{sv}", dbus.ByteArray(data), options)
            return
        char = self.bus.get_object(self.app[0], self.scan_path, introspect=False)
        char.WriteValue(dbus.ByteArray(data), options, dbus_interface=CHARACTERISTIC,
                        reply_handler=lambda: say("wrote"),
                        error_handler=lambda e: say("write-error " + e.get_dbus_name()),
                        timeout=120)

    def read(self, device, offset):
        if not self.app or not self.outcome_path:
            say("read-error no-application")
            return
        options = dbus.Dictionary({"device": dbus.ObjectPath(device),
                                   "offset": dbus.UInt16(offset)}, signature="sv")
        char = self.bus.get_object(self.app[0], self.outcome_path, introspect=False)
        char.ReadValue(options, dbus_interface=CHARACTERISTIC,
                       reply_handler=lambda value: say("read " + bytes(value).hex()),
                       error_handler=lambda e: say("read-error " + e.get_dbus_name()))


def failure(name, text):
    return dbus.exceptions.DBusException(text, name="org.bluez.Error." + name)


class Adapter(dbus.service.Object):
    def __init__(self, bus, station):
        super().__init__(bus, ADAPTER_PATH)
        self.station = station

    @dbus.service.method(GATT_MANAGER, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterApplication(self, path, options, sender=None, ok=None, fail=None):
        station = self.station
        if station.refuse_app:
            fail(failure("Failed", "Application registration refused"))
            return
        if station.app == (sender, str(path)):
            fail(failure("AlreadyExists", "Already Exists"))
            return
        app = station.bus.get_object(sender, path)

        def got(objects):
            services = []
            chars = []
            for obj_path, interfaces in objects.items():
                if "org.bluez.GattService1" in interfaces:
                    services.append(str(interfaces["org.bluez.GattService1"]["UUID"]))
                if CHARACTERISTIC in interfaces:
                    props = interfaces[CHARACTERISTIC]
                    flags = ",".join(str(f) for f in props["Flags"])
                    chars.append((str(props["UUID"]), flags))
                    if "write" in flags:
                        station.scan_path = str(obj_path)
                    if "notify" in flags:
                        station.outcome_path = str(obj_path)
                        station.follow(str(obj_path))
            station.app = (sender, str(path))
            chars.sort()

            def done():
                say("registered %s %s" % (",".join(services),
                                          " ".join("%s:%s" % c for c in chars)))
                ok()

            station.answer(done)

        app.GetManagedObjects(dbus_interface=OBJECT_MANAGER, reply_handler=got,
                              error_handler=lambda e: fail(e))

    @dbus.service.method(GATT_MANAGER, in_signature="o", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def UnregisterApplication(self, path, sender=None, ok=None, fail=None):
        station = self.station
        if station.app != (sender, str(path)):
            fail(failure("DoesNotExist", "Does Not Exist"))
            return
        station.app = None

        def done():
            say("unregistered application")
            ok()

        station.answer(done)

    @dbus.service.method(ADVERTISING_MANAGER, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterAdvertisement(self, path, options, sender=None, ok=None, fail=None):
        station = self.station
        if station.advertisement == (sender, str(path)):
            fail(failure("AlreadyExists", "Already Exists"))
            return
        adv = station.bus.get_object(sender, path)

        def got(props):
            station.advertisement = (sender, str(path))

            def done():
                say("advertising %s %s %s" % (props["Type"],
                                             ",".join(str(u) for u in props["ServiceUUIDs"]),
                                             props.get("LocalName", "")))
                ok()

            station.answer(done)

        adv.GetAll("org.bluez.LEAdvertisement1", dbus_interface=PROPERTIES,
                   reply_handler=got, error_handler=lambda e: fail(e))

    @dbus.service.method(ADVERTISING_MANAGER, in_signature="o", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def UnregisterAdvertisement(self, path, sender=None, ok=None, fail=None):
        station = self.station
        if station.advertisement != (sender, str(path)):
            fail(failure("DoesNotExist", "Does Not Exist"))
            return
        station.advertisement = None

        def done():
            say("unregistered advertisement")
            ok()

        station.answer(done)


def changed(interface, values, invalidated):
    if "Value" in values:
        say("notify " + bytes(values["Value"]).hex())


class Root(dbus.service.Object):
    def __init__(self, bus, station):
        super().__init__(bus, "/")
        self.station = station

    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        if not self.station.adapter_present:
            return dbus.Dictionary({}, signature="oa{sa{sv}}")
        return {dbus.ObjectPath(ADAPTER_PATH): self.station.adapter_interfaces()}


def main():
    address = sys.argv[1]
    options = sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    bus.request_name(BLUEZ, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    station = Station(bus, options)
    Root(bus, station)
    adapter = Adapter(bus, station)
    if not station.adapter_present:
        adapter.remove_from_connection()
    loop = GLib.MainLoop()

    def run(parts):
        command = parts[0]
        if command == "write":
            station.write(parts[1], bytes.fromhex(parts[2]) if len(parts) > 2 else b"", False)
        elif command == "writefile":
            with open(parts[2], "rb") as f:
                station.write(parts[1], f.read(), False)
        elif command == "request":
            station.write(parts[1], bytes.fromhex(parts[2]) if len(parts) > 2 else b"", True)
        elif command == "read":
            station.read(parts[1], int(parts[2]))
        elif command == "disconnect":
            station.disconnect(parts[1])
            say("disconnected")
        elif command == "hold":
            station.holding = True
            say("held")
        elif command == "go":
            station.holding = False
            held, station.held = station.held, []
            for callback in held:
                callback()
        elif command == "release":
            station.release()
            say("released")
        elif command == "power":
            station.power(parts[1] == "on")
            say("powered " + parts[1])
        elif command == "remove-adapter":
            station.remove_adapter(adapter)
            say("adapter-removed")
        elif command == "add-adapter":
            station.add_adapter(adapter)
            say("adapter-added")
        elif command == "stop-daemon":
            station.remove_adapter(adapter)
            bus.release_name(BLUEZ)
            say("daemon-stopped")
        elif command == "start-daemon":
            bus.request_name(BLUEZ, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
            station.add_adapter(adapter)
            say("daemon-started")
        elif command == "unrequested":
            say("unrequested %d" % station.unrequested)
        elif command == "state":
            say("state %d %d" % (station.app is not None, station.advertisement is not None))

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
            run(parts)
        if not data:
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
