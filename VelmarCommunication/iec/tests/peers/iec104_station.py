#!/usr/bin/python3
"""IEC 60870-5-104 controlled station for tests, written from the standard's
frame layout.

  /usr/bin/python3 iec104_station.py --port 0 --log station.jsonl \
      [--originator 0|1] [--ca-size 1|2] [--ioa-size 1|2|3] [--ca 1]
      [--k 12] [--w 8] [--t1 15] [--t2 10] [--t3 20]
      [--points gi.txt] [--stream "type=13 ioa=100 objects=1 sq=0 rate=100 count=0"]
      [--no-ack] [--wrong-ns-after N] [--unknown-u-after N] [--close-after N]
      [--testfr-every SECONDS] [--once]

Prints "listening 127.0.0.1:<port>" once it accepts (port 0 takes a free one)
and serves one controlling station at a time; when a connection ends it waits
for the next one (--once: it exits instead).

APCI: 0x68, length, four control octets. I format: N(S) << 1 in octets 1-2,
N(R) << 1 in octets 3-4 (15 bits each, modulo 32768); S format: 01 00 then
N(R) << 1; U format: one function octet (STARTDT act 0x07 / con 0x0B, STOPDT
act 0x13 / con 0x23, TESTFR act 0x43 / con 0x83) then 00 00 00.
ASDU: type, VSQ (SQ bit 7, count bits 0-6), cause (bits 0-5, P/N bit 6,
T bit 7) [+ originator], common address, then the objects; all little-endian.

Point file (general-interrogation answer), one ASDU per line, '#' comments:
  <type> <ioa>=<value>[/<quality>] ... [q=<quality>] [t=<time>|t=now] [tiv=1]
  sq <type> <ioa> <value> <value> ... [q=<quality>] [t=...]
  raw <hex bytes of a whole ASDU>
<time> is YYYY-MM-DDTHH:MM:SS.mmm (local calendar time, sent as CP56Time2a).
Values: type 1/30 SPI, 3/31 DPI, 7/33 bitstring, 9/11/34/35 int16, 13/36 float,
15/37 counter (its quality is the sequence/CY/CA/IV octet).

Streams send spontaneous ASDUs (cause 3) once data transfer is started; every
element carries the stream's element counter as its value (0, 1, 2, ...),
so a receiver can prove order and completeness. rate is ASDUs per second,
count 0 runs until the connection ends.

Commands from standard input, one a line:
  send <point-file line> [cause=<n>]   one ASDU (default cause 3)
  apdu <hex>                           bytes sent as they are (an I frame's
                                       N(S) + 1 is the next N(S))
  stream <stream spec>                 start another stream
  testfr | unknown-u [<octet hex>] | wrong-ns | withhold on|off | close | quit

Log: one JSON object per line with "t" (seconds since the epoch) and "event":
"listening", "connected", "closed", "error", "tx", "rx"; tx and rx carry
"hex" (the whole APDU), "frame" (I, S or U) with "ns"/"nr" or "u", and for
I frames the decoded "asdu".
"""

import argparse
import json
import os
import selectors
import socket
import struct
import sys
import time

U_NAMES = {0x07: "STARTDT act", 0x0B: "STARTDT con", 0x13: "STOPDT act",
           0x23: "STOPDT con", 0x43: "TESTFR act", 0x83: "TESTFR con"}
MOD = 32768

# type id -> (element size without time, carries CP56Time2a)
MONITOR_TYPES = {1: (1, False), 3: (1, False), 5: (2, False), 7: (5, False),
                 9: (3, False), 11: (3, False), 13: (5, False), 15: (5, False),
                 30: (1, True), 31: (1, True), 32: (2, True), 33: (5, True),
                 34: (3, True), 35: (3, True), 36: (5, True), 37: (5, True)}
COMMAND_TYPES = {45: 1, 46: 1, 47: 1, 48: 3, 49: 3, 50: 5, 100: 1, 101: 1,
                 102: 0, 103: 7, 105: 1}


def cp56(when=None, iv=False):
    """CP56Time2a of a local calendar time (a struct_time plus milliseconds)."""
    if when is None:
        now = time.time()
        lt = time.localtime(now)
        ms = int((now - int(now)) * 1000)
    else:
        lt, ms = when
    millis = lt.tm_sec * 1000 + ms
    dow = lt.tm_wday + 1  # Monday 1 .. Sunday 7
    return struct.pack("<HBBBBB", millis, lt.tm_min | (0x80 if iv else 0),
                       lt.tm_hour, lt.tm_mday | (dow << 5), lt.tm_mon,
                       lt.tm_year % 100)


