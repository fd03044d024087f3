"""The device's setup page in headless Chromium: it loads, shows the camera's name, and its preview
follows the latest frame (a different frame after a second exposure), stretched by percentiles.
Saves a screenshot.

usage: setup_page.py SERVER SCREENSHOT-DIRECTORY"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import requests

from alpaca_client import Camera, Server

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def chromium(*arguments):
    profile = tempfile.mkdtemp(prefix="alpaca-chromium-")
    try:
        return subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                               f"--user-data-dir={profile}", "--virtual-time-budget=4000", *arguments],
                              capture_output=True, text=True, timeout=120).stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def exposed(cam):
    cam.put("startexposure", Duration=0.1, Light=True)
    while not cam.get("imageready"):
        time.sleep(0.02)
    return cam.get("lastexposurestarttime")


def expected_preview(cam):
    """The preview worked out from the frame itself: every step-th sample of every step-th row (at
    most 640 wide), mapped linearly from the 1st percentile (0) to the 99.5th (255), clamped; a
    percentile is the sorted sample at rank fraction x (n - 1), rounded down."""
    _, width, height, samples = cam.image_bytes()  # x outer, y fastest
    step = max(1, -(-max(width, height) // 640))
    w, h = width // step, height // step
    rows = [[samples[x * step * height + y * step] for x in range(w)] for y in range(h)]
    ordered = sorted(v for row in rows for v in row)
    low, high = ordered[int(0.01 * (len(ordered) - 1))], ordered[int(0.995 * (len(ordered) - 1))]
    high = max(high, low + 1)
    return w, h, [[(min(max(v, low), high) - low) * 255 // (high - low) for v in row] for row in rows]


def preview_rows(bmp):
    """The rows of an 8-bit BMP, top row first."""
    start, width, height = struct.unpack_from("<I", bmp, 10)[0], *struct.unpack_from("<ii", bmp, 18)
    stride = (width + 3) // 4 * 4
    return width, height, [list(bmp[start + (height - 1 - y) * stride:][:width]) for y in range(height)]


def main(program, directory):
    if not shutil.which("chromium"):
        print("chromium is not installed (scripts/install-deps.sh)")
        return 1
    with Server(program, "ARDEN:1") as server:
        cam = Camera(server.base, 0)
        cam.put("connected", Connected=True)
        page = server.base + "/setup/v1/camera/0/setup"
        listing = chromium("--dump-dom", server.base + "/setup")
        check("ARDEN-52" in listing and "/setup/v1/camera/0/setup" in listing, "the server's page lists the device")
        previews = []
        for _ in range(2):
            started = exposed(cam)
            dom = chromium("--dump-dom", page)
            check(re.search(r'<h1 id="name">ARDEN-52</h1>', dom) is not None, "the page shows the camera's name")
            match = re.search(r'id="preview"[^>]*src="([^"]+)"|src="([^"]+)"[^>]*id="preview"', dom)
            source = (match.group(1) or match.group(2)) if match else ""
            check(requests.utils.unquote(source.replace("&amp;", "&")).endswith(started), f"the preview shows the frame of {started}")
            previews.append(requests.get(server.base + "/setup/v1/camera/0/preview.bmp", timeout=10).content)
            check(preview_rows(previews[-1]) == expected_preview(cam), "the preview is the frame stretched by percentiles")
        check(previews[0] != previews[1] and previews[0][:2] == b"BM", "the preview changes between two exposures")
        os.makedirs(directory, exist_ok=True)
        shot = os.path.join(directory, "alpaca_setup_page.png")
        chromium(f"--screenshot={shot}", "--window-size=1000,1200", page)
        check(os.path.getsize(shot) > 1000 if os.path.exists(shot) else False, "a screenshot")
        print("screenshot:", shot)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
