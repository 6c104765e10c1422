#!/usr/bin/env python3
"""FTP server for the updater tests, on 127.0.0.1.

Usage: ftp_server.py --home DIR --user NAME --password TEXT [--no-rest] [--refuse-retr NAME]
                     [--stall-retr NAME] [--record FILE] [--tls-cert FILE --tls-key FILE]

Binds a free port, prints it on one line of standard output, then serves until killed.
--no-rest makes the server refuse REST, like a server that cannot resume transfers.
--refuse-retr NAME makes downloads of the file NAME fail (its size is still told).
--stall-retr NAME sends the first 64 bytes of the file NAME and then nothing more, keeping the
  data connection open, like a server that hangs in the middle of a transfer.
--record FILE appends the name of every command received to FILE, one per line.
--tls-cert/--tls-key serve FTPS (AUTH TLS) with that certificate chain and key, and require TLS
  on the control and data connections before login.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

STALL_AFTER = 64


class NoRestHandler(FTPHandler):
    def ftp_REST(self, line):
        self.respond("502 Command not implemented.")

    def ftp_FEAT(self, line):
        features = sorted(f for f in ("EPRT", "EPSV", "MDTM", "MLST", "SIZE", "TVFS", "UTF8"))
        self.push("211-Features supported:\r\n" + "".join(" %s\r\n" % f for f in features)
                  + "211 End FEAT.\r\n")


def base_name(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def refusing_retr(base, name):
    class Handler(base):
        def ftp_RETR(self, file):
            if base_name(file) == name:
                self.respond("550 Transfer refused.")
                return
            return base.ftp_RETR(self, file)
    return Handler


def stalling_dtp(base, name):
    class Handler(base):
        ac_out_buffer_size = STALL_AFTER

        def _stalls(self):
            file = getattr(self, "file_obj", None)
            return file is not None and base_name(getattr(file, "name", "")) == name

        def use_sendfile(self):
            return False if self._stalls() else base.use_sendfile(self)

        def initiate_send(self):
            if self._stalls() and self.tot_bytes_sent >= STALL_AFTER:
                self.modify_ioloop_events(self.ioloop.READ)  # stop writing, keep the connection
                return
            base.initiate_send(self)
    return Handler


def recording(base, path):
    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            with open(path, "a") as out:
                out.write(cmd + "\n")
            return base.pre_process_command(self, line, cmd, arg)
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--no-rest", action="store_true")
    parser.add_argument("--refuse-retr")
    parser.add_argument("--stall-retr")
    parser.add_argument("--record")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elr")
    if args.tls_cert:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        context = SSL.Context(SSL.TLS_METHOD)
        context.use_certificate_chain_file(args.tls_cert)
        context.use_privatekey_file(args.tls_key)
        # Clients resume the control connection's TLS session on data connections.
        context.set_session_id(b"updater-tests")

        class TlsHandler(TLS_FTPHandler):
            ssl_context = context
            tls_control_required = True
            tls_data_required = True

        class TlsDtpHandler(TLS_DTPHandler):
            def readable(self):
                # The client starts the handshake of a data connection as soon as it connects,
                # before the command that uses it; pyftpdlib would take that for a hang-up.
                return self._ssl_accepting or TLS_DTPHandler.readable(self)

        handler, dtp = TlsHandler, TlsDtpHandler
    else:
        handler, dtp = (NoRestHandler if args.no_rest else FTPHandler), DTPHandler
    if args.refuse_retr:
        handler = refusing_retr(handler, args.refuse_retr)
    if args.record:
        handler = recording(handler, args.record)
    if args.stall_retr:
        dtp = stalling_dtp(dtp, args.stall_retr)
    handler.dtp_handler = dtp
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.auth_failed_timeout = 0.1  # answer a wrong password at once, not after 3 s
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
