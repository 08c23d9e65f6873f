#!/usr/bin/python3
"""Fake runtime server: every gRPC service of the controller's runtime server on a loopback address.

The method paths below are written out by hand from the service tables of the
runtime server; only the message classes come from the generated modules
(--py-path, or the VELMAR_PROTO_PY environment variable).

    grpc_fake_server.py --port 0 --time-limit 30 --fixture tags.yaml --record calls.jsonl

--host ADDR picks the loopback address to listen on (default 127.0.0.1); two fakes can share
one port on 127.0.0.2 and 127.0.0.10. Prints "PORT <n>" once it listens and stops by itself after --time-limit seconds
or on SIGTERM/SIGINT. Misbehaviour on request:
    --refuse SERVICE          answer every call of the service with UNIMPLEMENTED
                              (full name, or short name such as TagSyncService)
    --slow METHOD=MS          answer METHOD (rpc name, full path or *) only after MS ms
    --stream-updates N        after N updates (tag stream) or N deltas (message stream) ...
    --stream-end MODE         ... end the stream: clean (OK status), drop (cut every TCP
                              connection), hold (send nothing more until cancelled)
    --update-interval-ms MS   stream period; default: what the request asks, else 100
    --gap-after N             message stream: after N deltas send one GAP and a new snapshot
    --corrupt METHOD          answer METHOD with bytes the client cannot parse: a string field
                              holding the byte 0xFF, or a truncated record where there is none
    --empty-streams           tag stream: end every subscription with OK before any update
A tag's "text" is sent as its value text while typed holds its "value" (a server whose two
forms disagree). Fixture faults: an interface with "fail_id" or "fail_status" fails that call; "redundance"
with "refuse_commands" refuses every command with an empty message; "partial_success"
answers SetTags with success even when some tags were not written.
Tag stream flood, for benches (replaces the fixture's tags on SubscribeTags):
    --flood-tags N            every update carries N float64 tags, unique 1..N, all holding
                              the batch number (0 for the initial values)
    --flood-batches B         batches after the initial values; then the stream holds
    --flood-rate HZ           batches per second; 0 (default): as fast as the reader takes them
Message stream flood, for benches (replaces the fixture's messages on Subscribe and SendMessages):
    --flood-messages N        DELTA events for uids 1..N in turn, as fast as the reader takes
                              them; round r (1, 2, ...) over all uids carries state ACTIVE when r
                              is odd and INACTIVE when even, one context entry "round" = r (f)
                              and a time of its own per uid; no seq; then the stream holds
    --flood-seconds S         how long the events go out (default 10)
    SendMessages then counts the items: "ACK items=<n> accepted=<uid in 1..N, state 1 or 3>"
Message stream from a script (replaces the fixture's messages on Subscribe):
    --message-script FILE     JSON lines sent in order on every Subscribe call, then the
                              stream holds until cancelled; a line is an event
                              {"seq": n, "kind": "SNAPSHOT"|0.., "skipped": n, "message": {...}}
                              (message as in the fixture, absent for none); "corrupt": true
                              sends that event unparsable on the first call only. Each
                              message sent joins the server's messages for SendMessages.
Tag stream burst, for benches (replaces the fixture's tags on SubscribeTags):
    --burst N --batch M       N updates of M tags (TYPE_UINT64, unique 1..M, the value as text
                              only), serialised before the first is sent; the values are one
                              running counter 1, 2, 3 ... over all tags of all updates; sent as
                              fast as the stream takes them, then the stream holds. Prints
                              "BURST tags=<n> batches=<n> seconds=<s>" once the last is out.
Each flood stream prints "FLOOD tags=<tag updates sent> batches=<updates sent> seconds=<s>"
(tags) or "FLOOD events=<events sent> uids=<N> seconds=<s>" (messages) once its last batch is
out, or when the reader leaves early.
Every call received is appended to the --record file as one JSON line:
    {"method": "/pkg.Service/Rpc", "request_hex": "...", "request": {...}}
or {"method": ..., "refused": true} for a refused or unknown path.
"""

import argparse
import json
import os
import random
import signal
import socket
import struct
import sys
import threading
import time
from concurrent import futures

UNARY = "unary"
STREAM = "stream"

