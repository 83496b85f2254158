#!/usr/bin/python3
"""A stand-in for the desktop portal's remote control (org.freedesktop.portal.
RemoteDesktop) on a private bus: owns org.freedesktop.portal.Desktop, answers
the session requests through Request objects and their Response signal, plays
the user's consent dialog, hands out restore tokens and records every call.
It also answers the desktop's settings (org.freedesktop.portal.Settings): the
appearance's colour scheme and GNOME's animation switch, and announces changes.

Usage: fake_portal.py BUS_ADDRESS [--version N] [--devices N] [--refuse]
                      [--hold] [--fail-unknown-token] [--color-scheme N]
                      [--settings-version N] [--animations on|off]

  --version N           the interface's version (default 2); below 2 there is
                        no persist mode and no restore token
  --devices N           AvailableDeviceTypes (default 7: keyboard, pointer, touch)
  --refuse              the user refuses in the dialog
  --hold                the dialog waits for an "answer" command
  --fail-unknown-token  a restore token the portal does not know fails Start
                        (response 2) instead of showing the dialog
  --color-scheme N      org.freedesktop.appearance color-scheme (0 no preference,
                        1 dark, 2 light); "none": the portal does not know the key
  --settings-version N  the Settings interface's version (default 2); version 1
                        has no ReadOne, only Read, whose value is wrapped twice
  --animations on|off   org.gnome.desktop.interface enable-animations (unknown
                        to the portal without this option)

Commands on standard input, one a line:
  answer CODE      answers the held dialog (0 allow, 1 refuse)
  consent allow|refuse   how later dialogs answer
  close            the desktop ends the current session (Closed signal)
  close-after N    the same after N more key events
  revoke           forgets every restore token handed out
  color-scheme N   the desktop changes its colour scheme (SettingChanged signal)
  animations on|off   the desktop switches its animations (SettingChanged)
  sync             prints "synced" once everything before it is printed
  quit
Lines on standard output:
  ready
  call METHOD key=value ...   a session request with its options, sorted
  dialog                      the consent dialog shows
  restored                    a restore token stood in for the dialog
  key KEYSYM STATE            NotifyKeyboardKeysym (KEYSYM in hex)
  closed                      the Closed signal went out
  read METHOD NAMESPACE KEY   a settings read
  close-call                  the station closed its session
  synced
"""

import os
import sys

import dbus
import dbus.exceptions
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
SESSION = "org.freedesktop.portal.Session"
REQUEST = "org.freedesktop.portal.Request"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
GNOME_ANIMATIONS = ("org.gnome.desktop.interface", "enable-animations")


def say(line):
    print(line, flush=True)


def describe(value):
    if isinstance(value, dbus.ObjectPath):
        return str(value)
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    return str(int(value))


