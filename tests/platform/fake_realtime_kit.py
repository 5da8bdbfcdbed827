#!/usr/bin/python3
"""A stand-in for the RealtimeKit service, on the private bus the test points its clients at.

    fake_realtime_kit.py MAX_PRIORITY MIN_NICE RTTIME_USEC accept|refuse

Owns org.freedesktop.RealtimeKit1 and serves its three properties with the given values. Prints
"ready" once the name is owned, then one line per request: "realtime TID PRIORITY" or
"nice TID LEVEL" (tab-separated). With "refuse" every request fails with AccessDenied after its
line is printed. Ends on SIGTERM.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
PROPERTIES = "org.freedesktop.DBus.Properties"


def say(*fields):
    sys.stdout.write("\t".join(str(f) for f in fields) + "\n")
    sys.stdout.flush()


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class Kit(dbus.service.Object):
    def __init__(self, bus, max_priority, min_nice, rttime, refuse):
        super().__init__(bus, "/org/freedesktop/RealtimeKit1")
        self.values = {
            "MaxRealtimePriority": dbus.Int32(max_priority),
            "MinNiceLevel": dbus.Int32(min_nice),
            "RTTimeUSecMax": dbus.Int64(rttime),
        }
        self.refuse = refuse

    def answer(self):
        if self.refuse:
            raise Refused("operation not permitted for this test")

    @dbus.service.method(NAME, in_signature="tu", out_signature="")
    def MakeThreadRealtime(self, thread, priority):
        say("realtime", int(thread), int(priority))
        self.answer()

    @dbus.service.method(NAME, in_signature="ti", out_signature="")
    def MakeThreadHighPriority(self, thread, level):
        say("nice", int(thread), int(level))
        self.answer()

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.values[str(name)]


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kit = Kit(bus, int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "refuse")
    owned = dbus.service.BusName(NAME, bus)
    say("ready")
    GLib.MainLoop().run()
    del kit, owned


if __name__ == "__main__":
    main()
