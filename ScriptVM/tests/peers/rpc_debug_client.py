#!/usr/bin/python3
"""Independent client of the script debugger's remote calls, for the tests.

Written from the wire forms alone: typed channel messages (kind byte 0 plain
frame, 1 acknowledgement, 2 line test, 3 multipart part, 4 hello), the call
frame (payload size, context status, call id, context name, calls) and the
typed-value form, all big-endian.

    rpc_debug_client.py PORT CONTEXT

Reads one JSON command a line on standard input and writes one JSON record
a line on standard output:
    {"method": "runStep", "values": {...}, "breakpoints": [..],
     "steps": [..], "over": false}
        one call, answered with {"event": "answer", "id": N, ...}
    {"repeat": N, "method": ..., "steps": [..], ...}
        N calls sent back to back, then one {"event": "repeat", ...} record
        with the call ids and stop positions in the order answered
    {"partial": true}
        half of a request frame, then nothing more ("sent" record)
    {"nowait": true, "method": ...}
        a request whose answer is not waited for ("sent" record)
Values in "values" are given as ["int32", 5], ["string", "x"], ... pairs.
"""

import json
import socket
import struct
import sys
import time

KINDS = ["bool", "float32", "float64", "int8", "uint8", "int16", "uint16",
         "int32", "uint32", "int64", "uint64", "ptr", "string", "stringchar",
         "array", "map", "undefined"]
FIXED = {0: ">B", 1: ">f", 2: ">d", 3: ">b", 4: ">B", 5: ">h", 6: ">H",
         7: ">i", 8: ">I", 9: ">q", 10: ">Q", 13: ">B"}


class Broken(Exception):
    pass


class Need(Exception):
    """More bytes are needed."""


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Need()
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def text(self):
        n = self.unpack(">I")
        if n == 0:
            raise Broken("string count 0")
        return self.take(n)[:-1].decode("utf-8", "replace")

    def value(self, depth=0):
        if depth > 64:
            raise Broken("values nested too deep")
        kind = self.unpack(">B")
        if kind in FIXED:
            v = self.unpack(FIXED[kind])
            return bool(v) if kind == 0 else (None if kind == 13 else v)
        if kind == 12:
            return self.text()
        if kind == 14:
            return [self.value(depth + 1) for _ in range(self.unpack(">I"))]
        if kind == 15:
            members = {}
            for _ in range(self.unpack(">I")):
                key = self.text()
                members[key] = self.value(depth + 1)
            return members
        return None


def text_field(text):
    raw = text.encode("utf-8")
    return struct.pack(">I", len(raw) + 1) + raw + b"\0"


def encode(value):
    """value: a [kind name, payload] pair, nested for arrays and maps."""
    name, payload = value
    kind = KINDS.index(name)
    out = struct.pack(">B", kind)
    if kind in FIXED:
        return out + struct.pack(FIXED[kind], int(payload) if kind not in (1, 2) else float(payload))
    if kind == 12:
        return out + text_field(payload)
    if kind == 14:
        return out + struct.pack(">I", len(payload)) + b"".join(encode(v) for v in payload)
    if kind == 15:
        keys = sorted(payload)
        return out + struct.pack(">I", len(keys)) + b"".join(text_field(k) + encode(payload[k]) for k in keys)
    return out


def request_frame(call_id, context, calls):
    """calls: list of (method, [encoded value bytes])."""
    body = struct.pack(">B", 0) + struct.pack(">Q", call_id) + text_field(context)
    body += struct.pack(">I", len(calls))
    for method, values in calls:
        body += struct.pack(">B", 0) + text_field(method) + struct.pack(">I", len(values)) + b"".join(values)
    return struct.pack(">I", len(body)) + body


def read_frame(r):
    """An answer frame at r's position; Need when cut short."""
    size = r.unpack(">I")
    end = r.pos + size
    if end > len(r.data):
        raise Need()
    frame = {"context_status": r.unpack(">B"), "id": r.unpack(">Q"), "context": r.text(), "calls": []}
    for _ in range(r.unpack(">I")):
        call = {"status": r.unpack(">B"), "method": r.text()}
        call["values"] = [r.value() for _ in range(r.unpack(">I"))]
        frame["calls"].append(call)
    if r.pos != end:
        raise Broken("frame content does not end at its payload size")
    return frame