def parse_time(text):
    if text == "now":
        return None
    date, _, clock = text.partition("T")
    hms, _, ms = clock.partition(".")
    lt = time.strptime(date + " " + hms, "%Y-%m-%d %H:%M:%S")
    return (lt, int(ms or 0))


def decode_cp56(b):
    millis, minute, hour, day, month, year = struct.unpack("<HBBBBB", b)
    return {"ms": millis, "min": minute & 0x3F, "iv": minute >> 7,
            "hour": hour & 0x1F, "su": hour >> 7, "day": day & 0x1F,
            "dow": day >> 5, "month": month & 0x0F, "year": year & 0x7F}


def encode_element(type_id, value, quality):
    q = quality & 0xFF
    if type_id in (1, 30):
        return bytes([(int(value) & 0x01) | (q & 0xFE)])
    if type_id in (3, 31):
        return bytes([(int(value) & 0x03) | (q & 0xFC)])
    if type_id in (5, 32):
        return bytes([int(value) & 0xFF, q])
    if type_id in (7, 33):
        return struct.pack("<IB", int(value) & 0xFFFFFFFF, q)
    if type_id in (9, 11, 34, 35):
        v = int(value)
        return struct.pack("<hB", ((v + 0x8000) & 0xFFFF) - 0x8000, q)
    if type_id in (13, 36):
        return struct.pack("<fB", float(value), q)
    if type_id in (15, 37):
        v = int(value)
        return struct.pack("<iB", ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000, q)
    raise ValueError("no element layout for type %d" % type_id)


class Settings:
    def __init__(self, args):
        self.cot_size = 2 if args.originator else 1
        self.ca_size = args.ca_size
        self.ioa_size = args.ioa_size
        self.ca = args.ca

    def header(self, type_id, sq, count, cause, negative=False):
        cot = bytes([(cause & 0x3F) | (0x40 if negative else 0)])
        if self.cot_size == 2:
            cot += b"\x00"
        vsq = (0x80 if sq else 0) | (count & 0x7F)
        return bytes([type_id, vsq]) + cot + self.ca.to_bytes(4, "little")[:self.ca_size]

    def ioa(self, address):
        return (address & 0xFFFFFF).to_bytes(3, "little")[:self.ioa_size]

    def build(self, type_id, objects, cause, sq=False, stamp=b""):
        """objects: list of (ioa, value, quality); one time stamp for all."""
        size, timed = MONITOR_TYPES[type_id]
        stamp = stamp if timed else b""
        body = b""
        if sq:
            body = self.ioa(objects[0][0])
            for _, value, quality in objects:
                body += encode_element(type_id, value, quality)
            body += stamp
        else:
            for address, value, quality in objects:
                body += self.ioa(address) + encode_element(type_id, value, quality) + stamp
        return self.header(type_id, sq, len(objects), cause) + body

    def decode(self, asdu):
        """The header fields and, for known command types, the objects."""
        out = {"type": asdu[0]}
        if len(asdu) < 2 + self.cot_size + self.ca_size:
            out["error"] = "short"
            return out
        vsq = asdu[1]
        cot = asdu[2]
        out.update(sq=vsq >> 7, n=vsq & 0x7F, cause=cot & 0x3F, pn=(cot >> 6) & 1,
                   test=cot >> 7)
        at = 3
        if self.cot_size == 2:
            out["oa"] = asdu[3]
            at = 4
        out["ca"] = int.from_bytes(asdu[at:at + self.ca_size], "little")
        at += self.ca_size
        type_id = asdu[0]
        if type_id in COMMAND_TYPES:
            size, timed = COMMAND_TYPES[type_id], False
        elif type_id in MONITOR_TYPES:
            size, timed = MONITOR_TYPES[type_id]
        else:
            out["rest"] = asdu[at:].hex()
            return out
        tsize = 7 if timed else 0
        objects = []
        if out["sq"]:
            address = int.from_bytes(asdu[at:at + self.ioa_size], "little")
            at += self.ioa_size
            end = len(asdu) - tsize
            stamp = decode_cp56(asdu[end:]) if timed and end >= at else None
            i = 0
            while at + size <= end:
                o = decode_object(type_id, address + i, asdu[at:at + size])
                if stamp:
                    o["time"] = stamp
                objects.append(o)
                at += size
                i += 1
            at += tsize
        else:
            while at + self.ioa_size + size + tsize <= len(asdu):
                address = int.from_bytes(asdu[at:at + self.ioa_size], "little")
                at += self.ioa_size
                o = decode_object(type_id, address, asdu[at:at + size])
                at += size
                if timed:
                    o["time"] = decode_cp56(asdu[at:at + 7])
                    at += 7
                objects.append(o)
        if at != len(asdu) or len(objects) != out["n"]:
            out["error"] = "size"
        out["objects"] = objects
        return out


