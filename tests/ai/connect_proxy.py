"""A minimal HTTP CONNECT proxy on 127.0.0.1 for the proxy test.

Prints its port on the first line of standard output, then for every tunnel
appends to LOG one JSON line: the CONNECT target and the first bytes the
client sent through the tunnel (hex), so the test can see that the proxy got
the host and port and nothing but TLS records after them.
    python3 connect_proxy.py LOG
"""
import json
import socket
import sys
import threading

log_path = sys.argv[1]
lock = threading.Lock()


def pipe(src, dst, seen=None):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if seen is not None and len(seen) < 4096:
                seen.extend(data[: 4096 - len(seen)])
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = client.recv(4096)
        if not chunk:
            client.close()
            return
        head += chunk
    request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
    method, target, _ = request_line.split(" ", 2)
    if method != "CONNECT":
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    host, port = target.rsplit(":", 1)
    upstream = socket.create_connection((host, int(port)))
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    seen = bytearray(head.split(b"\r\n\r\n", 1)[1])
    back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
    back.start()
    pipe(client, upstream, seen)
    back.join(5)
    with lock, open(log_path, "a") as log:
        log.write(json.dumps({"connect": target, "tunnel_start": bytes(seen).hex()}) + "\n")


server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
