"""kelvarin_alpaca under hostile input and failing cameras: malformed requests get 400 (or 4xx)
and never take the server down; a worker that dies leaves the other device working and the
device reconnects with a new worker; discovery answers on its own port.

usage: server_robustness.py SERVER [--emulator WINE-RUNNER]"""
import os
import signal
import socket
import sys
import time

import requests

from alpaca_client import AlpacaError, Camera, Server, discover, free_port, management

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def raw(port, data, read=True, timeout=10):
    """Sends bytes on a fresh connection; returns what came back (b"" when closed)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        if not read:
            return b""
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        except (socket.timeout, ConnectionResetError):
            pass
        return b"".join(chunks)


def status_of(reply):
    try:
        return int(reply.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


def alive(server):
    return management(server.base, "/management/apiversions") == [1]


# (what, method, path, form body) that the server must refuse with a 4xx.
BAD_REQUESTS = [
    ("upper-case member", "GET", "/api/v1/camera/0/CameraXSize", None),
    ("upper-case device type", "GET", "/api/v1/Camera/0/cameraxsize", None),
    ("api v2", "GET", "/api/v2/camera/0/cameraxsize", None),
    ("api 1", "GET", "/api/1/camera/0/cameraxsize", None),
    ("unknown member", "GET", "/api/v1/camera/0/warpdrive", None),
    ("unknown device type", "GET", "/api/v1/telescope/0/name", None),
    ("device past the list", "GET", "/api/v1/camera/7/name", None),
    ("negative device", "GET", "/api/v1/camera/-1/name", None),
    ("device with a sign", "GET", "/api/v1/camera/+0/name", None),
    ("huge device number", "GET", "/api/v1/camera/99999999999999999999/name", None),
    ("no member", "GET", "/api/v1/camera/0", None),
    ("file path", "GET", "/../../etc/passwd", None),
    ("encoded file path", "GET", "/api/v1/camera/0/%2e%2e%2f%2e%2e%2fetc%2fpasswd", None),
    ("PUT on a GET member", "PUT", "/api/v1/camera/0/cameraxsize", "CameraXSize=1"),
    ("GET on a PUT member", "GET", "/api/v1/camera/0/startexposure", None),
    ("wrongly cased member parameter", "PUT", "/api/v1/camera/0/connected", "connected=True"),
    ("missing parameter", "PUT", "/api/v1/camera/0/connected", "ClientID=1"),
    ("bad boolean", "PUT", "/api/v1/camera/0/connected", "Connected=123456"),
    ("empty boolean", "PUT", "/api/v1/camera/0/connected", "Connected="),
    ("duplicated parameter", "PUT", "/api/v1/camera/0/connected", "Connected=True&Connected=False"),
    ("bad percent-encoding in the body", "PUT", "/api/v1/camera/0/connected", "Connected=Tr%ue"),
    ("a locale's decimal comma", "PUT", "/api/v1/camera/0/startexposure", "Duration=1,5&Light=True"),
    ("a number with text", "PUT", "/api/v1/camera/0/binx", "BinX=2x"),
    ("an integer past 32 bits", "PUT", "/api/v1/camera/0/binx", "BinX=4294967297"),
    ("not a number", "PUT", "/api/v1/camera/0/startexposure", "Duration=nan&Light=True"),
    ("management by PUT", "PUT", "/management/v1/configureddevices", ""),
    ("unknown management path", "GET", "/management/v2/configureddevices", None),
]


def malformed(server):
    for what, method, path, body in BAD_REQUESTS:
        r = requests.request(method, server.base + path, data=body, timeout=10,
                             headers={"Content-Type": "application/x-www-form-urlencoded"} if body is not None else {})
        check(400 <= r.status_code < 500, f"{what}: HTTP {r.status_code}")
        check(not r.headers.get("Content-Type", "").startswith("application/json"), f"{what}: plain-text reason")
    # Names of GET parameters in any case; a PUT's wrongly cased transaction id is ignored.
    r = requests.get(server.base + "/api/v1/camera/0/name", params={"clienttransactionid": "5"}, timeout=10).json()
    check(r["ClientTransactionID"] == 5, "GET parameter names in any case")
    r = requests.put(server.base + "/api/v1/camera/0/connected", data={"Connected": "False", "clienttransactionid": "5"}, timeout=10)
    check(r.status_code == 200 and r.json()["ClientTransactionID"] == 0, "a PUT's wrongly cased transaction id is ignored")
    for value in ("", "-1", "abc", "99999999999"):
        r = requests.get(server.base + "/api/v1/camera/0/name", params={"ClientTransactionID": value}, timeout=10)
        check(r.status_code in (200, 400), f"transaction id {value!r}: HTTP {r.status_code}")
    for value in ("true", "TRUE", "False"):
        r = requests.put(server.base + "/api/v1/camera/0/connected", data={"Connected": value}, timeout=60)
        check(r.status_code == 200 and r.json()["ErrorNumber"] == 0, f"boolean {value}")
    requests.put(server.base + "/api/v1/camera/0/connected", data={"Connected": "False"}, timeout=60)
    # Server transaction ids count up.
    a = requests.get(server.base + "/api/v1/camera/0/name", timeout=10).json()["ServerTransactionID"]
    b = requests.get(server.base + "/api/v1/camera/0/name", timeout=10).json()["ServerTransactionID"]
    check(b > a, "server transaction ids count up")

    port = server.port
    # Sent as they are (an HTTP client library would re-encode them).
    for what, target in (("bad percent-encoding in the query", b"/api/v1/camera/0/name?ClientID=%zz"),
                         ("truncated percent-encoding", b"/api/v1/camera/0/name?ClientID=%4"),
                         ("percent-encoded NUL in the path", b"/api/v1/camera/0/na%00me")):
        reply = raw(port, b"GET " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        check(status_of(reply) == 400, f"{what}: HTTP {status_of(reply)}")
    # At most 100 header lines (Host and Connection count): more are refused, and the server goes on.
    for lines, expected in ((99, 200), (100, 200), (101, 431), (5000, 431)):
        headers = b"".join(b"X-Line-%d: %d\r\n" % (i, i) for i in range(lines - 2))
        reply = raw(port, b"GET /api/v1/camera/0/name HTTP/1.1\r\nHost: x\r\n" + headers + b"Connection: close\r\n\r\n")
        check(status_of(reply) == expected, f"{lines} header lines: HTTP {status_of(reply)}, expected {expected}")
    garbage = [
        b"\x00\xff\xfe garbage\r\n\r\n",
        b"GET /api/v1/camera/0/name HTTP/1.1\r\nHost: x\r\n",                 # truncated, never finished
        b"GET /api/v1/camera/0/name HTTP/1.1\r\nX-Big: " + b"a" * 200000 + b"\r\n\r\n",
        b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
        b"PUT /api/v1/camera/0/connected HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\nConnected=",
        b"PUT /api/v1/camera/0/connected HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        b"GET /api/v1/camera/0/name HTTP/9.9\r\n\r\n",
        b"BREW /api/v1/camera/0/name HTTP/1.1\r\nHost: x\r\n\r\n",
    ]
    for data in garbage:
        try:
            reply = raw(port, data, timeout=8)
            code = status_of(reply)
            check(code is None or code >= 400, f"garbage {data[:30]!r}: HTTP {code}")
        except OSError:
            pass
        check(alive(server), f"alive after {data[:30]!r}")


def disconnecting_and_slow_clients(server):
    cam = Camera(server.base, 0)
    cam.put("connected", Connected=True)
    cam.put("startexposure", Duration=0.2, Light=True)
    while not cam.get("imageready"):
        time.sleep(0.02)
    request = (b"GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: x\r\nAccept: application/imagebytes\r\n\r\n")
    # Gone after a few bytes of the image.
    for _ in range(3):
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
            s.sendall(request)
            s.recv(1000)
    # A slow reader: takes the image a little at a time while others are served.
    slow = socket.create_connection(("127.0.0.1", server.port), timeout=10)
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.sendall(request)
    slow.recv(100)
    t = time.monotonic()
    check(cam.get("camerastate") == 0 and time.monotonic() - t < 1, "served beside a slow client")
    slow.close()
    # A JSON image dropped in the middle.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: x\r\n\r\n")
        s.recv(1000)
    check(alive(server), "alive after clients left in the middle of images")
    _, width, height, _ = cam.image_bytes()
    check(width * height > 0, "the image is still served")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def dying_worker(server):
    devices = management(server.base, "/management/v1/configureddevices")
    first, second = Camera(server.base, 0), Camera(server.base, 1)
    for cam in (first, second):
        cam.put("connected", Connected=True)
    workers_before = set(children_of(server.process.pid))
    check(len(workers_before) == 2, f"one worker per connected device: {workers_before}")
    first.put("startexposure", Duration=60, Light=True)
    second.put("disconnect")
    # The first device's worker dies mid-exposure: that device reports it and is disconnected.
    before_second = set(children_of(server.process.pid))
    victim = before_second.pop()
    os.kill(victim, signal.SIGKILL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and first.get("connected"):
        time.sleep(0.05)
    check(first.get("connected") is False, "the device with a dead worker is disconnected")
    # The other device works on, the first one comes back with a new worker.
    second.put("connected", Connected=True)
    second.put("startexposure", Duration=0.2, Light=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not second.get("imageready"):
        time.sleep(0.02)
    check(second.get("imageready") is True, "the other device still delivers")
    first.put("connected", Connected=True)
    first.put("startexposure", Duration=0.2, Light=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not first.get("imageready"):
        time.sleep(0.02)
    check(first.get("imageready") is True, "the device recovers on reconnect")
    # A hung worker (stopped): status stays answered at once, the exposure fails after the worker
    # timeout, the device recovers.
    workers = set(children_of(server.process.pid))
    first.put("startexposure", Duration=0.5, Light=True)
    hung = None
    for pid in workers:
        os.kill(pid, signal.SIGSTOP)
    try:
        t = time.monotonic()
        first.get("camerastate")
        second.get("camerastate")
        check(time.monotonic() - t < 0.5, "status answered while the workers hang")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and first.get("connected"):
            time.sleep(0.05)
        check(first.get("connected") is False, "a hung worker is ended after the timeout")
        check(first.error_of("GET", "imagearray") == 0x407, "no image from a device whose worker hung")
    finally:
        for pid in workers:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    first.put("connected", Connected=True)
    check(first.get("connected") is True, "reconnects after a hang")
    for cam in (first, second):
        cam.put("connected", Connected=False)


def discovery(program, emulator):
    port = free_port(socket.SOCK_DGRAM)
    with Server(program, "ARDEN:1", discovery_port=port, emulator=emulator) as server:
        check(discover(port) == {"AlpacaPort": server.port}, "discovery answers with the HTTP port")
        check(discover(port, b"alpacadiscovery1" + b"\0" * 48) == {"AlpacaPort": server.port},
              "a longer request is answered")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(0.5)
            s.sendto(b"alpacadiscovery2", ("127.0.0.1", port))
            try:
                s.recvfrom(100)
                check(False, "other messages are not answered")
            except socket.timeout:
                pass


if __name__ == "__main__":
    program = sys.argv[1]
    emulator = sys.argv[sys.argv.index("--emulator") + 1] if "--emulator" in sys.argv else None
    # Connections left silent (a request never finished, a reply never followed by another request)
    # are closed after a second rather than the default 5.
    with Server(program, "ARDEN:1 KELMO", emulator=emulator, extra=("--worker-timeout", "2", "--idle-timeout", "1")) as server:
        malformed(server)
        disconnecting_and_slow_clients(server)
        if emulator is None:  # worker processes are children of the server only natively
            dying_worker(server)
        check(alive(server), "the server is up at the end")
    discovery(program, emulator)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
