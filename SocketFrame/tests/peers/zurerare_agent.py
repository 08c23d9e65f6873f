#!/usr/bin/python3
"""Stand-in for the controller agent, for tests and the bench.

Written from the documented wire layouts only:
- channel messages: one kind byte (0 plain, 1 ack, 2 linetest, 3 multipart,
  4 bufferSize hello), integers big-endian;
- multipart body: u32 index, u32 count, u64 message id, u32 length, data;
- agent frame: u32 size, u8 command, u8 success, u8 isReply, text message,
  file section (SendFiles requests, GetFiles requests and replies), shell
  section (SystemCommandOutput); texts are u32 (length + 1), bytes, 0.

It listens on 127.0.0.1 (port 7765 unless told otherwise), prints
"listening <host>:<port>" once the socket accepts, and keeps every file it
receives or sends under a sandbox folder. Shell requests run a small built-in
command set (never a real shell). With --record every hello and request is
appended as one JSON line to a log file.
"""

import argparse
import ipaddress
import json
import os
import socket
import struct
import sys
import threading
import time

EPOCH_1601_TO_1970_US = 11644473600 * 1000000
PROTOCOL_VERSION = 1
HELLO_BUFFER = 8192
PART_SIZE = 3000
LARGE_DATA = 500

CMD_NAMES = {0: "NO", 1: "SystemCommandOutput", 2: "SendFiles", 3: "GetFiles"}

# The byte-for-byte form of a request to run "ls" in an empty working folder.
LS_REQUEST = bytes.fromhex(
    "0000001B" "010100" "0000000100" "0000" "0000000100" "000000036C7300" "0000000100")


def now_1601_us():
    return time.time_ns() // 1000 + EPOCH_1601_TO_1970_US


class Truncated(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0, end=None):
        self.data = data
        self.pos = pos
        self.end = len(data) if end is None else end

    def take(self, n):
        if n < 0 or self.pos + n > self.end:
            raise Truncated()
        chunk = bytes(self.data[self.pos:self.pos + n])
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def text(self):
        length = self.u32()
        if length == 0:
            return b""
        raw = self.take(length)
        if raw[-1] != 0:
            raise ValueError("text without its closing zero byte")
        return raw[:-1]


def put_text(out, value):
    out += struct.pack(">I", len(value) + 1)
    out += value
    out += b"\0"


class Frame:
    def __init__(self):
        self.command = 0
        self.success = 1
        self.is_reply = 0
        self.message = b""
        self.files = []  # (name, time, content)
        self.remote_dir = b""
        self.local_dir = b""
        self.files_flag = 0
        self.spare1 = 0
        self.spare2 = 0
        self.spare_text = b""
        self.command_line = b""
        self.work_dir = b""
        self.command_output = b""
        self.command_error = b""

    def has_file_section(self):
        # GetFiles requests carry the section too: it names the files wanted.
        return (self.command == 2 and not self.is_reply) or self.command == 3

    def data_size(self):
        return len(self.command_output) + len(self.command_error) + sum(len(f[2]) for f in self.files)

    def encode(self):
        body = bytearray()
        body += bytes((self.command, self.success, self.is_reply))
        put_text(body, self.message)
        if self.has_file_section():
            body += struct.pack(">I", len(self.files))
            for name, stamp, content in self.files:
                put_text(body, name)
                body += struct.pack(">QI", stamp, len(content))
                body += content
            put_text(body, self.remote_dir)
            put_text(body, self.local_dir)
            body.append(self.files_flag)
        if self.command == 1:
            if self.is_reply:
                put_text(body, self.command_output)
                put_text(body, self.command_error)
            else:
                body += bytes((self.spare1, self.spare2))
                put_text(body, self.spare_text)
                put_text(body, self.command_line)
                put_text(body, self.work_dir)
        return struct.pack(">I", len(body)) + bytes(body)