def decode_object(type_id, address, e):
    if type_id in COMMAND_TYPES:
        return decode_command(type_id, address, e)
    o = {"ioa": address, "q": e[-1]}
    if type_id in (1, 30):
        o.update(value=e[0] & 1, q=e[0] & 0xF0)
    elif type_id in (3, 31):
        o.update(value=e[0] & 3, q=e[0] & 0xF0)
    elif type_id in (5, 32):
        o.update(value=e[0])
    elif type_id in (7, 33):
        o.update(value=struct.unpack("<I", e[:4])[0])
    elif type_id in (9, 11, 34, 35):
        o.update(value=struct.unpack("<h", e[:2])[0])
    elif type_id in (13, 36):
        o.update(value=struct.unpack("<f", e[:4])[0])
    elif type_id in (15, 37):
        o.update(value=struct.unpack("<i", e[:4])[0])
    return o


def decode_command(type_id, address, e):
    o = {"ioa": address}
    if type_id in (45, 46, 47):
        mask = 0x01 if type_id == 45 else 0x03
        o.update(state=e[0] & mask, qu=(e[0] >> 2) & 0x1F, se=e[0] >> 7)
    elif type_id in (48, 49):
        value, qos = struct.unpack("<hB", e)
        o.update(value=value, ql=qos & 0x7F, se=qos >> 7)
    elif type_id == 50:
        value, qos = struct.unpack("<fB", e)
        o.update(value=value, ql=qos & 0x7F, se=qos >> 7)
    elif type_id in (100, 101, 105):
        o.update(qualifier=e[0])
    elif type_id == 103:
        o.update(time=decode_cp56(e), hex=e.hex())
    return o


def parse_asdu_line(settings, line, cause):
    """A point-file line as ASDU bytes (the caller may override the cause)."""
    words = line.split()
    if not words:
        return None
    if words[0] == "raw":
        return bytes.fromhex("".join(words[1:]))
    options = {}
    plain = []
    for w in words:
        key, eq, val = w.partition("=")
        if eq and key in ("q", "t", "tiv", "cause"):
            options[key] = val
        else:
            plain.append(w)
    cause = int(options.get("cause", cause))
    default_q = int(options.get("q", "0"), 0)
    when = parse_time(options.get("t", "now"))
    stamp = cp56(when, options.get("tiv") == "1")
    if plain[0] == "sq":
        type_id = int(plain[1])
        first = int(plain[2])
        objects = [(first + i, v, default_q) for i, v in enumerate(plain[3:])]
        return settings.build(type_id, objects, cause, sq=True, stamp=stamp)
    type_id = int(plain[0])
    objects = []
    for item in plain[1:]:
        address, _, rest = item.partition("=")
        value, slash, quality = rest.partition("/")
        objects.append((int(address), value, int(quality, 0) if slash else default_q))
    return settings.build(type_id, objects, cause, stamp=stamp)


class Stream:
    def __init__(self, spec):
        fields = dict(item.split("=", 1) for item in spec.replace(",", " ").split())
        self.type_id = int(fields.get("type", "13"))
        self.ioa = int(fields.get("ioa", "1"))
        self.objects = int(fields.get("objects", "1"))
        self.sq = fields.get("sq", "0") == "1"
        self.rate = float(fields.get("rate", "100"))
        self.count = int(fields.get("count", "0"))
        self.sent = 0
        self.counter = 0
        self.started = None

    def due(self, now):
        if self.count and self.sent >= self.count:
            return False
        if self.started is None:
            self.started = now
        return self.sent < (now - self.started) * self.rate + 1

    def next_at(self):
        if self.started is None:
            return 0.0
        if self.count and self.sent >= self.count:
            return None
        return self.started + self.sent / self.rate

    def build(self, settings):
        objects = []
        for i in range(self.objects):
            objects.append((self.ioa + i, self.counter, 0))
            self.counter += 1
        self.sent += 1
        return settings.build(self.type_id, objects, 3, sq=self.sq, stamp=cp56())


