#!/usr/bin/python3
"""Stands in for /bin/login under telnetd: asks "login: " and "Password: "
(without echo), accepts only the account in the file given as first
argument, then runs an interactive sh whose prompt is "shim# "."""

import os
import sys
import termios


def read_line():
    line = sys.stdin.readline()
    return line.rstrip("\r\n") if line else None


def main():
    with open(sys.argv[1]) as f:
        user, password = f.read().split("\n")[:2]
    home = sys.argv[2]
    for _ in range(3):
        sys.stdout.write("login: ")
        sys.stdout.flush()
        name = read_line()
        if name is None:
            return 1
        sys.stdout.write("Password: ")
        sys.stdout.flush()
        attrs = termios.tcgetattr(0)
        quiet = list(attrs)
        quiet[3] &= ~termios.ECHO
        termios.tcsetattr(0, termios.TCSADRAIN, quiet)
        given = read_line()
        termios.tcsetattr(0, termios.TCSADRAIN, attrs)
        sys.stdout.write("\r\n")
        if given is None:
            return 1
        if name == user and given == password:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "PS1": "shim# ", "TERM": "dumb"}
            os.chdir(home)
            os.execve("/bin/sh", ["sh", "-i"], env)
        sys.stdout.write("Login incorrect\r\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
