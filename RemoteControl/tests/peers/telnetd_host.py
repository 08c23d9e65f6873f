#!/usr/bin/python3
"""Runs telnetd the way inetd does: one telnetd per accepted connection on
127.0.0.1:23, the socket as its standard input and output, with
login_shim.py in place of /bin/login. Prints "listening <host>:<port>"."""

import argparse
import socket
import subprocess
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=23)
    p.add_argument("--telnetd", default="/usr/sbin/telnetd")
    p.add_argument("--shim", required=True)
    p.add_argument("--account", required=True, help="file: user line, password line")
    p.add_argument("--home", required=True)
    args = p.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(5)
    print("listening 127.0.0.1:%d" % server.getsockname()[1], flush=True)
    login = "%s %s %s %s" % (sys.executable, args.shim, args.account, args.home)
    children = []
    try:
        while True:
            conn, _ = server.accept()
            children.append(subprocess.Popen([args.telnetd, "-h", "-E", login], stdin=conn.fileno(),
                                             stdout=conn.fileno(), stderr=subprocess.DEVNULL, close_fds=True))
            conn.close()
    finally:
        for child in children:
            child.kill()


if __name__ == "__main__":
    sys.exit(main())
