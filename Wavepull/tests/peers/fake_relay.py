#!/usr/bin/python3
"""Stand-in for a protection relay on its file port, for the relay tests.

Written from the documented relay protocol only:
- file read: the text "FTC Open read /faultrec/pcconf/<name>" and one zero
  byte; the relay answers "OK", a zero byte, then the file, with no length
  field (the reader stops on a short segment or on silence);
- SPA-bus read: ">" slave "R" channel[/channel] type-letter number[/number]
  ":" checksum CR; the answer is LF "<" slave "D:" values joined by "/" ":"
  checksum CR LF, the checksum being the two hex digits of the XOR of every
  character from "<" up to the last ":".

How the file answer is sent (--mode):
  burst     header and file in one write
  split     the answer as segments of 1460, 1460 and 80 bytes, short pauses between
  chunk500  one segment of 500 bytes in all
  stall     1460 and 1460 bytes, then a pause longer than a reader's time-out, then 80
  endless   the header, then data without end, never pausing before 40 MiB
  nozero    500 bytes of text without any zero byte
  mute      no answer at all

File contents are pseudo-random bytes seeded by the file name, so two names
give two different files. With --files DIR the relay serves the files of DIR
instead (any --mode): the answer goes out as its first byte and then segments
of 1460 bytes, --gap apart, so the reader ends on the short last segment; a
name DIR does not hold is answered with an error text without a zero byte.
With --record every command received and every segment sent is appended as
one JSON line to a log file. Prints
"listening <host>:<port>" once it accepts connections.
"""

import argparse
import json
import os
import random
import socket
import sys
import threading
import time

PREFIX = b"FTC Open read /faultrec/pcconf/"
HEADER = b"OK\0"
SEGMENT = 1460
# More than any reader keeps of one answer (32 MiB).
FLOOD_BYTES = 40 * 1024 * 1024
SO_SNDBUFFORCE = getattr(socket, "SO_SNDBUFFORCE", 32)


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def __call__(self, **record):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
            out.flush()


def file_bytes(name, size):
    rng = random.Random(name)
    return bytes(rng.getrandbits(8) for _ in range(size))


def spa_checksum(text):
    value = 0
    for ch in text:
        value ^= ch
    return b"%02X" % value


def parse_spa_request(raw):
    """Slave, letter, channels, type, numbers of a read request; None when malformed."""
    body = raw[1:]
    if not body.endswith(b"\r"):
        return None
    body = body[:-1]
    parts = body.split(b":")
    if len(parts) != 2:
        return None
    head = parts[0].decode("latin-1")
    i = 0
    while i < len(head) and head[i].isdigit():
        i += 1
    if i == 0 or i >= len(head) or head[i] != "R":
        return None
    slave = int(head[:i])
    rest = head[i + 1:]
    j = 0
    while j < len(rest) and (rest[j].isdigit() or rest[j] == "/"):
        j += 1
    if j == 0 or j >= len(rest) or not rest[j].isalpha():
        return None
    channels = rest[:j]
    kind = rest[j]
    numbers = rest[j + 1:]
    try:
        first, _, last = numbers.partition("/")
        first = int(first)
        last = int(last) if last else first
    except ValueError:
        return None
    return slave, channels, kind, first, last


