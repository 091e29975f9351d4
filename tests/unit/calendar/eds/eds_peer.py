#!/usr/bin/python3
"""Evolution Data Server's own API, as another program on the desktop uses it: the independent
judge of what the store writes, and the maker of what it must read. One command a run; prints
JSON."""
import json
import sys

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402

registry = EDataServer.SourceRegistry.new_sync(None)


def client(uid, kind="events"):
    source = registry.ref_source(uid) if uid != "default" else (
        registry.ref_default_calendar() if kind == "events" else registry.ref_default_task_list())
    source_type = ECal.ClientSourceType.EVENTS if kind == "events" else ECal.ClientSourceType.TASKS
    return ECal.Client.connect_sync(source, source_type, 4294967295, None)


def main(command, *args):
    if command == "create":  # create SOURCE KIND ICS
        ok, uid = client(args[0], args[1]).create_object_sync(
            ICalGLib.Component.new_from_string(args[2]), ECal.OperationFlags.NONE, None)
        return {"uid": uid}
    if command == "modify-this":  # modify-this SOURCE ICS (an occurrence with RECURRENCE-ID)
        client(args[0]).modify_object_sync(ICalGLib.Component.new_from_string(args[1]),
                                           ECal.ObjModType.THIS, ECal.OperationFlags.NONE, None)
        return {}
    if command == "remove-this":  # remove-this SOURCE UID RID
        client(args[0]).remove_object_sync(args[1], args[2], ECal.ObjModType.THIS,
                                           ECal.OperationFlags.NONE, None)
        return {}
    if command == "objects":  # objects SOURCE KIND: every object's iCalendar text
        ok, objects = client(args[0], args[1]).get_object_list_sync("#t", None)
        return [o.as_ical_string() for o in objects]
    if command == "new-calendar":  # new-calendar NAME: a local calendar source
        source = EDataServer.Source.new(None, None)
        source.set_display_name(args[0])
        source.set_parent("local-stub")
        source.get_extension(EDataServer.SOURCE_EXTENSION_CALENDAR).set_backend_name("local")
        registry.commit_source_sync(source, None)
        return {"uid": source.get_uid()}
    if command == "remove-source":  # remove-source UID
        registry.ref_source(args[0]).remove_sync(None)
        return {}
    if command == "set-default-calendar":  # set-default-calendar UID
        registry.set_default_calendar(registry.ref_source(args[0]))
        return {}
    if command == "defaults":
        return {"calendar": registry.ref_default_calendar().get_uid(),
                "tasks": registry.ref_default_task_list().get_uid()}
    raise SystemExit("unknown command " + command)


print(json.dumps(main(*sys.argv[1:])))