def decode_frame(data):
    """Decodes one whole agent frame; raises on anything malformed."""
    r = Reader(data)
    size = r.u32()
    if size != len(data) - 4:
        raise ValueError("size field %d, frame holds %d bytes" % (size, len(data) - 4))
    f = Frame()
    f.command, f.success, f.is_reply = r.u8(), r.u8(), r.u8()
    f.message = r.text()
    if f.has_file_section():
        count = r.u32()
        # Each entry needs at least 16 bytes: refuse counts the data cannot hold.
        if count * 16 > r.end - r.pos:
            raise ValueError("file count %d beyond the frame" % count)
        for _ in range(count):
            name = r.text()
            stamp = r.u64()
            n = r.u32()
            f.files.append((name, stamp, r.take(n)))
        f.remote_dir = r.text()
        f.local_dir = r.text()
        f.files_flag = r.u8()
    if f.command == 1:
        if f.is_reply:
            f.command_output = r.text()
            f.command_error = r.text()
        else:
            f.spare1, f.spare2 = r.u8(), r.u8()
            f.spare_text = r.text()
            f.command_line = r.text()
            f.work_dir = r.text()
    if r.pos != r.end:
        raise ValueError("%d bytes left after the frame" % (r.end - r.pos))
    return f


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        if not self.path:
            return
        line = json.dumps(record, sort_keys=True)
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as log:
                log.write(line + "\n")
                log.flush()


def bad_name(name):
    return (not name or name in (b".", b"..") or name.startswith(b"/")
            or b"\\" in name or b"\0" in name or b".." in name.split(b"/"))


class Agent:
    def __init__(self, options):
        self.options = options
        self.sandbox = os.path.realpath(options.sandbox)
        self.recorder = Recorder(options.record)
        self.lock = threading.Lock()
        self.requests = 0
        self.connections = 0
        self.closed_mid = False

    def next_request(self):
        with self.lock:
            self.requests += 1
            return self.requests

    def sandbox_path(self, folder, name=b""):
        """Sandbox path of a controller folder (and name); None when it escapes."""
        rel = (folder + name).decode("utf-8", "surrogateescape").lstrip("/")
        path = os.path.realpath(os.path.join(self.sandbox, rel))
        if path != self.sandbox and not path.startswith(self.sandbox + os.sep):
            return None
        return path

    # ---- commands -------------------------------------------------------

    def run_shell(self, request, reply):
        line = request.command_line.decode("utf-8", "replace")
        folder = self.sandbox_path(request.work_dir) if request.work_dir else self.sandbox
        if folder is None:
            return self.fail(reply, "working folder outside the sandbox")
        word, _, rest = line.partition(" ")
        if word == "echo":
            reply.command_output = rest.encode()
        elif word == "ls":
            if not os.path.isdir(folder):
                return self.fail(reply, "no such folder")
            reply.command_output = "\n".join(sorted(os.listdir(folder))).encode()
        elif word == "cat":
            path = self.sandbox_path(request.work_dir, rest.encode())
            if path is None or not os.path.isfile(path):
                return self.fail(reply, "cat: no such file: " + rest)
            with open(path, "rb") as src:
                reply.command_output = src.read()
        elif word == "stderr":
            reply.command_error = rest.encode()
        elif word == "big":
            reply.command_output = b"x" * int(rest or "1000")
        elif word == "fail":
            return self.fail(reply, rest or "command failed")
        else:
            return self.fail(reply, "unknown command: " + line)
        return reply

    def store_files(self, request, reply):
        for name, _, content in request.files:
            if bad_name(name):
                return self.fail(reply, "refused file name: %r" % name.decode("utf-8", "replace"))
            path = self.sandbox_path(request.remote_dir, name)
            if path is None:
                return self.fail(reply, "folder outside the sandbox")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
        return reply

    def read_files(self, request, reply):
        reply.remote_dir = request.remote_dir
        reply.local_dir = request.local_dir
        if self.options.reply_local_dir is not None:
            reply.local_dir = self.options.reply_local_dir.encode()
        reply.files_flag = request.files_flag
        names = self.options.reply_names
        if names is not None:
            reply.files = [(n.encode(), 0, b"hostile") for n in names]
            return reply
        for name, _, _ in request.files:
            path = None if bad_name(name) else self.sandbox_path(request.remote_dir, name)
            if path is None or not os.path.isfile(path):
                return self.fail(reply, "No such file: " + name.decode("utf-8", "replace"))
            with open(path, "rb") as src:
                reply.files.append((name, 0, src.read()))
        return reply

    def fail(self, reply, text):
        reply.success = 0
        reply.message = text.encode()
        reply.files = []
        reply.command_output = b""
        reply.command_error = b""
        return reply

    def answer(self, request, raw):
        reply = Frame()
        reply.command = request.command
        reply.is_reply = 1
        if self.options.fail_message is not None:
            return self.fail(reply, self.options.fail_message)
        if request.command == 1:
            if request.command_line == b"ls" and not request.work_dir and raw != LS_REQUEST:
                return self.fail(reply, "ls request differs: " + raw.hex())
            reply = self.run_shell(request, reply)
        elif request.command == 2:
            reply = self.store_files(request, reply)
        elif request.command == 3:
            reply = self.read_files(request, reply)
        else:
            return self.fail(reply, "unknown command %d" % request.command)
        if reply.success and self.options.message:
            reply.message = self.options.message.encode()
        return reply


