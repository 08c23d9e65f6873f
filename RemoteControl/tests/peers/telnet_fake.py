#!/usr/bin/python3
"""A scripted Telnet server that checks every write of the client.

Each connection runs: four negotiation chunks, each answered by exactly one
client write (the 27-byte option offer, the five sub-negotiations, WONT ECHO,
DO ECHO); then "login: " answered by the user name and CR NUL, "Password: "
answered by the password and CR NUL; then a shell with the prompt "fake# ".
Shell commands must end with a lone CR; a lone 03 byte is an interrupt.

With --early-login the login prompt comes with the first option offer.

Commands: "echo <text>" prints the text, "hang" prints nothing and sends no
prompt, "quit" closes the connection, anything else prints "ran <command>".

Every client write is recorded as one JSON line in --record:
{"event": "write", "stage": ..., "hex": ..., "ok": bool, "why": ...}.
The line "listening <host>:<port>" on stdout tells that the port is open.
"""

import argparse
import json
import socket
import sys
import threading

IAC, SB, SE = 0xFF, 0xFA, 0xF0
STEP0 = bytes.fromhex("fffd03" "fffb18" "fffb1f" "fffb20" "fffb21" "fffb22" "fffb27" "fffd05" "fffb23")
PROMPT = b"fake# "


def sub(option, payload):
    return bytes([IAC, SB, option]) + payload + bytes([IAC, SE])


def step1(display):
    return (sub(0x1F, b"\x00\x7a\x00\x14")
            + sub(0x20, b"\x00" + b"38400,38400")
            + sub(0x23, b"\x00" + display)
            + sub(0x27, b"\x00\x00" + b"DISPLAY" + b"\x01" + display)
            + sub(0x18, b"\x00" + b"xterm"))


class Session:
    def __init__(self, conn, args, lock):
        self.conn = conn
        self.args = args
        self.lock = lock
        self.pending = b""

    def record(self, **fields):
        with self.lock, open(self.args.record, "a") as out:
            out.write(json.dumps(fields) + "\n")

    def read_write(self, expected_len=None, until=None, timeout=10.0):
        """One client write: exactly expected_len bytes, or up to the end marker."""
        self.conn.settimeout(timeout)
        data = self.pending
        self.pending = b""
        while True:
            if expected_len is not None and len(data) >= expected_len:
                break
            if until is not None and until(data):
                break
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
        return data

    def expect(self, stage, expected, data):
        ok = data == expected
        why = "" if ok else "expected %s" % expected.hex()
        self.record(event="write", stage=stage, hex=data.hex(), ok=ok, why=why)
        return ok

    def run(self):
        display = (socket.gethostname() + ":0").encode()
        a = self.args
        if a.early_login:
            return self.early_login()
        offers = [bytes([IAC, 0xFD, 0x18]), bytes([IAC, 0xFD, 0x1F]), bytes([IAC, 0xFB, 0x01]), bytes([IAC, 0xFB, 0x03])]
        steps = [STEP0, step1(display), bytes([IAC, 0xFC, 0x01]), bytes([IAC, 0xFD, 0x01])]
        for i, (offer, want) in enumerate(zip(offers, steps)):
            self.conn.sendall(offer)
            if not self.expect("step%d" % i, want, self.read_write(expected_len=len(want))):
                return
        self.conn.sendall(b"\r\nfake controller\r\nlogin: ")
        user = self.read_write(until=lambda d: d.endswith(b"\r\x00"))
        self.expect("user", a.user.encode() + b"\r\x00", user)
        self.conn.sendall(b"Password: ")
        password = self.read_write(until=lambda d: d.endswith(b"\r\x00"))
        good = password == a.password.encode() + b"\r\x00"
        # never record the password itself
        self.record(event="write", stage="password", hex="", ok=password.endswith(b"\r\x00"),
                    why="" if good else "wrong password")
        if a.echo_password:
            self.conn.sendall(password[:-2] + b"\r\n")
        if not good:
            self.conn.sendall(b"\r\nLogin incorrect\r\nlogin: ")
            self.read_write(until=lambda d: False, timeout=a.linger)
            return
        self.conn.sendall(b"Last login: today\r\n" + PROMPT)
        self.shell()

    def early_login(self):
        # The login prompt comes with the first option offer; the client's
        # writes may then share a segment, so only their order is checked.
        a = self.args
        self.conn.sendall(bytes([IAC, 0xFD, 0x18]) + b"login: ")
        user = self.read_write(until=lambda d: d.endswith(b"\r\x00"))
        self.expect("early-user", STEP0 + a.user.encode() + b"\r\x00", user)
        self.conn.sendall(b"Password: ")
        password = self.read_write(until=lambda d: d.endswith(b"\r\x00"))
        ok = password.endswith(a.password.encode() + b"\r\x00")
        self.record(event="write", stage="early-password", hex="", ok=ok, why="" if ok else "wrong password")
        if ok:
            self.conn.sendall(PROMPT)
            self.shell()

    def shell(self):
        while True:
            data = self.read_write(until=lambda d: d.endswith(b"\r") or d == b"\x03", timeout=self.args.linger)
            if not data:
                return
            if b"\x03" in data:
                self.expect("interrupt", b"\x03", data)
                self.conn.sendall(b"^C\r\n" + PROMPT)
                continue
            ok = data.endswith(b"\r") and data.count(b"\r") == 1 and b"\n" not in data and b"\x00" not in data
            self.record(event="write", stage="command", hex=data.hex(), ok=ok,
                        why="" if ok else "a command ends with one CR")
            command = data[:-1].decode("utf-8", "replace")
            echo = data[:-1] + b"\r\n"
            if command == "hang":
                self.conn.sendall(echo)
                continue
            if command == "quit":
                self.conn.sendall(echo)
                return
            if command.startswith("echo "):
                out = command[5:]
            else:
                out = "ran " + command
            # echo, output and prompt in separate writes, as a slow device
            # would; the output cut after its first byte (inside a letter
            # for Cyrillic text)
            self.conn.sendall(echo)
            encoded = out.encode("utf-8") + b"\r\n"
            self.conn.sendall(encoded[:1])
            self.conn.sendall(encoded[1:])
            self.conn.sendall(PROMPT)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=23)
    p.add_argument("--record", required=True)
    p.add_argument("--user", default="root")
    p.add_argument("--password", default="secret")
    p.add_argument("--echo-password", action="store_true")
    p.add_argument("--early-login", action="store_true", help="ask for the login with the first option offer")
    p.add_argument("--linger", type=float, default=30.0, help="seconds to wait for a client write in the shell")
    args = p.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(5)
    print("listening 127.0.0.1:%d" % server.getsockname()[1], flush=True)
    lock = threading.Lock()

    def serve(conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session = Session(conn, args, lock)
        session.record(event="connected")
        try:
            session.run()
        except OSError as e:
            session.record(event="error", why=str(e))
        finally:
            session.record(event="closed")
            conn.close()

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