# (service, rpc, kind, request module.class, response module.class)
ROUTES = [
    ("velmar.scadaserver.proto.VelmarManagerService", "Status", UNARY, "Velmar.StatusRequest", "Velmar.StatusReply"),
    ("velmar.scadaserver.proto.VelmarManagerService", "SetVelmarState", UNARY, "Velmar.SetVelmarStateRequest", "Velmar.StatusReply"),
    ("velmar.scadaserver.proto.VelmarManagerService", "SayHello", UNARY, "Velmar.HelloRequest", "Velmar.HelloReply"),
    ("velmar.scadaserver.proto.VelmarManagerService", "GetVersion", UNARY, "Velmar.GetVersionRequest", "Velmar.GetVersionResponse"),
    ("velmar.scadaserver.proto.VelmarManagerService", "SetRedundancyCommand", UNARY, "Velmar.RedundancyCommandRequest", "Velmar.RedundancyCommandReply"),
    ("velmar.scadaserver.proto.VelmarManagerService", "GetDiagnostics", UNARY, "Velmar.DiagnosticsRequest", "Velmar.DiagnosticsReply"),
    ("velmar.scadaserver.proto.TagSyncService", "GetTags", UNARY, "Velmar.GetTagsRequest", "Velmar.GetTagsResponse"),
    ("velmar.scadaserver.proto.TagSyncService", "SetTags", UNARY, "Velmar.SetTagsRequest", "Velmar.SetTagsResponse"),
    ("velmar.scadaserver.proto.TagSyncService", "SetRandomTags", UNARY, "Velmar.SetTagsRequest", "Velmar.SetTagsResponse"),
    ("velmar.scadaserver.proto.TagSyncService", "SubscribeTags", STREAM, "Velmar.SubscribeTagsRequest", "Velmar.TagsUpdate"),
    ("velmar.scadaserver.proto.TagSyncService", "GetRedundanceStatus", UNARY, "Velmar.RedundanceStatusRequest", "Velmar.RedundanceStatusReply"),
    ("velmar.protocol.proto.ProtocolService", "GetProtocols", UNARY, "velmar_base.Empty", "protocol_mgmt.ProtocolList"),
    ("velmar.protocol.proto.ProtocolService", "GetInterfacesCount", UNARY, "velmar_base.StringValue", "velmar_base.Int32Value"),
    ("velmar.protocol.proto.ProtocolService", "GetInterfaceId", UNARY, "protocol_mgmt.IfaceIndexReq", "velmar_base.StringValue"),
    ("velmar.protocol.proto.ProtocolService", "GetInterfaceByName", UNARY, "velmar_base.IfaceRef", "velmar_base.InterfaceStatus"),
    ("velmar.protocol.proto.InterfaceService", "GetStatus", UNARY, "velmar_base.IfaceRef", "velmar_base.InterfaceStatus"),
    ("velmar.protocol.proto.InterfaceService", "SetState", UNARY, "protocol_mgmt.IfaceStateReq", "velmar_base.Empty"),
    ("velmar.protocol.proto.InterfaceService", "GetDeviceCount", UNARY, "velmar_base.IfaceRef", "velmar_base.Int32Value"),
    ("velmar.protocol.proto.InterfaceService", "GetDeviceId", UNARY, "protocol_mgmt.DeviceIndexReq", "velmar_base.StringValue"),
    ("velmar.protocol.proto.InterfaceService", "GetDeviceByName", UNARY, "velmar_base.DeviceRef", "velmar_base.DeviceStatus"),
    ("velmar.protocol.proto.InterfaceService", "SetSpecCommand", UNARY, "protocol_mgmt.SpecCmdReq", "velmar_base.BoolValue"),
    ("velmar.protocol.proto.InterfaceService", "BeginRawCommand", UNARY, "protocol_mgmt.RawCmdReq", "velmar_base.BoolValue"),
    ("velmar.protocol.proto.InterfaceService", "TryGetRawResponse", UNARY, "velmar_base.IfaceRef", "velmar_base.RawResponse"),
    ("velmar.protocol.proto.DeviceService", "GetStatus", UNARY, "velmar_base.DeviceRef", "velmar_base.DeviceStatus"),
    ("velmar.protocol.proto.DeviceService", "SetState", UNARY, "protocol_mgmt.DeviceStateReq", "velmar_base.Empty"),
    ("velmar.protocol.proto.DeviceService", "SetTask", UNARY, "protocol_mgmt.SetTaskReq", "velmar_base.TaskStateReply"),
    ("velmar.protocol.proto.DeviceService", "AddValue", UNARY, "protocol_mgmt.AddValueReq", "velmar_base.Empty"),
    ("velmar.protocol.proto.DeviceService", "AddEmptyValue", UNARY, "protocol_mgmt.AddEmptyReq", "velmar_base.Empty"),
    ("velmar.protocol.proto.DeviceService", "GetResult", UNARY, "protocol_mgmt.GetResultReq", "velmar_base.Int32Value"),
    ("velmar.protocol.proto.DeviceService", "ClearValues", UNARY, "velmar_base.DeviceRef", "velmar_base.Empty"),
    ("velmar.messages.proto.MessageService", "Subscribe", STREAM, "messages.SubscribeRequest", "messages.MessageEvent"),
    ("velmar.messages.proto.MessageService", "SendMessages", UNARY, "messages.SendMessagesRequest", "messages.SendMessagesResponse"),
]

# TagValueType numbers
T_UNKNOWN, T_BOOL, T_INT8, T_UINT8, T_INT16, T_UINT16, T_INT32, T_UINT32, T_INT64, T_UINT64, \
    T_FLOAT32, T_FLOAT64, T_STRING = range(13)
TYPE_NAMES = {"TYPE_UNKNOWN": 0, "TYPE_BOOL": 1, "TYPE_INT8": 2, "TYPE_UINT8": 3, "TYPE_INT16": 4,
              "TYPE_UINT16": 5, "TYPE_INT32": 6, "TYPE_UINT32": 7, "TYPE_INT64": 8, "TYPE_UINT64": 9,
              "TYPE_FLOAT32": 10, "TYPE_FLOAT64": 11, "TYPE_STRING": 12}
INT_RANGES = {T_INT8: (-2**7, 2**7 - 1), T_UINT8: (0, 2**8 - 1), T_INT16: (-2**15, 2**15 - 1),
              T_UINT16: (0, 2**16 - 1), T_INT32: (-2**31, 2**31 - 1), T_UINT32: (0, 2**32 - 1),
              T_INT64: (-2**63, 2**63 - 1), T_UINT64: (0, 2**64 - 1)}
MESSAGE_STATES = {"ACTIVE": 0, "ACTIVE_ACKNOWLEDGE": 1, "INACTIVE": 2, "INACTIVE_ACKNOWLEDGE": 3}
SCADA_STATES = {"ScadaStop": 0, "ScadaStart": 1, "ScadaPause": 2, "ScadaInvalide": 3}
EV_DELTA, EV_SNAPSHOT, EV_SNAPSHOT_END, EV_GAP = 0, 1, 2, 3
EVENT_KINDS = {"DELTA": 0, "SNAPSHOT": 1, "SNAPSHOT_END": 2, "GAP": 3}
# redundancy status word: state codes and flags
RS_SLAVE, RS_MASTER, RS_FORCED, RS_BY_OPERATOR = 1, 2, 0x20, 0x40


def now_us():
    return int(time.time() * 1_000_000)


def enum_number(value, names):
    if isinstance(value, str):
        return names[value]
    return int(value or 0)


def to_float32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def normalise(kind, v):
    """A fixture or wire value as the Python value that the tag type holds."""
    if kind == T_BOOL:
        if isinstance(v, str):
            return v not in ("0", "false", "")
        return bool(v)
    if kind in INT_RANGES:
        return int(v)
    if kind == T_FLOAT32:
        return to_float32(v)
    if kind == T_FLOAT64:
        return float(v)
    if kind == T_STRING:
        return "" if v is None else str(v)
    return v


