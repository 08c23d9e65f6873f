#!/usr/bin/python3
"""FTP server for the transfer tests, built on pyftpdlib.

One named account with full rights on --root. --fault makes it misbehave:
  refuse-stor, refuse-dele, refuse-mkd   answer that command with 550
  delay-greeting                         send the 220 greeting after --delay seconds
  no-greeting                            accept connections and never greet
  close-mid-transfer                     on RETR/STOR send 150, part of the data, then drop
                                         the data and control connections
  size-lies                              answer SIZE with 10 whatever the file's size
  endless-list-line                      answer LIST with one 16 MiB line without a line end
--throttle limits the data rate (KiB/s). Prints "listening <host>:<port>" once ready.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_handler(args):
    class Handler(FTPHandler):
        def handle(self):
            if args.fault == "no-greeting":
                return
            if args.fault == "delay-greeting":
                self.ioloop.call_later(args.delay, self._greet_late)
                return
            FTPHandler.handle(self)

        def _greet_late(self):
            if self.connected:
                FTPHandler.handle(self)

        def _refused(self, verb):
            self.respond("550 %s refused by this server." % verb)

        def ftp_STOR(self, file, mode="w"):
            if args.fault == "refuse-stor":
                return self._refused("STOR")
            if args.fault == "close-mid-transfer":
                return self._drop_mid_transfer(None)
            return FTPHandler.ftp_STOR(self, file, mode)

        def ftp_RETR(self, file):
            if args.fault == "close-mid-transfer":
                with open(file, "rb") as f:
                    part = f.read(max(1, min(4096, self._size_of(file) // 2)))
                return self._drop_mid_transfer(part)
            return FTPHandler.ftp_RETR(self, file)

        def ftp_SIZE(self, path):
            if args.fault == "size-lies":
                return self.respond("213 10")
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_LIST(self, path):
            if args.fault == "endless-list-line":
                self.respond("150 File status okay. About to open data connection.")
                dtp = self.data_channel
                if dtp is not None:
                    dtp.socket.setblocking(True)
                    chunk = b"-rw-r--r-- 1 u g 5 Jan 01 00:00 " + b"x" * 65536
                    try:
                        for _ in range(256):
                            dtp.socket.sendall(chunk)
                    except OSError:
                        pass
                    dtp.close()
                return self.respond("226 Transfer complete.")
            return FTPHandler.ftp_LIST(self, path)

        def ftp_DELE(self, path):
            if args.fault == "refuse-dele":
                return self._refused("DELE")
            return FTPHandler.ftp_DELE(self, path)

        def ftp_MKD(self, path):
            if args.fault == "refuse-mkd":
                return self._refused("MKD")
            return FTPHandler.ftp_MKD(self, path)

        def _size_of(self, file):
            import os
            return os.path.getsize(file)

        def _drop_mid_transfer(self, part):
            self.respond("150 File status okay. About to open data connection.")
            dtp = self.data_channel
            if dtp is not None and part:
                dtp.socket.setblocking(True)
                dtp.socket.sendall(part)
            if dtp is not None:
                dtp.close()
            self.close()

    if args.throttle:
        class Slow(ThrottledDTPHandler):
            read_limit = args.throttle * 1024
            write_limit = args.throttle * 1024
        Handler.dtp_handler = Slow
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=21)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", required=True)
    parser.add_argument("--fault", default="none",
                        choices=["none", "refuse-stor", "refuse-dele", "refuse-mkd",
                                 "delay-greeting", "no-greeting", "close-mid-transfer",
                                 "size-lies", "endless-list-line"])
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--throttle", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = make_handler(args)
    handler.authorizer = authorizer
    handler.permit_foreign_addresses = False
    handler.banner = "test server ready"
    server = FTPServer((args.host, args.port), handler)
    print("listening %s:%d" % server.address[:2], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