class Connection:
    def __init__(self, agent, sock, number):
        self.agent = agent
        self.sock = sock
        self.number = number
        self.send_lock = threading.Lock()
        self.hello_seen = False
        self.parts = {}  # message id -> {index: data}, count
        self.open = True
        self.held = []  # late replies not sent yet

    def record(self, **fields):
        fields["conn"] = self.number
        self.agent.recorder.write(fields)

    def send(self, data):
        with self.send_lock:
            if not self.open:
                return False
            try:
                self.sock.sendall(data)
                return True
            except OSError:
                self.open = False
                return False

    def close(self):
        with self.send_lock:
            self.open = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send_frame(self, frame):
        encoded = frame.encode()
        if frame.data_size() <= LARGE_DATA:
            return self.send(b"\0" + encoded)
        message_id = now_1601_us()
        count = (len(encoded) + PART_SIZE - 1) // PART_SIZE
        out = bytearray()
        for index in range(count):
            data = encoded[index * PART_SIZE:(index + 1) * PART_SIZE]
            out += b"\3" + struct.pack(">IIQI", index, count, message_id, len(data)) + data
        return self.send(bytes(out))

    def run(self):
        options = self.agent.options
        self.send(b"\4" + struct.pack(">IIQ", HELLO_BUFFER, PROTOCOL_VERSION, now_1601_us()))
        buffer = bytearray()
        try:
            while self.open:
                chunk = self.sock.recv(1 << 16)
                if not chunk:
                    break
                buffer += chunk
                used = self.parse(buffer)
                if used < 0:
                    break
                del buffer[:used]
        except OSError:
            pass
        finally:
            self.close()
            self.sock.close()
            self.record(event="closed")

    def parse(self, buffer):
        """Handles every whole message in the buffer; bytes used, or -1 to drop the connection."""
        pos = 0
        acks = bytearray()
        end = len(buffer)
        while pos < end:
            kind = buffer[pos]
            if kind == 1:
                if end - pos < 5:
                    break
                pos += 5
            elif kind == 2:
                pos += 1
            elif kind == 4:
                if end - pos < 17:
                    break
                size, version, sender = struct.unpack_from(">IIQ", buffer, pos + 1)
                pos += 17
                if not self.check_hello(size, version, sender):
                    return -1
            elif kind == 0:
                if end - pos < 5:
                    break
                size = struct.unpack_from(">I", buffer, pos + 1)[0]
                if end - pos < 5 + size:
                    break
                raw = bytes(buffer[pos + 1:pos + 5 + size])
                pos += 5 + size
                acks += b"\1" + struct.pack(">I", len(raw) + 1)
                if not self.hello_seen:
                    self.record(event="error", text="frame before hello")
                    return -1
                self.send(bytes(acks))
                acks = bytearray()
                if not self.handle_frame(raw, 1):
                    return -1
            elif kind == 3:
                if end - pos < 21:
                    break
                index, count, message_id, length = struct.unpack_from(">IIQI", buffer, pos + 1)
                if end - pos < 21 + length:
                    break
                data = bytes(buffer[pos + 21:pos + 21 + length])
                pos += 21 + length
                acks += b"\1" + struct.pack(">I", length + 21)
                if not self.hello_seen:
                    self.record(event="error", text="part before hello")
                    return -1
                entry = self.parts.get(message_id)
                if acks and (entry is None or len(entry[1]) + 1 >= count):
                    # The set may complete now: acknowledge before any reply.
                    self.send(bytes(acks))
                    acks = bytearray()
                if not self.handle_part(index, count, message_id, data):
                    return -1
            else:
                self.record(event="error", text="invalid message kind %d" % kind)
                return -1
        if acks:
            self.send(bytes(acks))
        return pos

    def check_hello(self, size, version, sender):
        skew = (sender - now_1601_us()) / 1e6
        ok = version == PROTOCOL_VERSION and abs(skew) <= self.agent.options.hello_tolerance
        self.record(event="hello", ok=ok, buffer=size, version=version, skew=skew)
        if not ok:
            sys.stderr.write("hello refused: version %d, clock skew %.3f s\n" % (version, skew))
            return False
        self.hello_seen = True
        return True

    def handle_part(self, index, count, message_id, data):
        if count == 0 or index >= count:
            self.record(event="error", text="part %d of %d" % (index, count))
            return False
        entry = self.parts.setdefault(message_id, [count, {}])
        if entry[0] != count or index in entry[1]:
            self.record(event="error", text="part %d of %d repeated or miscounted" % (index, count))
            return False
        entry[1][index] = data
        received = len(entry[1])
        options = self.agent.options
        if options.close_mid_transfer and received == 1 and count > 1 and not self.agent.closed_mid:
            self.agent.closed_mid = True
            self.record(event="closed-mid-transfer", parts=count)
            return False
        if received < count:
            return True
        del self.parts[message_id]
        raw = b"".join(entry[1][i] for i in range(count))
        return self.handle_frame(raw, count)

    def handle_frame(self, raw, parts):
        agent = self.agent
        options = agent.options
        try:
            request = decode_frame(raw)
        except (Truncated, ValueError) as error:
            self.record(event="error", text="broken frame: %s" % error)
            return False
        number = agent.next_request()
        self.record(event="request", number=number, parts=parts,
                    command=request.command, success=request.success, isReply=request.is_reply,
                    message=request.message.decode("utf-8", "replace"),
                    files=[{"name": n.decode("utf-8", "replace"), "size": len(c), "time": t}
                           for n, t, c in request.files],
                    remoteDir=request.remote_dir.decode("utf-8", "replace"),
                    localDir=request.local_dir.decode("utf-8", "replace"),
                    filesFlag=request.files_flag,
                    commandLine=request.command_line.decode("utf-8", "replace"),
                    workDir=request.work_dir.decode("utf-8", "replace"),
                    hex=raw.hex() if len(raw) <= 256 else "")
        if request.is_reply:
            self.record(event="error", text="a reply sent to the agent")
            return True
        if options.close_mid_transfer and parts == 1 and not agent.closed_mid:
            agent.closed_mid = True
            self.record(event="closed-mid-transfer", parts=1)
            return False
        reply = agent.answer(request, raw)
        # A held reply goes out before the next request's own: a client that
        # kept the connection would take it for that request's answer.
        self.flush_held()
        if number <= options.silent:
            self.record(event="no-reply", number=number)
            return True
        if number <= options.late:
            with self.send_lock:
                self.held.append((number, reply))
            timer = threading.Timer(options.late_ms / 1000.0, self.flush_held)
            timer.daemon = True
            timer.start()
            return True
        self.send_frame(reply)
        self.record(event="reply", number=number, success=reply.success)
        return True

    def flush_held(self):
        with self.send_lock:
            held, self.held = self.held, []
        for number, reply in held:
            sent = self.send_frame(reply)
            self.record(event="late-reply", number=number, sent=sent)