class Session:
    def __init__(self, conn, args, record):
        self.conn = conn
        self.args = args
        self.record = record
        self.late_done = False

    def send(self, data):
        # Recorded first, so the record is there once the client has the bytes.
        self.record(event="sent", hex=data.hex(), size=len(data))
        self.conn.sendall(data)

    def answer_from_folder(self, name):
        path = os.path.join(self.args.files, os.path.basename(name))
        if os.path.isfile(path):
            with open(path, "rb") as source:
                answer = HEADER + source.read()
        else:
            answer = b"ERROR: no such file " + name.encode("latin-1")
        pieces = [answer[:1]] + [answer[at:at + SEGMENT] for at in range(1, len(answer), SEGMENT)]
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(self.args.gap)
            self.send(piece)

    def answer_file(self, name):
        if self.args.files:
            self.answer_from_folder(name)
            return
        mode = self.args.mode
        if mode == "burst":
            self.send(HEADER + file_bytes(name, self.args.size))
        elif mode == "split":
            answer = HEADER + file_bytes(name, 2 * SEGMENT + 80 - len(HEADER))
            for start in (0, SEGMENT, 2 * SEGMENT):
                if start:
                    time.sleep(self.args.gap)
                self.send(answer[start:start + SEGMENT])
        elif mode == "chunk500":
            self.send(HEADER + file_bytes(name, 500 - len(HEADER)))
        elif mode == "stall":
            answer = HEADER + file_bytes(name, 2 * SEGMENT + 80 - len(HEADER))
            self.send(answer[:SEGMENT])
            time.sleep(self.args.gap)
            self.send(answer[SEGMENT:2 * SEGMENT])
            time.sleep(self.args.stall)
            self.send(answer[2 * SEGMENT:])
        elif mode == "endless":
            self.send_endless(name)
        elif mode == "nozero":
            text = b"ERROR: no such file " + name.encode("latin-1") + b" "
            self.send((text * (500 // len(text) + 1))[:500].replace(b"\0", b"."))

    def send_endless(self, name):
        # The reader ends an answer at the first pause of 10 ms, so the stream
        # must never pause before the reader's limit: the whole flood goes to
        # the kernel in one call, from a thread that other processes cannot
        # preempt when it may run real-time, into a send buffer that holds it.
        chunk = file_bytes(name, 65536)
        flood = HEADER + chunk * (FLOOD_BYTES // len(chunk) + 1)
        try:
            self.conn.setsockopt(socket.SOL_SOCKET, SO_SNDBUFFORCE, 2 * len(flood))
        except OSError:
            pass
        realtime = False
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
            realtime = True
        except (AttributeError, OSError):
            pass
        total = 0
        try:
            self.conn.sendall(flood)
            total = len(flood)
            while True:
                self.conn.sendall(chunk)
                total += len(chunk)
        finally:
            if realtime:
                os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
            self.record(event="endless", size=total, realtime=realtime)

    def answer_spa(self, raw):
        request = parse_spa_request(raw)
        if request is None or self.args.spa == "silent":
            return
        slave, _, _, first, last = request
        if self.args.spa == "late-once" and not self.late_done:
            # Past the client's read time-out; requests that come meanwhile wait behind it.
            self.late_done = True
            time.sleep(self.args.late)
        if self.args.spa == "broken":
            self.send(b"\n<%dD:1/0" % slave)
            return
        values = b"/".join(str(n * 11).encode() for n in range(first, last + 1))
        text = b"<%dD:%s:" % (slave, values)
        self.send(b"\n" + text + spa_checksum(text) + b"\r\n")

    def run(self):
        pending = b""
        while True:
            data = self.conn.recv(65536)
            if not data:
                return
            pending += data
            while pending:
                end = pending.find(b"\r" if pending[:1] == b">" else b"\0")
                if end < 0:
                    break
                message, pending = pending[:end + 1], pending[end + 1:]
                if message[:1] == b">":
                    self.record(event="spa", hex=message.hex())
                    self.answer_spa(message)
                elif message.startswith(PREFIX):
                    name = message[len(PREFIX):-1].decode("latin-1")
                    self.record(event="command", hex=message.hex(), name=name)
                    self.answer_file(name)
                else:
                    self.record(event="unknown", hex=message.hex())


def serve(conn, args, record):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    record(event="connected")
    try:
        Session(conn, args, record).run()
    except OSError:
        pass
    finally:
        record(event="closed")
        conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7001)
    parser.add_argument("--mode", default="burst",
                        choices=["burst", "split", "chunk500", "stall", "endless", "nozero", "mute"])
    parser.add_argument("--size", type=int, default=10, help="file bytes in burst mode")
    parser.add_argument("--gap", type=float, default=0.15, help="pause between segments, s")
    parser.add_argument("--stall", type=float, default=6.0, help="pause before the last segment in stall mode, s")
    parser.add_argument("--spa", default="data", choices=["data", "broken", "silent", "late-once"])
    parser.add_argument("--late", type=float, default=3.5, help="delay of the late-once SPA answer, s")
    parser.add_argument("--record", default="")
    parser.add_argument("--files", default="", help="serve the files of this folder")
    args = parser.parse_args()
    if args.host != "127.0.0.1":
        parser.error("the fake relay listens on 127.0.0.1 only")

    record = Recorder(args.record)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(4)
    print("listening %s:%d" % server.getsockname(), flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, args, record), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
