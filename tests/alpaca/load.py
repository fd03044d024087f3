"""50 clients poll status members at 10 Hz each while two devices expose one frame after another:
no request fails, every exposure is delivered, the server's memory stays flat. Prints the median
status round trip (a figure, not a check).

usage: load.py SERVER [SECONDS]   (CI runs it briefly; scripts can run it for a minute)"""
import statistics
import sys
import threading
import time

import requests

from alpaca_client import Camera, Server

MEMBERS = ["camerastate", "percentcompleted", "imageready", "ccdtemperature", "devicestate"]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main(program, seconds):
    failures, times = [], []
    lock = threading.Lock()
    with Server(program, "KELMO ARDEN:1") as server:
        cams = [Camera(server.base, n) for n in (0, 1)]
        for cam in cams:
            cam.put("connected", Connected=True)
        stop = time.monotonic() + seconds

        def poller(i):
            session = requests.Session()
            url = f"{server.base}/api/v1/camera/{i % 2}/"
            n = 0
            while time.monotonic() < stop:
                t = time.monotonic()
                try:
                    r = session.get(url + MEMBERS[n % len(MEMBERS)], timeout=10)
                    ok = r.status_code == 200 and r.json()["ErrorNumber"] in (0, 0x400)
                except requests.RequestException as e:
                    ok = False
                elapsed = time.monotonic() - t
                with lock:
                    times.append(elapsed)
                    if not ok:
                        failures.append(f"poller {i}")
                n += 1
                time.sleep(max(0.0, 0.1 - elapsed))

        started, delivered = [0, 0], [0, 0]

        def exposer(k):
            # Every exposure started is delivered whole, each a frame of its own.
            cam = Camera(server.base, k)
            size = (cam.get("cameraxsize"), cam.get("cameraysize"))
            previous = None
            try:
                while time.monotonic() < stop:
                    cam.put("startexposure", Duration=20, Light=True)
                    started[k] += 1
                    deadline = time.monotonic() + 60
                    while not cam.get("imageready"):
                        if time.monotonic() > deadline:
                            raise RuntimeError(f"exposure {started[k]} not ready within 60 s")
                        time.sleep(0.05)
                    _, width, height, samples = cam.image_bytes()
                    if (width, height) != size:
                        raise RuntimeError(f"exposure {started[k]} is {width} x {height}, not {size}")
                    if samples == previous:
                        raise RuntimeError(f"exposure {started[k]} repeats the frame before")
                    previous = samples
                    delivered[k] += 1
            except Exception as e:  # noqa: BLE001 - any failure of the exposing client is the test's
                with lock:
                    failures.append(f"device {k}: {e}")

        threads = [threading.Thread(target=poller, args=(i,)) for i in range(50)]
        threads += [threading.Thread(target=exposer, args=(k,)) for k in (0, 1)]
        memory = []
        for t in threads:
            t.start()
        while time.monotonic() < stop:
            memory.append(rss_kib(server.process.pid))
            time.sleep(1)
        for t in threads:
            t.join()
        print(f"{len(times)} status requests, median {statistics.median(times) * 1000:.2f} ms, "
              f"exposures started {started}, delivered {delivered}, "
              f"server RSS KiB first/last {memory[1:2]} {memory[-1:]}")
        if len(memory) > 4:
            settled = memory[len(memory) // 3]
            if memory[-1] > settled * 1.25 + 20000:
                failures.append(f"memory grew from {settled} to {memory[-1]} KiB")
        if min(delivered) == 0:
            failures.append("a device delivered no exposure")
        if delivered != started:
            failures.append(f"exposures started {started}, delivered {delivered}")
    for f in failures[:10]:
        print("FAIL:", f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 60))
