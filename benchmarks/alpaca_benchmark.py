"""kelvarin_alpaca's speed, measured by hand (figures for docs/alpaca.md, nothing asserted):

  1. ImageBytes of a full KELMO frame over loopback beside a plain socket sending the same bytes in
     the same run (both read by the same loop into one buffer): the ratio of the medians.
  2. The JSON image: the server's peak resident memory growth while it streams the frame, beside
     the frame's size.
  3. A status GET's median round trip while 50 pollers poll at 10 Hz and two devices expose, timed
     by a client of its own (one kept-alive connection, outside the pollers' process).

usage: python3 benchmarks/alpaca_benchmark.py build/native/bin/kelvarin_alpaca [--seconds S] [--runs N]"""
import argparse
import http.client
import multiprocessing
import os
import random
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "alpaca"))
from alpaca_client import Camera, Server  # noqa: E402

FRAME_BYTES = 3328 * 2030 * 2  # KELMO's full frame, 16-bit


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def read_all(sock, buffer):
    """Reads until the peer closes; returns the byte count (the tail past the buffer is dropped)."""
    view, total = memoryview(buffer), 0
    while True:
        got = sock.recv_into(view[total % len(buffer):])
        if got == 0:
            return total
        total += got


def http_get(port, target, buffer, accept):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: {accept}\r\nConnection: close\r\n\r\n".encode())
        count = read_all(s, buffer)
    return time.perf_counter() - start, count


def plain_socket_seconds(payload, buffer):
    """The same bytes from a listening socket that sends them and closes."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)

        def send():
            connection, _ = listener.accept()
            with connection:
                connection.recv(100)  # the request, read so that closing sends no reset
                connection.sendall(payload)

        sender = threading.Thread(target=send)
        sender.start()
        start = time.perf_counter()
        with socket.create_connection(listener.getsockname()) as s:
            s.sendall(b"GET / HTTP/1.1\r\n\r\n")
            count = read_all(s, buffer)
        elapsed = time.perf_counter() - start
        sender.join()
    assert count == len(payload)
    return elapsed


def exposed(cam):
    cam.put("startexposure", Duration=1, Light=True)
    while not cam.get("imageready"):
        time.sleep(0.01)


def image_bytes_and_json(program, runs):
    buffer = bytearray(64 << 20)
    with Server(program, "KELMO") as server:
        cam = Camera(server.base, 0)
        cam.put("connected", Connected=True)
        exposed(cam)
        target = "/api/v1/camera/0/imagearray?ClientTransactionID=1"
        _, size = http_get(server.port, target, buffer, "application/imagebytes")
        payload = bytes(size)
        served, plain = [], []
        for _ in range(runs):
            served.append(http_get(server.port, target, buffer, "application/imagebytes")[0])
            plain.append(plain_socket_seconds(payload, buffer))
        s, p = statistics.median(served), statistics.median(plain)
        print(f"ImageBytes, full KELMO frame ({FRAME_BYTES / 1e6:.1f} MB samples, {size} bytes on the wire): "
              f"median {s * 1000:.1f} ms, plain socket {p * 1000:.1f} ms, ratio {s / p:.2f} ({runs} runs each)")

        # The JSON image: the server's resident memory sampled every few milliseconds while it sends.
        pid = server.process.pid
        before, before_peak = rss_kib(pid), rss_kib(pid, "VmHWM")
        peak, sending = [before], [True]

        def sample():
            while sending[0]:
                peak[0] = max(peak[0], rss_kib(pid))
                time.sleep(0.002)

        sampler = threading.Thread(target=sample)
        sampler.start()
        seconds, count = http_get(server.port, target, buffer, "application/json")
        sending[0] = False
        sampler.join()
        growth = max(peak[0], rss_kib(pid, "VmHWM") - before_peak + before) - before
        print(f"JSON image: {count / 1e6:.1f} MB in {seconds * 1000:.0f} ms; server RSS {before} KiB before, "
              f"peak growth {growth} KiB = {growth * 1024 / FRAME_BYTES:.2f} x the frame")


def load(base, seconds, ready, results):
    """50 pollers at 10 Hz and two exposing clients, in a process of their own."""
    import requests

    stop = time.monotonic() + seconds
    times, lock = [], threading.Lock()

    def poller(i):
        session = requests.Session()
        url = f"{base}/api/v1/camera/{i % 2}/"
        members = ["camerastate", "percentcompleted", "imageready", "ccdtemperature", "devicestate"]
        n = 0
        while time.monotonic() < stop:
            t = time.monotonic()
            session.get(url + members[n % len(members)], timeout=10)
            elapsed = time.monotonic() - t
            with lock:
                times.append(elapsed)
            n += 1
            time.sleep(max(0.0, 0.1 - elapsed))

    def exposer(k):
        cam = Camera(base, k)
        while time.monotonic() < stop:
            exposed(cam)
            cam.image_bytes()

    threads = [threading.Thread(target=poller, args=(i,)) for i in range(50)]
    threads += [threading.Thread(target=exposer, args=(k,)) for k in (0, 1)]
    for t in threads:
        t.start()
    ready.set()
    for t in threads:
        t.join()
    results.put(statistics.median(times))


def status_round_trip(program, seconds):
    with Server(program, "KELMO ARDEN:1") as server:
        for k in (0, 1):
            Camera(server.base, k).put("connected", Connected=True)
        ready, results = multiprocessing.Event(), multiprocessing.Queue()
        loader = multiprocessing.Process(target=load, args=(server.base, seconds, ready, results))
        loader.start()
        ready.wait()
        time.sleep(1)
        connection = http.client.HTTPConnection("127.0.0.1", server.port)
        times = []
        stop = time.monotonic() + seconds - 2
        n = 0
        while time.monotonic() < stop:
            t = time.perf_counter()
            connection.request("GET", f"/api/v1/camera/{n % 2}/camerastate?ClientTransactionID={n}")
            connection.getresponse().read()
            times.append(time.perf_counter() - t)
            n += 1
            time.sleep(random.uniform(0.01, 0.1))  # no cadence of its own the server's waits could lock onto
        connection.close()
        pollers = results.get()
        loader.join()
        times.sort()
        print(f"status GET with 50 pollers at 10 Hz and two devices exposing: median {statistics.median(times) * 1000:.3f} ms, "
              f"90th percentile {times[len(times) * 9 // 10] * 1000:.3f} ms ({len(times)} requests); "
              f"the pollers' own median (Python threads) {pollers * 1000:.2f} ms")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=7)
    arguments = parser.parse_args()
    image_bytes_and_json(arguments.server, arguments.runs)
    status_round_trip(arguments.server, arguments.seconds)
