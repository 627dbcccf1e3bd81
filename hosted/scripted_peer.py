#!/usr/bin/env python3
"""HTTPS peers for the hosted tests of the Windows build, run on the build machine.

A Windows test under Wine cannot run the in-process test peer, so it asks this process for one
over a control port on localhost: one JSON object a line, one answer a line. Every peer is a real
HTTPS server on its own localhost port, with a certificate for "localhost" (Wine matches DNS names
only) from an authority the test script trusts in the Wine prefix, or a self-signed one nobody
trusts. Usage: scripted_peer.py FOLDER; writes FOLDER/ca.pem and FOLDER/control-port.
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

PIECE = 64 * 1024


def make_certificates(folder):
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, capture_output=True)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2"]
    openssl("req", "-x509", *key, "-subj", "/CN=Test Authority", "-keyout",
            f"{folder}/ca.key", "-out", f"{folder}/ca.pem")
    openssl("req", *key[:-2], "-subj", "/CN=localhost", "-keyout", f"{folder}/server.key",
            "-out", f"{folder}/server.csr")
    with open(f"{folder}/san.ext", "w") as extension:
        extension.write("subjectAltName=DNS:localhost\n")
    openssl("x509", "-req", "-in", f"{folder}/server.csr", "-CA", f"{folder}/ca.pem", "-CAkey",
            f"{folder}/ca.key", "-CAcreateserial", "-days", "2", "-extfile", f"{folder}/san.ext",
            "-out", f"{folder}/server.pem")
    openssl("req", "-x509", *key, "-subj", "/CN=localhost", "-addext",
            "subjectAltName=DNS:localhost", "-keyout", f"{folder}/untrusted.key", "-out",
            f"{folder}/untrusted.pem")


def path_of(target):
    """The path of a request target; Wine's WinHTTP names the whole address inside a proxy's
    tunnel."""
    if target.startswith("https://"):
        slash = target.find("/", len("https://"))
        return target[slash:] if slash >= 0 else "/"
    return target


class Peer:
    """One HTTPS server and what it was told to answer and was sent."""

    def __init__(self, context):
        self.lock = threading.Lock()
        self.answers = {}  # procedure -> answer
        self.served = {}  # GET path -> answer
        self.requests = []
        self.body_bytes_sent = 0
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *arguments):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                procedure = path_of(self.path).removeprefix("/rest/v1/rpc/")
                with peer.lock:
                    peer.record(self, body)
                    answer = peer.answers.get(procedure, {"status": 404, "body": "Not found"})
                self.reply(answer)

            def do_GET(self):
                with peer.lock:
                    peer.record(self, b"")
                    answer = peer.served.get(path_of(self.path),
                                             {"status": 404, "body": "Not found"})
                self.reply(answer)

            def reply(self, answer):
                time.sleep(answer.get("delay_ms", 0) / 1000)
                body = answer.get("body", "").encode()
                pieces = answer.get("pieces", "none")
                self.send_response(answer["status"])
                for name, value in answer.get("headers", []):
                    self.send_header(name, value)
                self.send_header("Content-Type", "application/json")
                if pieces == "chunked":
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    declared = len(body) + (100 if answer.get("cut_short") else 0)
                    self.send_header("Content-Length", str(declared))
                self.end_headers()
                try:
                    if answer.get("cut_short"):
                        self.wfile.write(body[: len(body) // 2])
                        self.wfile.flush()
                        self.close_connection = True
                        self.connection.shutdown(socket.SHUT_RDWR)
                    elif pieces == "none":
                        self.wfile.write(body)
                    else:
                        for start in range(0, len(body), PIECE):
                            piece = body[start:start + PIECE]
                            if pieces == "chunked":
                                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                            else:
                                self.wfile.write(piece)
                            self.wfile.flush()
                            with peer.lock:
                                peer.body_bytes_sent += len(piece)
                        if pieces == "chunked":
                            self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    self.close_connection = True

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

            def get_request(self):
                connection, address = self.socket.accept()
                try:
                    return context.wrap_socket(connection, server_side=True), address
                except (OSError, ssl.SSLError):
                    connection.close()
                    raise

            def handle_error(self, request, address):
                pass

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def record(self, handler, body):
        self.requests.append({"path": path_of(handler.path), "headers": list(handler.headers.items()),
                              "body": body.decode("utf-8", "replace")})

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Proxy:
    """A plain HTTP proxy on localhost for HTTPS: it tunnels each CONNECT to the named localhost
    port, or, when told to ask for credentials, answers every CONNECT with 407 and the given
    Proxy-Authenticate schemes. It records each CONNECT with its Proxy-Authorization header."""

    def __init__(self, schemes):
        self.lock = threading.Lock()
        self.schemes = schemes
        self.requests = []
        proxy = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                while True:
                    # Only a CONNECT is answered; anything else (a client that went on to TLS
                    # after a 407, as Wine's does) ends the connection.
                    if self.rfile.peek(8)[:8] != b"CONNECT ":
                        return
                    line = self.rfile.readline()
                    method, target = (line.decode("latin-1").split() + ["", ""])[:2]
                    headers = {}
                    while True:
                        header = self.rfile.readline().decode("latin-1").rstrip("\r\n")
                        if not header:
                            break
                        name, _, value = header.partition(":")
                        headers[name.strip().lower()] = value.strip()
                    with proxy.lock:
                        proxy.requests.append({"method": method, "target": target,
                                               "authorization":
                                                   headers.get("proxy-authorization")})
                    if proxy.schemes:
                        # Kept open for an answer on the same connection, as the schemes that
                        # sign in with the user's logon need.
                        lines = ["HTTP/1.1 407 Proxy Authentication Required"]
                        lines += [f"Proxy-Authenticate: {scheme}" for scheme in proxy.schemes]
                        lines += ["Content-Length: 0", "", ""]
                        self.wfile.write("\r\n".join(lines).encode())
                        self.wfile.flush()
                        continue
                    upstream = socket.create_connection(("127.0.0.1", int(target.rsplit(":")[1])))
                    self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    self.wfile.flush()
                    self.pipe(upstream)
                    return

            def pipe(self, upstream):
                def forward(source, sink):
                    try:
                        while True:
                            data = source.recv(65536)
                            if not data:
                                break
                            sink.sendall(data)
                    except OSError:
                        pass
                    for end in (source, sink):
                        try:
                            end.shutdown(socket.SHUT_RDWR)
                        except OSError:
                            pass

                back = threading.Thread(target=forward, args=(upstream, self.connection),
                                        daemon=True)
                back.start()
                forward(self.connection, upstream)
                back.join()

        class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True

            def handle_error(self, request, address):
                pass

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def context_for(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{folder}/{name}.pem", f"{folder}/{name}.key")
    return context


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_certificates(folder)
    contexts = {True: context_for(folder, "server"), False: context_for(folder, "untrusted")}
    peers = {}
    proxies = {}
    lock = threading.Lock()

    def command(request):
        operation = request["op"]
        if operation == "open":
            peer = Peer(contexts[bool(request.get("trusted", True))])
            with lock:
                peers[peer.port] = peer
            return {"port": peer.port}
        if operation == "proxy":
            proxy = Proxy(request.get("schemes", []))
            with lock:
                proxies[proxy.port] = proxy
            return {"port": proxy.port}
        if operation in ("proxy_requests", "close_proxy"):
            with lock:
                proxy = proxies[request["port"]]
                if operation == "close_proxy":
                    del proxies[request["port"]]
            if operation == "close_proxy":
                proxy.close()
                return {}
            with proxy.lock:
                return {"requests": list(proxy.requests)}
        if operation == "closed_port":
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            return {"port": port}
        with lock:
            peer = peers[request["port"]]
        if operation == "close":
            with lock:
                del peers[request["port"]]
            peer.close()
            return {}
        with peer.lock:
            if operation == "answer":
                peer.answers[request["procedure"]] = request["answer"]
            elif operation == "serve":
                peer.served[request["path"]] = request["answer"]
            elif operation == "requests":
                return {"requests": list(peer.requests)}
            elif operation == "body_bytes_sent":
                return {"bytes": peer.body_bytes_sent}
        return {}

    class Control(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                try:
                    answer = command(json.loads(line))
                except (KeyError, ValueError, OSError) as error:
                    answer = {"error": str(error)}
                self.wfile.write(json.dumps(answer).encode() + b"\n")
                self.wfile.flush()

    class ControlServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
        daemon_threads = True
        allow_reuse_address = True

    control = ControlServer(("127.0.0.1", 0), Control)
    written = f"{folder}/control-port"
    with open(written + ".part", "w") as port_file:
        port_file.write(str(control.server_address[1]))
    os.replace(written + ".part", written)
    control.serve_forever()


if __name__ == "__main__":
    main()