class Station:
    def __init__(self, args):
        self.args = args
        self.settings = Settings(args)
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.points = []
        if args.points:
            with open(args.points) as f:
                for line in f:
                    line = line.split("#", 1)[0].strip()
                    if line:
                        self.points.append(line)
        self.stream_specs = list(args.stream or [])
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", args.port))
        self.listener.listen(4)
        self.sel.register(self.listener, selectors.EVENT_READ, "accept")
        try:
            self.sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
        except (ValueError, PermissionError, OSError):
            pass
        self.conn = None
        self.quit = False
        self.stdin_buf = b""
        self.withhold = args.no_ack
        self.port = self.listener.getsockname()[1]

    # --- logging

    def record(self, event, **fields):
        if not self.log:
            return
        fields["t"] = time.time()
        fields["event"] = event
        self.log.write(json.dumps(fields) + "\n")

    # --- connection state

    def reset_link(self, sock):
        self.conn = sock
        self.inbuf = b""
        self.vs = 0            # next N(S) to send
        self.vr = 0            # next N(S) expected
        self.acked_vr = 0      # last N(R) sent to the master
        self.peer_ack = 0      # oldest of our I frames the master has not acknowledged
        self.unacked_times = []  # send time of every I frame not yet acknowledged
        self.started = False
        self.received_unacked_since = None
        self.last_rx = time.monotonic()
        self.testfr_sent_at = None
        self.next_testfr = (time.monotonic() + self.args.testfr_every
                            if self.args.testfr_every else None)
        self.i_sent = 0
        self.pending = []      # ASDUs waiting for the k window
        self.streams = [Stream(s) for s in self.stream_specs]
        self.skip_ns = False
        self.withheld_nr = None

    def close(self, reason):
        if not self.conn:
            return
        self.record("closed", reason=reason)
        try:
            self.sel.unregister(self.conn)
        except (KeyError, ValueError):
            pass
        self.conn.close()
        self.conn = None
        if self.args.once:
            self.quit = True

    def send_raw(self, apdu, **info):
        self.record("tx", hex=apdu.hex(), **info)
        try:
            self.conn.sendall(apdu)
        except OSError as e:
            self.close("send failed: %s" % e)

    def send_u(self, function):
        self.send_raw(bytes([0x68, 4, function, 0, 0, 0]), frame="U",
                      u=U_NAMES.get(function, "0x%02X" % function))

    def nr_to_send(self):
        if self.withhold:
            if self.withheld_nr is None:
                self.withheld_nr = self.acked_vr
            return self.withheld_nr
        self.withheld_nr = None
        return self.vr

    def send_s(self):
        nr = self.nr_to_send()
        self.acked_vr = nr
        self.received_unacked_since = None
        self.send_raw(bytes([0x68, 4, 1, 0]) + struct.pack("<H", nr << 1),
                      frame="S", nr=nr)

    def send_i(self, asdu):
        if len(asdu) > 249:
            raise ValueError("ASDU longer than 249 bytes")
        if self.skip_ns:
            self.vs = (self.vs + 1) % MOD
            self.skip_ns = False
        nr = self.nr_to_send()
        apdu = (bytes([0x68, len(asdu) + 4]) + struct.pack("<HH", self.vs << 1, nr << 1)
                + asdu)
        ns = self.vs
        self.vs = (self.vs + 1) % MOD
        if not self.withhold:
            self.acked_vr = nr
            self.received_unacked_since = None
        self.unacked_times.append(time.monotonic())
        self.i_sent += 1
        self.send_raw(apdu, frame="I", ns=ns, nr=nr, asdu=self.settings.decode(asdu))
        if not self.conn:
            return
        a = self.args
        if a.wrong_ns_after and self.i_sent == a.wrong_ns_after:
            self.skip_ns = True
        if a.unknown_u_after and self.i_sent == a.unknown_u_after:
            self.send_u(a.unknown_u)
        if a.close_after and self.i_sent >= a.close_after:
            self.close("close-after")

    def window_open(self):
        return len(self.unacked_times) < self.args.k

    def queue(self, asdu):
        self.pending.append(asdu)
        self.drain()

    def drain(self):
        while self.conn and self.pending and self.window_open():
            self.send_i(self.pending.pop(0))

    # --- receiving

    def on_readable(self):
        try:
            data = self.conn.recv(65536)
        except OSError as e:
            self.close("recv failed: %s" % e)
            return
        if not data:
            self.close("peer closed")
            return
        self.inbuf += data
        self.last_rx = time.monotonic()
        while self.conn and len(self.inbuf) >= 2:
            if self.inbuf[0] != 0x68 or self.inbuf[1] < 4:
                self.record("error", reason="bad start or length", hex=self.inbuf[:8].hex())
                self.close("framing")
                return
            total = self.inbuf[1] + 2
            if len(self.inbuf) < total:
                return
            apdu, self.inbuf = self.inbuf[:total], self.inbuf[total:]
            self.on_apdu(apdu)

    def acknowledge(self, nr):
        outstanding = len(self.unacked_times)
        done = (nr - self.peer_ack) % MOD
        if done > outstanding:
            self.record("error", reason="N(R) %d acknowledges unsent frames" % nr)
            self.close("bad N(R)")
            return False
        del self.unacked_times[:done]
        self.peer_ack = nr
        return True

    def on_apdu(self, apdu):
        c = apdu[2:6]
        if c[0] & 0x01 == 0:
            ns = (c[0] | (c[1] << 8)) >> 1
            nr = (c[2] | (c[3] << 8)) >> 1
            asdu = apdu[6:]
            info = self.settings.decode(asdu) if asdu else {}
            self.record("rx", hex=apdu.hex(), frame="I", ns=ns, nr=nr, asdu=info)
            if ns != self.vr:
                self.record("error", reason="N(S) %d, expected %d" % (ns, self.vr))
                self.close("sequence")
                return
            self.vr = (self.vr + 1) % MOD
            if self.received_unacked_since is None:
                self.received_unacked_since = time.monotonic()
            if not self.acknowledge(nr):
                return
            self.on_asdu(asdu, info)
            if self.conn and not self.withhold and (self.vr - self.acked_vr) % MOD >= self.args.w:
                self.send_s()
            self.drain()
        elif c[0] & 0x03 == 0x01:
            nr = (c[2] | (c[3] << 8)) >> 1
            self.record("rx", hex=apdu.hex(), frame="S", nr=nr)
            if self.acknowledge(nr):
                self.drain()
        else:
            f = c[0]
            self.record("rx", hex=apdu.hex(), frame="U", u=U_NAMES.get(f, "0x%02X" % f))
            if f == 0x07:
                self.send_u(0x0B)
                self.started = True
            elif f == 0x13:
                self.started = False
                self.send_u(0x23)
            elif f == 0x43:
                self.send_u(0x83)
            elif f == 0x83:
                self.testfr_sent_at = None

    def on_asdu(self, asdu, info):
        type_id = asdu[0]
        cause = info.get("cause")
        if "error" in info:
            return
        s = self.settings

        def mirror(new_cause, negative=False):
            reply = bytearray(asdu)
            reply[2] = (new_cause & 0x3F) | (0x40 if negative else 0)
            return bytes(reply)

        if type_id not in COMMAND_TYPES:
            self.queue(mirror(44, True))  # unknown type identification
            return
        if cause not in (6, 8):
            self.queue(mirror(45, True))  # unknown cause of transmission
            return
        if type_id == 100:
            self.queue(mirror(7))
            for line in self.points:
                self.queue(parse_asdu_line(s, line, 20))
            self.queue(mirror(10))
        elif type_id == 103:
            self.queue(mirror(7))
        elif type_id in (45, 46, 47, 48, 49, 50):
            self.queue(mirror(7 if cause == 6 else 9))
            if cause == 6:
                self.queue(mirror(10))
        else:
            self.queue(mirror(7))

    # --- commands on standard input

    def on_stdin(self):
        # Unbuffered: a selector sees nothing of lines already in a file buffer.
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            self.sel.unregister(sys.stdin)
            return
        self.stdin_buf += data
        while b"\n" in self.stdin_buf:
            line, self.stdin_buf = self.stdin_buf.split(b"\n", 1)
            self.command(line.decode("utf-8", "replace"))

    def command(self, line):
        words = line.split()
        if not words:
            return
        cmd, rest = words[0], line.strip()[len(words[0]):].strip()
        self.record("command", line=line.strip())
        if cmd == "quit":
            self.quit = True
            return
        if cmd == "stream":
            self.stream_specs.append(rest)
            if self.conn:
                self.streams.append(Stream(rest))
            return
        if cmd == "withhold":
            self.withhold = rest == "on"
            return
        if not self.conn:
            self.record("error", reason="no connection for " + cmd)
            return
        if cmd == "send":
            self.queue(parse_asdu_line(self.settings, rest, 3))
        elif cmd == "apdu":
            # Bytes built by hand, sent as they are; an I frame's N(S) sets
            # where the station's own numbering goes on.
            apdu = bytes.fromhex(rest)
            if len(apdu) >= 6 and apdu[2] & 0x01 == 0:
                self.vs = (((apdu[2] | (apdu[3] << 8)) >> 1) + 1) % MOD
                self.unacked_times.append(time.monotonic())
            self.send_raw(apdu, frame="raw")
        elif cmd == "testfr":
            self.send_u(0x43)
            self.testfr_sent_at = time.monotonic()
        elif cmd == "unknown-u":
            self.send_u(int(rest or "0x03", 16))
        elif cmd == "wrong-ns":
            self.skip_ns = True
        elif cmd == "close":
            self.close("command")
        else:
            self.record("error", reason="unknown command " + cmd)

    # --- timers

    def timers(self):
        now = time.monotonic()
        a = self.args
        if self.unacked_times and now - self.unacked_times[0] > a.t1:
            self.record("error", reason="t1: I frame not acknowledged")
            self.close("t1")
            return
        if self.testfr_sent_at is not None and now - self.testfr_sent_at > a.t1:
            self.record("error", reason="t1: no TESTFR con")
            self.close("t1")
            return
        if (self.received_unacked_since is not None and not self.withhold
                and now - self.received_unacked_since >= a.t2):
            self.send_s()
        if a.t3 and self.testfr_sent_at is None and now - self.last_rx >= a.t3:
            self.send_u(0x43)
            self.testfr_sent_at = now
            self.last_rx = now
        if self.next_testfr is not None and now >= self.next_testfr:
            self.send_u(0x43)
            self.testfr_sent_at = now
            self.next_testfr = now + a.testfr_every
        if self.started:
            for stream in self.streams:
                while self.conn and self.window_open() and stream.due(time.monotonic()):
                    self.queue(stream.build(self.settings))

    def timeout(self):
        if not self.conn:
            return None
        wait = 0.05
        now = time.monotonic()
        if self.started and self.window_open():
            for stream in self.streams:
                at = stream.next_at()
                if at is not None:
                    wait = min(wait, max(0.0, at - now))
        return wait

    def run(self):
        self.record("listening", port=self.port)
        print("listening 127.0.0.1:%d" % self.port, flush=True)
        while not self.quit:
            for key, _ in self.sel.select(self.timeout()):
                if key.data == "accept":
                    sock, peer = self.listener.accept()
                    if self.conn:
                        sock.close()
                        self.record("error", reason="second connection refused")
                        continue
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    self.reset_link(sock)
                    self.sel.register(sock, selectors.EVENT_READ, "conn")
                    self.record("connected", peer="%s:%d" % peer)
                elif key.data == "conn" and self.conn:
                    self.on_readable()
                elif key.data == "stdin":
                    self.on_stdin()
            if self.conn:
                self.timers()
        self.close("quit")


def main():
    p = argparse.ArgumentParser(description="IEC 104 controlled station for tests")
    p.add_argument("--port", type=int, default=2404)
    p.add_argument("--log")
    p.add_argument("--originator", type=int, default=1)
    p.add_argument("--ca-size", type=int, default=2, choices=(1, 2))
    p.add_argument("--ioa-size", type=int, default=3, choices=(1, 2, 3))
    p.add_argument("--ca", type=int, default=1)
    p.add_argument("--k", type=int, default=12)
    p.add_argument("--w", type=int, default=8)
    p.add_argument("--t1", type=float, default=15)
    p.add_argument("--t2", type=float, default=10)
    p.add_argument("--t3", type=float, default=20)
    p.add_argument("--points")
    p.add_argument("--stream", action="append")
    p.add_argument("--no-ack", action="store_true")
    p.add_argument("--wrong-ns-after", type=int, default=0)
    p.add_argument("--unknown-u-after", type=int, default=0)
    p.add_argument("--unknown-u", type=lambda s: int(s, 16), default=0x03)
    p.add_argument("--close-after", type=int, default=0)
    p.add_argument("--testfr-every", type=float, default=0)
    p.add_argument("--once", action="store_true")
    args = p.parse_args()
    try:
        Station(args).run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
