#!/usr/bin/env python3
"""Stand-in for a chain program: listens on the local port that its arguments
name, the way the real program reads it, and accepts until it is ended.

  -l N                  the obfuscation client's local port
  -c FILE               JSON "local_port" (the SOCKS client and the tunnel)
  otherwise the last argument is a privoxy configuration: "listen-address"
"""
import socket
import sys


def local_port(args):
    if "-l" in args:
        return int(args[args.index("-l") + 1])
    if "-c" in args:
        # Plain text search: python3-minimal has no json module.
        with open(args[args.index("-c") + 1], encoding="utf-8") as f:
            text = f.read()
        value = text.split('"local_port":', 1)[1].lstrip()
        digits = ""
        for c in value:
            if not c.isdigit():
                break
            digits += c
        return int(digits)
    with open(args[-1], encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0] == "listen-address":
                return int(words[1].rsplit(":", 1)[1])
    raise SystemExit("no local port in the arguments")


def main():
    port = local_port(sys.argv[1:])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(64)
    while True:
        connection, _ = server.accept()
        connection.close()


if __name__ == "__main__":
    main()