def is_loopback(host):
    """Any address of the loopback net (127.0.0.0/8 or ::1), so that a test can
    run a second controller on 127.0.0.2."""
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7765)
    parser.add_argument("--sandbox", required=True, help="folder that stands for the controller's root")
    parser.add_argument("--record", help="append every hello and request as a JSON line to this file")
    parser.add_argument("--message", help="message text of successful replies")
    parser.add_argument("--fail-message", help="answer every request with success 0 and this message")
    parser.add_argument("--silent", type=int, default=0, help="the first N requests get no reply")
    parser.add_argument("--late", type=int, default=0, help="the first N requests get their reply late")
    parser.add_argument("--late-ms", type=int, default=2000)
    parser.add_argument("--close-mid-transfer", action="store_true",
                        help="drop the first connection that sends a request, after its first part")
    parser.add_argument("--reply-names", type=json.loads,
                        help="JSON list: the names GetFiles replies carry instead of the requested ones")
    parser.add_argument("--reply-local-dir",
                        help="workstation folder GetFiles replies name instead of the request's")
    parser.add_argument("--hello-tolerance", type=float, default=10.0, help="allowed clock skew of a hello, s")
    options = parser.parse_args()
    if options.host != "localhost" and not is_loopback(options.host):
        parser.error("the stand-in listens on the loopback address only")
    os.makedirs(options.sandbox, exist_ok=True)

    agent = Agent(options)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((options.host, options.port))
    server.listen(16)
    print("listening %s:%d" % (options.host, server.getsockname()[1]), flush=True)
    while True:
        sock, _ = server.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        agent.connections += 1
        connection = Connection(agent, sock, agent.connections)
        connection.record(event="connected")
        threading.Thread(target=connection.run, daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
