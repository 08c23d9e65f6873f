#!/usr/bin/python3
"""Stand-in for a controller's debug-log port.

  log_line_server.py RECORD_FILE

Listens on 127.0.0.1 on a free port and prints "port N". Every byte any client
sends is appended to RECORD_FILE at once. Each accepted client is announced on
stdout as "connected K" (K counts from 1). Commands on stdin, one per line:
  send HEX     send the bytes to the newest client; answers "sent N"
  lines N      send N lines "line 1\\n" .. "line N\\n" in one write; answers "sent N"
  close        close the newest client; answers "closed"
End of stdin ends the server.
"""

import socket
import sys
import threading

lock = threading.Lock()
clients = []


def say(text):
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def record(conn, path):
    with open(path, "ab", buffering=0) as out:
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            out.write(data)


def serve(server, path):
    count = 0
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        count += 1
        with lock:
            clients.append(conn)
        threading.Thread(target=record, args=(conn, path), daemon=True).start()
        say("connected %d" % count)


def main():
    path = sys.argv[1]
    open(path, "wb").close()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    threading.Thread(target=serve, args=(server, path), daemon=True).start()
    say("port %d" % server.getsockname()[1])
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with lock:
            conn = clients[-1] if clients else None
        if words[0] == "send" and conn:
            data = bytes.fromhex("".join(words[1:]))
            conn.sendall(data)
            say("sent %d" % len(data))
        elif words[0] == "lines" and conn:
            n = int(words[1])
            data = "".join("line %d\n" % i for i in range(1, n + 1)).encode()
            conn.sendall(data)
            say("sent %d" % len(data))
        elif words[0] == "close" and conn:
            conn.close()
            say("closed")
    server.close()


if __name__ == "__main__":
    main()