def now_1601_us():
    return int(time.time() * 1000000) + 11644473600 * 1000000


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buf = b""
        self.parts = {}
        self.peer_hello = False
        self.sock.sendall(struct.pack(">BIIQ", 4, 8192, 1, now_1601_us()))

    def send_frame(self, frame):
        self.sock.sendall(b"\0" + frame)

    def next_frame(self):
        while True:
            frame = self.parse_one()
            if frame is not None:
                return frame
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("server closed the connection")
            self.buf += chunk

    def parse_one(self):
        """One answer frame from the buffer, handling control messages."""
        while self.buf:
            r = Reader(self.buf)
            try:
                kind = r.unpack(">B")
                frame = None
                if kind == 0:
                    frame = read_frame(r)
                elif kind == 1:
                    r.unpack(">I")
                elif kind == 2:
                    pass
                elif kind == 3:
                    index, count, message_id, length = (r.unpack(">I"), r.unpack(">I"), r.unpack(">Q"),
                                                        r.unpack(">I"))
                    data = r.take(length)
                    if index >= count:
                        raise Broken("part index beyond its count")
                    parts = self.parts.setdefault(message_id, {})
                    parts[index] = data
                    if len(parts) == count:
                        joined = b"".join(parts[i] for i in range(count))
                        del self.parts[message_id]
                        frame = read_frame(Reader(joined))
                        frame["parts"] = count
                elif kind == 4:
                    r.unpack(">I"), r.unpack(">I"), r.unpack(">Q")
                    self.peer_hello = True
                else:
                    raise Broken("invalid channel message kind %d" % kind)
            except Need:
                return None
            used = r.pos
            self.buf = self.buf[used:]
            if kind in (0, 3):
                self.sock.sendall(struct.pack(">BI", 1, used))
            if frame is not None:
                return frame
        return None


def debugger_values(command):
    values = command.get("values", {})
    breakpoints = [["int32", i] for i in command.get("breakpoints", [])]
    steps = [["int32", i] for i in command.get("steps", [])]
    return [encode(["map", values]), encode(["array", breakpoints]), encode(["array", steps]),
            encode(["bool", bool(command.get("over", False))])]


def summary(frame):
    record = {"event": "answer", "id": frame["id"], "context_status": frame["context_status"],
              "statuses": [c["status"] for c in frame["calls"]], "methods": [c["method"] for c in frame["calls"]]}
    if frame["calls"] and len(frame["calls"][0]["values"]) >= 6:
        values = frame["calls"][0]["values"]
        record.update({"output": values[0], "diagnostics": values[1], "externals": values[2],
                       "internals": values[3], "stack": values[4], "stop": values[5]})
    if frame["calls"]:
        record["count"] = len(frame["calls"][0]["values"])
    record["parts"] = frame.get("parts", 0)
    return record


def main():
    port, context = int(sys.argv[1]), sys.argv[2]
    conn = Connection(port)
    next_id = 0
    out = sys.stdout
    print(json.dumps({"event": "connected"}), file=out, flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        method = command.get("method", "runStep")
        frame = request_frame(next_id, context, [(method, debugger_values(command))])
        if command.get("partial"):
            conn.sock.sendall(b"\0" + frame[:len(frame) // 2])
            print(json.dumps({"event": "sent", "id": next_id}), file=out, flush=True)
            continue
        if "repeat" in command:
            count = int(command["repeat"])
            first = next_id
            arguments = debugger_values(command)
            window = int(command.get("window", 16))
            sent = 0
            ids, stops = [], []
            while len(ids) < count:
                # A bounded number in flight: the answers must be read (and
                # acknowledged) while requests still go out.
                while sent < count and sent - len(ids) < window:
                    conn.send_frame(request_frame(first + sent, context, [(method, arguments)]))
                    sent += 1
                answer = conn.next_frame()
                ids.append(answer["id"])
                results = answer["calls"][0]["values"] if answer["calls"] else []
                stops.append(results[5] if len(results) >= 6 else None)
            next_id += count
            print(json.dumps({"event": "repeat", "first": first, "ids": ids, "stops": stops}), file=out, flush=True)
            continue
        conn.send_frame(frame)
        sent_id = next_id
        next_id += 1
        if command.get("nowait"):
            print(json.dumps({"event": "sent", "id": sent_id}), file=out, flush=True)
            continue
        print(json.dumps(summary(conn.next_frame())), file=out, flush=True)


if __name__ == "__main__":
    try:
        main()
    except (Broken, EOFError, OSError) as e:
        print(json.dumps({"event": "error", "text": str(e)}), flush=True)
        sys.exit(1)
