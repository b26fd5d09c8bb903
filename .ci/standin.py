#!/usr/bin/env python3
"""Stand-in display servers for CI: listens on the sockets given (a leading @ names an abstract
one) and writes a line to LOG for every connection, naming the process that made it, then closes
it. The tests must never reach the session they run in, so CI fails when LOG is not empty.
Usage: standin.py LOG SOCKET..."""
import os
import selectors
import socket
import struct
import sys


def who(conn):
    creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    pid, uid, _ = struct.unpack("3i", creds)
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        cmd = "?"
    return f"pid {pid} uid {uid}: {cmd}"


def main():
    log, paths = sys.argv[1], sys.argv[2:]
    sel = selectors.DefaultSelector()
    for path in paths:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if path.startswith("@"):
            s.bind("\0" + path[1:])
        else:
            if os.path.exists(path):
                os.unlink(path)
            s.bind(path)
            os.chmod(path, 0o777)  # whoever runs the suite may connect, and is caught
        s.listen(16)
        sel.register(s, selectors.EVENT_READ, path)
    with open(log + ".ready", "w"):
        pass
    while True:
        for key, _ in sel.select():
            conn, _ = key.fileobj.accept()
            with open(log, "a") as f:
                f.write(f"{key.data}: {who(conn)}\n")
            conn.close()


main()
