#!/usr/bin/env python3
"""An RFC 3161 time-stamp authority on 127.0.0.1 for one test run: each POSTed request is answered
by `openssl ts -reply` with the authority's key, as a public authority would answer it.
    time_stamp_authority.py <folder with tsa.cnf, tsa.key, tsa.pem> <port file>
Listens on a free port, writes it to <port file> once it accepts requests, and serves until killed."""
import http.server
import os
import subprocess
import sys
import tempfile

folder, port_file = sys.argv[1:3]


class cHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=folder) as work:
            with open(os.path.join(work, "query"), "wb") as file:
                file.write(query)
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                 "-queryfile", os.path.join(work, "query"), "-out", os.path.join(work, "reply")],
                capture_output=True, cwd=folder)
            if result.returncode != 0:
                sys.stderr.write(result.stderr.decode())
                self.send_error(500, "openssl ts -reply failed")
                return
            with open(os.path.join(work, "reply"), "rb") as file:
                reply = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.HTTPServer(("127.0.0.1", 0), cHandler)
with open(port_file + ".tmp", "w") as file:
    file.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
