#!/usr/bin/env python3
"""FTP server for the updater tests, on 127.0.0.1.

Usage: ftp_server.py --home DIR --user NAME --password TEXT [--no-rest] [--refuse-retr NAME]

Binds a free port, prints it on one line of standard output, then serves until killed.
--no-rest makes the server refuse REST, like a server that cannot resume transfers.
--refuse-retr NAME makes downloads of the file NAME fail (its size is still told).
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class NoRestHandler(FTPHandler):
    def ftp_REST(self, line):
        self.respond("502 Command not implemented.")

    def ftp_FEAT(self, line):
        features = sorted(f for f in ("EPRT", "EPSV", "MDTM", "MLST", "SIZE", "TVFS", "UTF8"))
        self.push("211-Features supported:\r\n" + "".join(" %s\r\n" % f for f in features)
                  + "211 End FEAT.\r\n")


def refusing_retr(base, name):
    class Handler(base):
        def ftp_RETR(self, file):
            if file.replace("\\", "/").rsplit("/", 1)[-1] == name:
                self.respond("550 Transfer refused.")
                return
            return base.ftp_RETR(self, file)
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--no-rest", action="store_true")
    parser.add_argument("--refuse-retr")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elr")
    handler = NoRestHandler if args.no_rest else FTPHandler
    if args.refuse_retr:
        handler = refusing_retr(handler, args.refuse_retr)
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