def value_text(kind, v):
    if kind == T_BOOL:
        return "true" if v else "false"
    if kind == T_FLOAT32:
        return "%.9g" % v
    if kind == T_FLOAT64:
        return "%.17g" % v
    if v is None:
        return ""
    return str(v)


def fill_scalar(pb, kind, v):
    pb.type = kind
    if kind == T_BOOL:
        pb.i = 1 if v else 0
    elif kind in (T_FLOAT32, T_FLOAT64):
        pb.f = float(v)
    elif kind == T_UINT64:
        pb.i = v - 2**64 if v >= 2**63 else v
    elif kind in INT_RANGES:
        pb.i = v
    elif kind == T_STRING:
        pb.s = v


def scalar_value(pb):
    """(kind, value) of a ScalarValue; None as value when no member is set."""
    which = pb.WhichOneof("value")
    kind = pb.type
    if which is None:
        return kind, None
    v = getattr(pb, which)
    if which == "i":
        if kind == T_BOOL:
            return kind, v != 0
        if kind == T_UINT64:
            return kind, v % 2**64
        if kind in INT_RANGES:
            lo, hi = INT_RANGES[kind]
            return kind, min(max(v, lo), hi)
        return T_INT64, v
    if which == "f":
        return (T_FLOAT32, to_float32(v)) if kind == T_FLOAT32 else (T_FLOAT64, v)
    return T_STRING, v


def parse_text(kind, text):
    try:
        if kind == T_BOOL:
            return text not in ("0", "false")
        if kind in INT_RANGES:
            return int(text)
        if kind in (T_FLOAT32, T_FLOAT64):
            return normalise(kind, float(text))
    except ValueError:
        return None
    return text


def deadline_entry(context):
    """The call's remaining deadline in ms, when the client set one."""
    remaining = context.time_remaining()
    if remaining is None or remaining > 10**6:
        return {}
    return {"deadline_ms": int(remaining * 1000)}


def fixture_fault(ctx, item, key):
    """Fails the call when the fixture entry asks for it."""
    if item.get(key):
        import grpc
        ctx.abort(grpc.StatusCode.UNAVAILABLE, "fixture fault: %s" % key)


def corrupting_serializer(cls):
    """Serialiser that appends a record no parser of the message may accept."""
    strings = [f.number for f in cls.DESCRIPTOR.fields
               if f.type == f.TYPE_STRING and f.label != f.LABEL_REPEATED]
    if strings:
        tail = bytes([strings[0] << 3 | 2, 1, 0xFF])    # invalid UTF-8
    else:
        tail = bytes([15 << 3 | 2, 5, 0])               # length beyond the end

    def serialize(message):
        return message.SerializeToString() + tail
    return serialize


class Tag:
    def __init__(self, d):
        self.unique = int(d["unique"])
        self.name = str(d.get("name", ""))
        self.address = int(d.get("address", 0))
        self.type = enum_number(d.get("type", 0), TYPE_NAMES)
        self.value = normalise(self.type, d.get("value"))
        self.quality = int(d.get("quality", 192))
        self.timestamp_us = int(d.get("timestamp_us", 0))
        self.time_invalid = bool(d.get("time_invalid", False))
        # a tag of a server on the older schema carries no typed value
        self.typed = bool(d.get("typed", True))
        # "text": the value text sent in place of the value's own, so that it contradicts typed
        self.text = d.get("text")
        self.step = 0

    def fill(self, pb, with_meta=True):
        pb.unique = self.unique
        pb.type = self.type
        pb.value = value_text(self.type, self.value) if self.text is None else str(self.text)
        pb.quality = self.quality
        pb.timestamp_us = self.timestamp_us
        pb.time_invalid = self.time_invalid
        if with_meta:
            pb.address = self.address
            pb.name = self.name
        if self.typed:
            fill_scalar(pb.typed, self.type, self.value)
        return pb

    def advance(self):
        """Next value of a streamed tag."""
        self.step += 1
        if self.type == T_BOOL:
            self.value = not self.value
        elif self.type in INT_RANGES:
            lo, hi = INT_RANGES[self.type]
            self.value = lo if self.value >= hi else self.value + 1
        elif self.type in (T_FLOAT32, T_FLOAT64):
            self.value = normalise(self.type, self.value + 0.5)
        elif self.type == T_STRING:
            self.value = "%s#%d" % (self.value.split("#")[0], self.step)
        self.timestamp_us = now_us()

    def randomise(self, rng):
        if self.type == T_BOOL:
            self.value = rng.random() < 0.5
        elif self.type in INT_RANGES:
            lo, hi = INT_RANGES[self.type]
            self.value = rng.randint(lo, hi)
        elif self.type in (T_FLOAT32, T_FLOAT64):
            self.value = normalise(self.type, rng.uniform(-1000.0, 1000.0))
        elif self.type == T_STRING:
            self.value = "random-%d" % rng.randint(0, 999999)
        self.timestamp_us = now_us()


class State:
    """Tag table, messages, protocol tree and server state, loaded from the fixture."""

    def __init__(self, fixture):
        self.lock = threading.Lock()
        self.rng = random.Random(7)
        self.status = enum_number(fixture.get("status", 1), SCADA_STATES)
        version = fixture.get("version", {})
        self.version = str(version.get("version", "0.0.0-fake"))
        self.build_date = str(version.get("build_date", ""))
        self.greeting = str(fixture.get("greeting", "Hello, {name}"))
        red = fixture.get("redundance", {})
        self.is_master = bool(red.get("is_master", False))
        self.local_status = int(red.get("local_status", 0))
        self.neighbor_status = int(red.get("neighbor_status", 0))
        self.refuse_commands = bool(red.get("refuse_commands", False))
        self.partial_success = bool(fixture.get("partial_success", False))
        diag = fixture.get("diagnostics", {})
        self.total_memory = int(diag.get("total_memory_bytes", 0))
        self.used_memory = int(diag.get("used_memory_bytes", 0))
        self.tags = [Tag(t) for t in fixture.get("tags", [])]
        self.messages = [dict(m) for m in fixture.get("messages", [])]
        for m in self.messages:
            m["uid"] = int(m["uid"])
            m["state"] = enum_number(m.get("state", 0), MESSAGE_STATES)
        self.protocols = fixture.get("protocols", [])
        for p in self.protocols:
            for iface in p.setdefault("interfaces", []):
                iface.setdefault("devices", [])
                iface["raw"] = None
                for dev in iface["devices"]:
                    dev["values"] = []

    def tag(self, unique):
        for t in self.tags:
            if t.unique == unique:
                return t
        return None

    def message(self, uid):
        for m in self.messages:
            if m["uid"] == uid:
                return m
        return None


