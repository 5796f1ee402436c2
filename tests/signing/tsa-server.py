#!/usr/bin/env python3
"""A Time-Stamp Authority for the signing test: answers RFC 3161 time-stamp requests over HTTP
on the loopback address with `openssl ts -reply`, so that a SIGN_COMMAND can be tried with a
real timestamp (osslsigncode -ts URL) and no network.

    tsa-server.py CONFIG PORT_FILE

CONFIG is the `openssl ts` configuration (its TSA certificate and key); the server picks a
free port, writes it to PORT_FILE once it listens, and serves until it is stopped.
"""
import http.server
import subprocess
import sys
import tempfile
from pathlib import Path

CONFIG = sys.argv[1]


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(min(length, 1 << 16))
        with tempfile.TemporaryDirectory() as work:
            request, reply = Path(work, "request.tsq"), Path(work, "reply.tsr")
            request.write_bytes(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile",
                                   str(request), "-out", str(reply)], capture_output=True)
            if made.returncode != 0 or not reply.exists():
                self.send_error(500, made.stderr.decode(errors="replace")[:200])
                return
            answer = reply.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
    Path(sys.argv[2]).write_text(f"{server.server_address[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
