#!/usr/bin/python3
"""UDP peer of the endpoint tests.

Binds to --bind HOST:PORT (port 0: any free one), optionally joins a
multicast group (--join GROUP --iface ADDRESS), prints "listening HOST:PORT"
and then records every datagram it receives as one JSON line in --record:
{"event": "datagram", "size", "host", "port", "ttl", "data" (hex)}; the time
to live comes from IP_RECVTTL.

A datagram beginning with b"CMD " carries a JSON command instead:
{"sends": [{"from": "main" | ADDRESS, "to": HOST, "port": N, "sizes": [...],
            "iface": ADDRESS (optional, outgoing multicast interface),
            "broadcast": bool (optional)}]}
Each send goes out in order, from the peer's own socket ("main") or from a
fresh socket bound to (ADDRESS, any port); datagram i of a send holds
b"<i>:" padded with b"x" to its size. Then {"event": "sent", "count": N} is
recorded.
"""

import argparse
import json
import signal
import socket
import struct
import sys

IP_RECVTTL = 12
IP_TTL = 2


def payload(index, size):
    head = b"%d:" % index
    return (head + b"x" * size)[:size] if size >= len(head) else b"x" * size


def run_command(main, command, record):
    count = 0
    for send in command.get("sends", []):
        if send.get("from", "main") == "main":
            sock, own = main, False
        else:
            sock, own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM), True
            sock.bind((send["from"], 0))
        if send.get("iface"):
            sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(send["iface"]))
        if send.get("broadcast"):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        for index, size in enumerate(send["sizes"]):
            sock.sendto(payload(index, size), (send["to"], int(send["port"])))
            count += 1
        if own:
            sock.close()
    record({"event": "sent", "count": count})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--join")
    parser.add_argument("--iface", default="127.0.0.1")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    host, port = args.bind.rsplit(":", 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, int(port)))
    if args.join:
        membership = socket.inet_aton(args.join) + socket.inet_aton(args.iface)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    sock.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)

    out = open(args.record, "a", encoding="utf-8")

    def record(obj):
        out.write(json.dumps(obj) + "\n")
        out.flush()

    bound = sock.getsockname()
    print("listening %s:%d" % (bound[0], bound[1]), flush=True)
    while True:
        data, ancillary, _flags, source = sock.recvmsg(70000, socket.CMSG_SPACE(4))
        if data.startswith(b"CMD "):
            run_command(sock, json.loads(data[4:].decode("utf-8")), record)
            continue
        ttl = -1
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_TTL and len(value) >= 4:
                ttl = struct.unpack("i", value[:4])[0]
        record({"event": "datagram", "size": len(data), "host": source[0], "port": source[1],
                "ttl": ttl, "data": data[:64].hex()})


if __name__ == "__main__":
    main()