class Proxy:
    """TCP relay in front of the gRPC server, so that a stream can lose its connection."""

    def __init__(self, host, port, target_port):
        self.target_port = target_port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.open = set()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                client.close()
                continue
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.open.update((client, upstream))
            threading.Thread(target=self._pump, args=(client, upstream), daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client), daemon=True).start()

    def _pump(self, src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        self._close(src)
        self._close(dst)

    def _close(self, s):
        with self.lock:
            self.open.discard(s)
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()

    def drop_all(self):
        with self.lock:
            sockets = list(self.open)
        for s in sockets:
            self._close(s)

    def close(self):
        self.sock.close()
        self.drop_all()


class FakeRuntimeServer:
    def __init__(self, args, modules, state):
        self.args = args
        self.modules = modules
        self.state = state
        self.stop_event = threading.Event()
        self.record_lock = threading.Lock()
        self.record_file = open(args.record, "a", encoding="utf-8") if args.record else None
        self.proxy = None
        self.burst_cache = None
        self.refused = set()
        services = {route[0] for route in ROUTES}
        for name in args.refuse:
            matched = {s for s in services if name in (s, s.rsplit(".", 1)[1])}
            if not matched:
                raise SystemExit("unknown service to refuse: %s" % name)
            self.refused |= matched
        self.corrupt = set(args.corrupt)
        self.slow = {}
        for item in args.slow:
            method, _, ms = item.partition("=")
            self.slow[method] = int(ms)

    # --- plumbing -------------------------------------------------------------

    def record(self, entry):
        if not self.record_file:
            return
        with self.record_lock:
            self.record_file.write(json.dumps(entry, sort_keys=True) + "\n")
            self.record_file.flush()

    def message_class(self, ref):
        module, name = ref.split(".")
        return getattr(self.modules[module], name)

    def delay(self, service, rpc):
        for key in ("/%s/%s" % (service, rpc), rpc, "*"):
            if key in self.slow:
                self.stop_event.wait(self.slow[key] / 1000.0)
                return

    def interval(self, requested_ms):
        ms = self.args.update_interval_ms or requested_ms or 100
        return max(ms, 1) / 1000.0

    def handlers(self):
        from google.protobuf import json_format
        import grpc

        routes = {}
        for service, rpc, kind, req_ref, resp_ref in ROUTES:
            if service in self.refused:
                continue
            req_cls = self.message_class(req_ref)
            resp_cls = self.message_class(resp_ref)
            impl = getattr(self, "rpc_%s_%s" % (service.rsplit(".", 1)[1], rpc))
            path = "/%s/%s" % (service, rpc)

            def wrap(impl=impl, path=path, service=service, rpc=rpc, resp_cls=resp_cls):
                def call(request, context):
                    self.record({"method": path, "request_hex": request.SerializeToString().hex(),
                                 "request": json_format.MessageToDict(request, preserving_proto_field_name=True),
                                 **deadline_entry(context)})
                    self.delay(service, rpc)
                    return impl(request, context, resp_cls)
                return call

            serializer = resp_cls.SerializeToString
            if {path, rpc, "*"} & self.corrupt:
                serializer = corrupting_serializer(resp_cls)
            if kind == STREAM and rpc == "SubscribeTags" and self.args.burst > 0:
                handler = self.flood_handler(wrap(impl=self.burst_tags), req_cls)
            elif kind == STREAM and rpc == "SubscribeTags" and self.args.flood_tags > 0:
                handler = self.flood_handler(wrap(impl=self.flood_tags), req_cls)
            elif kind == STREAM and rpc == "Subscribe" and self.args.flood_messages > 0:
                handler = self.flood_handler(wrap(impl=self.flood_message_events), req_cls)
            elif rpc == "SendMessages" and self.args.flood_messages > 0:
                handler = grpc.unary_unary_rpc_method_handler(
                    wrap(impl=self.flood_ack), request_deserializer=req_cls.FromString,
                    response_serializer=serializer)
            elif kind == STREAM and rpc == "Subscribe" and self.args.message_script:
                # events are serialised by the script player, corrupt ones included
                handler = self.flood_handler(wrap(impl=self.scripted_messages), req_cls)
            elif kind == UNARY:
                handler = grpc.unary_unary_rpc_method_handler(
                    wrap(), request_deserializer=req_cls.FromString, response_serializer=serializer)
            else:
                handler = grpc.unary_stream_rpc_method_handler(
                    wrap(), request_deserializer=req_cls.FromString, response_serializer=serializer)
            routes[path] = handler

        server = self

        class Dispatch(grpc.GenericRpcHandler):
            def service(self, details):
                handler = routes.get(details.method)
                if handler is None:
                    server.record({"method": details.method, "refused": True})
                return handler

        return Dispatch()

    # --- tag stream flood -----------------------------------------------------

    def flood_handler(self, call, request_cls):
        """A stream whose responses are bytes already: no encoding per message."""
        import grpc
        return grpc.unary_stream_rpc_method_handler(
            call, request_deserializer=request_cls.FromString, response_serializer=lambda data: data)

    def flood_out(self, ctx, messages, report, tag="FLOOD"):
        """Yields the serialised messages while the reader stays, prints "FLOOD <report(sent)>
        seconds=<s>" when they end or the reader leaves, then holds the stream. A None from
        messages ends the flood early (stop while pacing)."""
        sent = 0
        started = time.monotonic()
        try:
            for data in messages:
                if data is None or not ctx.is_active() or self.stop_event.is_set():
                    return
                yield data
                sent += 1
        finally:
            print("%s %s seconds=%.6f" % (tag, report(sent), time.monotonic() - started), flush=True)
        while ctx.is_active() and not self.stop_event.is_set():
            self.stop_event.wait(0.05)

    def flood_template(self, reply):
        """The serialised update cut where each tag's value goes: b"".join with the value's 8 bytes."""
        marker = struct.pack("<d", -1.0000000000000029e-301)
        update = reply(server_timestamp_us=now_us())
        stamp = now_us()
        for unique in range(1, self.args.flood_tags + 1):
            # a time of its own for each tag (1 ms apart), as a controller's tags have
            tag = update.tags.add(unique=unique, type=T_FLOAT64, quality=192, timestamp_us=stamp + unique * 1000)
            tag.typed.type = T_FLOAT64
            tag.typed.f = struct.unpack("<d", marker)[0]
        pieces = update.SerializeToString().split(marker)
        if len(pieces) != self.args.flood_tags + 1:
            raise SystemExit("flood template: value marker found %d times" % (len(pieces) - 1))
        return pieces

    def flood_tags(self, req, ctx, reply):
        pieces = self.flood_template(reply)
        rate = self.args.flood_rate
        tags = self.args.flood_tags

        def batches():
            started = time.monotonic()
            for batch in range(0 if req.send_initial_values else 1, self.args.flood_batches + 1):
                if batch > 0 and rate > 0:
                    # deadline of batch k is k periods after the start: no drift
                    wait = started + (batch - 1) / rate - time.monotonic()
                    if wait > 0 and self.stop_event.wait(wait):
                        yield None
                yield struct.pack("<d", float(batch)).join(pieces)

        yield from self.flood_out(ctx, batches(), lambda sent: "tags=%d batches=%d" % (sent * tags, sent))

    def burst_updates(self, reply):
        """The burst's updates, serialised: each counter is 20 digits wide, so one template
        cut at the value texts serves every update."""
        width = 20
        marker = "#" * width
        update = reply(server_timestamp_us=now_us())
        stamp = now_us()
        for unique in range(1, self.args.batch + 1):
            update.tags.add(unique=unique, type=T_UINT64, value=marker, quality=192,
                            timestamp_us=stamp + unique)
        pieces = update.SerializeToString().split(marker.encode())
        if len(pieces) != self.args.batch + 1:
            raise SystemExit("burst template: value marker found %d times" % (len(pieces) - 1))
        counter = 0
        out = []
        for _ in range(self.args.burst):
            values = [b"%020d" % (counter + i) for i in range(1, self.args.batch + 1)]
            counter += self.args.batch
            parts = [pieces[0]]
            for v, piece in zip(values, pieces[1:]):
                parts.append(v)
                parts.append(piece)
            out.append(b"".join(parts))
        return out

    def burst_tags(self, req, ctx, reply):
        if self.burst_cache is None:
            self.burst_cache = self.burst_updates(reply)
        yield from self.flood_out(ctx, iter(self.burst_cache),
                                  lambda sent: "tags=%d batches=%d" % (sent * self.args.batch, sent),
                                  "BURST")

    def flood_message_templates(self, reply):
        """Per state of a round (ACTIVE, INACTIVE), per uid: the serialised DELTA cut where the
        round number's 8 bytes go."""
        marker = struct.pack("<d", -1.0000000000000029e-301)
        stamp = now_us()
        templates = []
        for state in (MESSAGE_STATES["ACTIVE"], MESSAGE_STATES["INACTIVE"]):
            per_uid = []
            for uid in range(1, self.args.flood_messages + 1):
                ev = reply(kind=EV_DELTA)
                ev.message.uid = uid
                ev.message.state = state
                ev.message.time_us = stamp + uid * 1000
                entry = ev.message.context.add(name="round")
                entry.value.type = T_FLOAT64
                entry.value.f = struct.unpack("<d", marker)[0]
                pieces = ev.SerializeToString().split(marker)
                if len(pieces) != 2:
                    raise SystemExit("flood template: value marker found %d times" % (len(pieces) - 1))
                per_uid.append(pieces)
            templates.append(per_uid)
        return templates

    def flood_message_events(self, req, ctx, reply):
        templates = self.flood_message_templates(reply)
        uids = self.args.flood_messages

        def events():
            end = time.monotonic() + self.args.flood_seconds
            round_ = 0
            while True:
                round_ += 1
                value = struct.pack("<d", float(round_))
                for n, (head, tail) in enumerate(templates[(round_ - 1) % 2]):
                    # the clock once per 64 events: cheap, and the end still sharp
                    if n % 64 == 0 and time.monotonic() >= end:
                        return
                    yield head + value + tail

        yield from self.flood_out(ctx, events(), lambda sent: "events=%d uids=%d" % (sent, uids))

    def flood_ack(self, req, ctx, reply):
        uids = self.args.flood_messages
        accepted = sum(1 for item in req.messages if 1 <= item.uid <= uids and item.state in (1, 3))
        print("ACK items=%d accepted=%d" % (len(req.messages), accepted), flush=True)
        return reply(accepted=accepted, rejected=len(req.messages) - accepted)

    # --- scripted message stream ---------------------------------------------

    def load_script(self):
        lines = []
        with open(self.args.message_script, encoding="utf-8") as f:
            for text in f:
                if text.strip():
                    lines.append(json.loads(text))
        return lines

    def scripted_messages(self, req, ctx, reply):
        with self.state.lock:
            self.script_calls = getattr(self, "script_calls", 0) + 1
            first_call = self.script_calls == 1
        for line in self.load_script():
            if not ctx.is_active() or self.stop_event.is_set():
                return
            ev = reply(seq=int(line.get("seq", 0)), kind=enum_number(line.get("kind", 0), EVENT_KINDS),
                       skipped=int(line.get("skipped", 0)))
            m = line.get("message")
            if m is not None:
                m = dict(m, uid=int(m.get("uid", 0)), state=enum_number(m.get("state", 0), MESSAGE_STATES))
                self.fill_item(ev.message, m)
                with self.state.lock:
                    known = self.state.message(m["uid"])
                    if known is None:
                        self.state.messages.append(m)
                    else:
                        known.update(m)
            data = ev.SerializeToString()
            if line.get("corrupt") and first_call:
                data += bytes([15 << 3 | 2, 5, 0])    # length beyond the end
            yield data
        while ctx.is_active() and not self.stop_event.is_set():
            self.stop_event.wait(0.05)

    def end_stream(self, context):
        """After the configured number of updates: True when the stream is to return now."""
        mode = self.args.stream_end
        if mode == "drop":
            # let the updates already yielded reach the client: the break comes where the next would
            self.stop_event.wait(0.2)
            self.proxy.drop_all()
            return True
        if mode == "hold":
            while context.is_active() and not self.stop_event.is_set():
                self.stop_event.wait(0.05)
        return True

    # --- VelmarManagerService -------------------------------------------------

    def rpc_VelmarManagerService_Status(self, req, ctx, reply):
        with self.state.lock:
            return reply(status=self.state.status)

    def rpc_VelmarManagerService_SetVelmarState(self, req, ctx, reply):
        with self.state.lock:
            self.state.status = req.status
            return reply(status=self.state.status)

    def rpc_VelmarManagerService_SayHello(self, req, ctx, reply):
        return reply(message=self.state.greeting.replace("{name}", req.name))

    def rpc_VelmarManagerService_GetVersion(self, req, ctx, reply):
        return reply(version=self.state.version, build_date=self.state.build_date)

    def rpc_VelmarManagerService_SetRedundancyCommand(self, req, ctx, reply):
        s = self.state
        if s.refuse_commands:
            return reply(accepted=False)
        with s.lock:
            if req.command == 1:    # FORCE_MASTER
                s.is_master = True
                s.local_status = RS_MASTER | RS_FORCED | RS_BY_OPERATOR | (s.local_status & 0x80)
            elif req.command == 2:  # CLEAR_FORCE
                s.local_status &= ~(RS_FORCED | RS_BY_OPERATOR)
            elif req.command == 3:  # YIELD
                if not s.is_master:
                    return reply(accepted=False, error_message="not the master")
                s.is_master = False
                s.local_status = RS_SLAVE | (s.local_status & 0x80)
            else:
                return reply(accepted=False, error_message="unknown command %d" % req.command)
            return reply(accepted=True)

    def rpc_VelmarManagerService_GetDiagnostics(self, req, ctx, reply):
        return reply(total_memory_bytes=self.state.total_memory, used_memory_bytes=self.state.used_memory)

    # --- TagSyncService -------------------------------------------------------

    def rpc_TagSyncService_GetTags(self, req, ctx, reply):
        out = reply(success=True)
        with self.state.lock:
            if not req.unique_ids:
                for t in self.state.tags:
                    t.fill(out.tags.add(), req.include_metadata)
                return out
            missing = []
            for unique in req.unique_ids:
                t = self.state.tag(unique)
                if t is None:
                    missing.append(unique)
                else:
                    t.fill(out.tags.add(), req.include_metadata)
        if missing:
            out.success = False
            out.error_message = "unknown tags: " + ", ".join(str(u) for u in missing)
        return out

    def write_tags(self, req, reply, randomise):
        out = reply()
        with self.state.lock:
            for pb in req.tags:
                t = self.state.tag(pb.unique)
                if t is None:
                    out.failed_unique_ids.append(pb.unique)
                    continue
                if randomise:
                    t.randomise(self.state.rng)
                    continue
                if pb.HasField("typed") and pb.typed.WhichOneof("value") is not None:
                    kind, v = scalar_value(pb.typed)
                    kind = pb.typed.type or kind
                else:
                    kind = pb.type or t.type
                    v = parse_text(kind, pb.value)
                if v is None:
                    out.failed_unique_ids.append(pb.unique)
                    continue
                t.type = kind
                t.value = normalise(kind, v)
                t.quality = pb.quality
                t.timestamp_us = pb.timestamp_us or now_us()
                t.time_invalid = pb.time_invalid
        out.success = not out.failed_unique_ids or self.state.partial_success
        if out.failed_unique_ids:
            out.error_message = "not written: " + ", ".join(str(u) for u in out.failed_unique_ids)
        return out

    def rpc_TagSyncService_SetTags(self, req, ctx, reply):
        return self.write_tags(req, reply, randomise=False)

    def rpc_TagSyncService_SetRandomTags(self, req, ctx, reply):
        return self.write_tags(req, reply, randomise=True)

    def rpc_TagSyncService_SubscribeTags(self, req, ctx, reply):
        if self.args.empty_streams:
            return
        wanted = set(req.unique_ids)

        def subscribed():
            return [t for t in self.state.tags if not wanted or t.unique in wanted]

        if req.send_initial_values:
            with self.state.lock:
                update = reply(server_timestamp_us=now_us())
                for t in subscribed():
                    t.fill(update.tags.add())
            yield update
        sent = 0
        period = self.interval(req.update_interval_ms)
        while ctx.is_active() and not self.stop_event.is_set():
            if 0 <= self.args.stream_updates <= sent:
                self.end_stream(ctx)
                return
            if self.stop_event.wait(period):
                return
            with self.state.lock:
                update = reply(server_timestamp_us=now_us())
                for t in subscribed():
                    t.advance()
                    t.fill(update.tags.add())
            yield update
            sent += 1

    def rpc_TagSyncService_GetRedundanceStatus(self, req, ctx, reply):
        s = self.state
        with s.lock:
            return reply(is_master=s.is_master, local_status=s.local_status, neighbor_status=s.neighbor_status)

    # --- velmar.protocol.proto ------------------------------------------------

    def find_protocol(self, ctx, protocol_id):
        import grpc
        for p in self.state.protocols:
            if p["id"] == protocol_id:
                return p
        ctx.abort(grpc.StatusCode.NOT_FOUND, "no protocol '%s'" % protocol_id)

    def find_iface(self, ctx, protocol_id, iface_id):
        import grpc
        for iface in self.find_protocol(ctx, protocol_id)["interfaces"]:
            if iface["id"] == iface_id:
                return iface
        ctx.abort(grpc.StatusCode.NOT_FOUND, "no interface '%s' in '%s'" % (iface_id, protocol_id))

    def find_device(self, ctx, ref):
        import grpc
        for dev in self.find_iface(ctx, ref.protocol_id, ref.iface_id)["devices"]:
            if dev["id"] == ref.device_id:
                return dev
        ctx.abort(grpc.StatusCode.NOT_FOUND, "no device '%s'" % ref.device_id)

    @staticmethod
    def at_index(ctx, items, index):
        import grpc
        if index < 0 or index >= len(items):
            ctx.abort(grpc.StatusCode.OUT_OF_RANGE, "index %d of %d" % (index, len(items)))
        return items[index]

    @staticmethod
    def iface_status(reply, iface):
        return reply(iface_id=iface["id"], log_name=str(iface.get("log_name", "")),
                     is_running=bool(iface.get("running", True)), device_count=len(iface["devices"]))

    @staticmethod
    def device_status(reply, dev):
        return reply(device_id=dev["id"], log_name=str(dev.get("log_name", "")),
                     is_running=bool(dev.get("running", True)))

    def rpc_ProtocolService_GetProtocols(self, req, ctx, reply):
        return reply(ids=[p["id"] for p in self.state.protocols])

    def rpc_ProtocolService_GetInterfacesCount(self, req, ctx, reply):
        return reply(value=len(self.find_protocol(ctx, req.value)["interfaces"]))

    def rpc_ProtocolService_GetInterfaceId(self, req, ctx, reply):
        interfaces = self.find_protocol(ctx, req.protocol_id)["interfaces"]
        iface = self.at_index(ctx, interfaces, req.index)
        fixture_fault(ctx, iface, "fail_id")
        return reply(value=iface["id"])

    def rpc_ProtocolService_GetInterfaceByName(self, req, ctx, reply):
        return self.iface_status(reply, self.find_iface(ctx, req.protocol_id, req.iface_id))

    def rpc_InterfaceService_GetStatus(self, req, ctx, reply):
        iface = self.find_iface(ctx, req.protocol_id, req.iface_id)
        fixture_fault(ctx, iface, "fail_status")
        return self.iface_status(reply, iface)

    def rpc_InterfaceService_SetState(self, req, ctx, reply):
        with self.state.lock:
            self.find_iface(ctx, req.ref.protocol_id, req.ref.iface_id)["running"] = req.run
        return reply()

    def rpc_InterfaceService_GetDeviceCount(self, req, ctx, reply):
        return reply(value=len(self.find_iface(ctx, req.protocol_id, req.iface_id)["devices"]))

    def rpc_InterfaceService_GetDeviceId(self, req, ctx, reply):
        devices = self.find_iface(ctx, req.protocol_id, req.iface_id)["devices"]
        return reply(value=self.at_index(ctx, devices, req.index)["id"])

    def rpc_InterfaceService_GetDeviceByName(self, req, ctx, reply):
        return self.device_status(reply, self.find_device(ctx, req))

    def rpc_InterfaceService_SetSpecCommand(self, req, ctx, reply):
        iface = self.find_iface(ctx, req.ref.protocol_id, req.ref.iface_id)
        accepted = iface.get("spec_commands")
        ok = bool(iface.get("running", True)) and (accepted is None or req.command in accepted)
        return reply(value=ok)

    def rpc_InterfaceService_BeginRawCommand(self, req, ctx, reply):
        with self.state.lock:
            iface = self.find_iface(ctx, req.ref.protocol_id, req.ref.iface_id)
            if not iface.get("running", True):
                return reply(value=False)
            iface["raw"] = bytes(req.payload)
        return reply(value=True)

    def rpc_InterfaceService_TryGetRawResponse(self, req, ctx, reply):
        with self.state.lock:
            iface = self.find_iface(ctx, req.protocol_id, req.iface_id)
            payload, iface["raw"] = iface["raw"], None
        if payload is None:
            return reply(state=3)   # RAW_INVALID: no command pending
        answer = iface.get("raw_reply")
        data = bytes.fromhex(answer) if answer is not None else payload
        return reply(data=data, state=0)

    def rpc_DeviceService_GetStatus(self, req, ctx, reply):
        return self.device_status(reply, self.find_device(ctx, req))

    def rpc_DeviceService_SetState(self, req, ctx, reply):
        with self.state.lock:
            self.find_device(ctx, req.ref)["running"] = req.run
        return reply()

    def rpc_DeviceService_SetTask(self, req, ctx, reply):
        dev = self.find_device(ctx, req.ref)
        if not req.task:
            return reply(state=5)   # TASK_PARAM_ERROR
        if not dev.get("running", True):
            return reply(state=1)   # TASK_ERROR
        return reply(state=0)       # TASK_COMPLETE

    def rpc_DeviceService_AddValue(self, req, ctx, reply):
        with self.state.lock:
            self.find_device(ctx, req.ref)["values"].append(req.value)
        return reply()

    def rpc_DeviceService_AddEmptyValue(self, req, ctx, reply):
        import grpc
        if req.count < 0:
            ctx.abort(grpc.StatusCode.INVALID_ARGUMENT, "negative count")
        with self.state.lock:
            self.find_device(ctx, req.ref)["values"].extend([0] * req.count)
        return reply()

    def rpc_DeviceService_GetResult(self, req, ctx, reply):
        with self.state.lock:
            values = self.find_device(ctx, req.ref)["values"]
            return reply(value=self.at_index(ctx, values, req.index))

    def rpc_DeviceService_ClearValues(self, req, ctx, reply):
        with self.state.lock:
            self.find_device(ctx, req)["values"].clear()
        return reply()

    # --- MessageService -------------------------------------------------------

    def fill_item(self, pb, m):
        pb.uid = m["uid"]
        pb.state = m["state"]
        pb.time_us = int(m.get("time_us", 0))
        pb.src_time_us = int(m.get("src_time_us", 0))
        pb.name = str(m.get("name", ""))
        for c in m.get("context", []):
            entry = pb.context.add(name=str(c["name"]))
            kind = enum_number(c.get("type", 0), TYPE_NAMES)
            fill_scalar(entry.value, kind, normalise(kind, c.get("value")))

    def rpc_MessageService_Subscribe(self, req, ctx, reply):
        seq = 0

        def event(kind, m=None, skipped=0):
            nonlocal seq
            seq += 1
            ev = reply(seq=seq, kind=kind, skipped=skipped)
            if m is not None:
                self.fill_item(ev.message, m)
            return ev

        def snapshot():
            with self.state.lock:
                events = [event(EV_SNAPSHOT, m) for m in self.state.messages]
            events.append(event(EV_SNAPSHOT_END))
            return events

        yield from snapshot()
        deltas = 0
        period = self.interval(0)
        cycle = [0, 1, 2, 3]
        while ctx.is_active() and not self.stop_event.is_set():
            if 0 <= self.args.stream_updates <= deltas:
                self.end_stream(ctx)
                return
            if self.stop_event.wait(period):
                return
            if self.args.gap_after > 0 and deltas == self.args.gap_after:
                yield event(EV_GAP, skipped=2)
                yield from snapshot()
            with self.state.lock:
                if not self.state.messages:
                    continue
                m = self.state.messages[deltas % len(self.state.messages)]
                m["state"] = cycle[(m["state"] + 1) % 4] if m["state"] in cycle else 0
                m["time_us"] = now_us()
                ev = event(EV_DELTA, m)
            yield ev
            deltas += 1

    def rpc_MessageService_SendMessages(self, req, ctx, reply):
        out = reply()
        with self.state.lock:
            for item in req.messages:
                m = self.state.message(item.uid)
                if m is None:
                    out.rejected += 1
                    continue
                m["state"] = item.state
                if item.time_us:
                    m["time_us"] = item.time_us
                out.accepted += 1
        return out

    # --- run ------------------------------------------------------------------

    def run(self):
        import grpc

        server = grpc.server(futures.ThreadPoolExecutor(max_workers=32),
                             options=[("grpc.so_reuseport", 0)])
        server.add_generic_rpc_handlers((self.handlers(),))
        inner_port = server.add_insecure_port("127.0.0.1:0")
        server.start()
        self.proxy = Proxy(self.args.host, self.args.port, inner_port)
        print("PORT %d" % self.proxy.port, flush=True)

        signal.signal(signal.SIGTERM, lambda *_: self.stop_event.set())
        signal.signal(signal.SIGINT, lambda *_: self.stop_event.set())
        self.stop_event.wait(self.args.time_limit)
        self.stop_event.set()
        self.proxy.close()
        server.stop(0.5).wait()
        if self.record_file:
            self.record_file.close()


def loopback_address(text):
    """An IPv4 address of the loopback network: the fake answers nobody else."""
    try:
        packed = socket.inet_aton(text)
    except OSError:
        raise argparse.ArgumentTypeError("not an IPv4 address: %s" % text)
    if packed[0] != 127 or socket.inet_ntoa(packed) != text:
        raise argparse.ArgumentTypeError("not a loopback address: %s" % text)
    return text


def load_fixture(path):
    if not path:
        return {}
    with open(path, encoding="utf-8") as f:
        if path.endswith((".yaml", ".yml")):
            import yaml
            return yaml.safe_load(f) or {}
        return json.load(f)


def main(argv):
    p = argparse.ArgumentParser(description="Fake runtime server for gRPC client tests (loopback only)")
    p.add_argument("--host", default="127.0.0.1", type=loopback_address,
                   help="loopback address to listen on (127.x.x.x); default 127.0.0.1")
    p.add_argument("--port", type=int, required=True, help="port on --host; 0 picks a free one")
    p.add_argument("--time-limit", type=float, required=True, help="seconds until the server stops by itself")
    p.add_argument("--fixture", help="YAML or JSON file with tags, messages, protocols and server state")
    p.add_argument("--py-path", default=os.environ.get("VELMAR_PROTO_PY"),
                   help="folder of the generated Python modules")
    p.add_argument("--record", help="append every received call to this file, one JSON line each")
    p.add_argument("--refuse", action="append", default=[], metavar="SERVICE")
    p.add_argument("--slow", action="append", default=[], metavar="METHOD=MS")
    p.add_argument("--stream-updates", type=int, default=-1, metavar="N")
    p.add_argument("--stream-end", choices=("clean", "drop", "hold"), default="clean")
    p.add_argument("--update-interval-ms", type=int, default=0, metavar="MS")
    p.add_argument("--gap-after", type=int, default=0, metavar="N")
    p.add_argument("--corrupt", action="append", default=[], metavar="METHOD")
    p.add_argument("--empty-streams", action="store_true")
    p.add_argument("--flood-tags", type=int, default=0, metavar="N")
    p.add_argument("--flood-batches", type=int, default=250, metavar="B")
    p.add_argument("--flood-rate", type=float, default=0, metavar="HZ")
    p.add_argument("--flood-messages", type=int, default=0, metavar="N")
    p.add_argument("--flood-seconds", type=float, default=10, metavar="S")
    p.add_argument("--message-script", metavar="FILE")
    p.add_argument("--burst", type=int, default=0, metavar="N")
    p.add_argument("--batch", type=int, default=1000, metavar="M")
    args = p.parse_args(argv)
    if args.burst > 0 and args.batch <= 0:
        p.error("--batch must be positive")
    if args.py_path:
        sys.path.insert(0, args.py_path)

    import importlib
    modules = {name: importlib.import_module(name + "_pb2")
               for name in ("Velmar", "velmar_base", "protocol_mgmt", "messages")}
    FakeRuntimeServer(args, modules, State(load_fixture(args.fixture))).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