class Session(dbus.service.Object):
    def __init__(self, portal, path):
        super().__init__(portal.bus, path)
        self.portal = portal
        self.path = path
        self.restore_token = ""
        self.persist = 0
        self.selected = False
        self.started = False
        self.closed = False

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        say("close-call")
        self.closed = True
        self.remove_from_connection()
        self.portal.sessions.pop(self.path, None)


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.version = int(value_of(options, "--version", "2"))
        self.devices = int(value_of(options, "--devices", "7"))
        self.consent = 1 if "--refuse" in options else 0
        self.hold = "--hold" in options
        self.fail_unknown_token = "--fail-unknown-token" in options
        self.sessions = {}
        self.current = None
        self.tokens = set()
        self.issued = 0
        self.close_after = None
        self.held = None  # (request path, session)
        self.settings = {}
        scheme = value_of(options, "--color-scheme", "0")
        if scheme != "none":
            self.settings[(APPEARANCE, "color-scheme")] = dbus.UInt32(int(scheme))
        animations = value_of(options, "--animations", None)
        if animations is not None:
            self.settings[GNOME_ANIMATIONS] = dbus.Boolean(animations == "on")
        self.settings_version = int(value_of(options, "--settings-version", "2"))

    # Properties
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s",
                         out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SETTINGS:
            return dbus.Dictionary({"version": dbus.UInt32(self.settings_version)},
                                   signature="sv")
        if interface != REMOTE_DESKTOP:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"AvailableDeviceTypes": dbus.UInt32(self.devices),
                                "version": dbus.UInt32(self.version)}, signature="sv")

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    # Settings
    def setting(self, namespace, key):
        if (namespace, key) not in self.settings:
            raise dbus.exceptions.DBusException(
                "Requested setting not found", name="org.freedesktop.portal.Error.NotFound")
        return self.settings[(namespace, key)]

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if self.settings_version < 2:
            raise dbus.exceptions.DBusException(
                "No such method 'ReadOne'", name="org.freedesktop.DBus.Error.UnknownMethod")
        say("read ReadOne %s %s" % (namespace, key))
        return self.setting(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        say("read Read %s %s" % (namespace, key))
        value = self.setting(namespace, key)
        # The value in a variant of its own, inside the reply's variant.
        return type(value)(value, variant_level=2)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def change(self, namespace, key, value):
        self.settings[(namespace, key)] = value
        self.SettingChanged(namespace, key, value)

    # Requests
    def request_path(self, sender, options):
        token = str(options.get("handle_token", "t%d" % id(options)))
        return "%s/request/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), token)

    def respond_later(self, path, code, results):
        def send():
            message = dbus.lowlevel.SignalMessage(path, REQUEST, "Response")
            message.append(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"),
                           signature="ua{sv}")
            self.bus.send_message(message)
            return False
        GLib.idle_add(send)

    def record(self, method, options, extra=()):
        fields = list(extra) + ["%s=%s" % (k, describe(v)) for k, v in sorted(options.items())
                                if k != "handle_token" and k != "session_handle_token"]
        say(" ".join(["call", method] + fields))

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.record("CreateSession", options)
        path = self.request_path(sender, options)
        session_path = "%s/session/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"),
                                             options.get("session_handle_token", "s"))
        session = Session(self, session_path)
        self.sessions[session_path] = session
        self.respond_later(path, 0, {"session_handle": dbus.String(session_path)})
        return dbus.ObjectPath(path)

    def session(self, path):
        session = self.sessions.get(str(path))
        if session is None or session.closed:
            raise dbus.exceptions.DBusException(
                "Invalid session", name="org.freedesktop.DBus.Error.AccessDenied")
        return session

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session_path, options, sender=None):
        self.record("SelectDevices", options)
        session = self.session(session_path)
        path = self.request_path(sender, options)
        session.selected = True
        if self.version >= 2:
            session.persist = int(options.get("persist_mode", 0))
            session.restore_token = str(options.get("restore_token", ""))
        self.respond_later(path, 0, {})
        return dbus.ObjectPath(path)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session_path, parent_window, options, sender=None):
        self.record("Start", options, ["parent=" + str(parent_window)])
        session = self.session(session_path)
        path = self.request_path(sender, options)
        token = session.restore_token
        if token and token in self.tokens:
            self.tokens.discard(token)
            say("restored")
            self.grant(path, session)
        elif token and self.fail_unknown_token:
            self.respond_later(path, 2, {})
        else:
            say("dialog")
            if self.hold:
                self.held = (path, session)
            else:
                self.answer(path, session, self.consent)
        return dbus.ObjectPath(path)

    def answer(self, path, session, code):
        if code == 0:
            self.grant(path, session)
        else:
            self.respond_later(path, code, {})

    def grant(self, path, session):
        session.started = True
        self.current = session
        results = {"devices": dbus.UInt32(1)}
        if self.version >= 2 and session.persist == 2:
            self.issued += 1
            token = "token-%d" % self.issued
            self.tokens.add(token)
            results["restore_token"] = dbus.String(token)
        self.respond_later(path, 0, results)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_path, options, keysym, state):
        session = self.session(session_path)
        if not session.started:
            raise dbus.exceptions.DBusException(
                "Session is not started", name="org.freedesktop.DBus.Error.AccessDenied")
        say("key %x %d" % (keysym, state))
        if self.close_after is not None:
            self.close_after -= 1
            if self.close_after <= 0:
                self.close_after = None
                self.close()

    def close(self):
        session = self.current
        if session is None or session.closed:
            return
        session.closed = True
        message = dbus.lowlevel.SignalMessage(session.path, SESSION, "Closed")
        message.append(dbus.Dictionary({}, signature="sv"), signature="a{sv}")
        self.bus.send_message(message)
        say("closed")


def value_of(options, name, default):
    if name in options:
        return options[options.index(name) + 1]
    return default


def main():
    address = sys.argv[1]
    options = sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    portal = Portal(bus, options)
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
            if parts[0] == "answer" and portal.held is not None:
                path, session = portal.held
                portal.held = None
                portal.answer(path, session, int(parts[1]))
            elif parts[0] == "consent":
                portal.consent = 0 if parts[1] == "allow" else 1
            elif parts[0] == "close":
                portal.close()
            elif parts[0] == "close-after":
                portal.close_after = int(parts[1])
            elif parts[0] == "revoke":
                portal.tokens.clear()
            elif parts[0] == "color-scheme":
                portal.change(APPEARANCE, "color-scheme", dbus.UInt32(int(parts[1])))
            elif parts[0] == "animations":
                portal.change(*GNOME_ANIMATIONS, dbus.Boolean(parts[1] == "on"))
            elif parts[0] == "sync":
                say("synced")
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
