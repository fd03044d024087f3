"""What the public conformance checker runs for a camera, against kelvarin_alpaca serving three
simulated cameras in one server: a cooled CCD (KELMO), an 8-bit CMOS with a guide port (ARDEN-52)
and a colour camera (HALVIX). Expected facts are the cameras' documented ones, written out below.

usage: camera_conformance.py SERVER [--emulator WINE-RUNNER]"""
import re
import sys
import time
from datetime import datetime, timezone

from alpaca_client import AlpacaError, Camera, Server, management

NOT_IMPLEMENTED, INVALID_VALUE, VALUE_NOT_SET, NOT_CONNECTED, INVALID_OPERATION = 0x400, 0x401, 0x402, 0x407, 0x40B

# name: full frame, pixel size, binned frame per bin factor, maxadu, transmitted element type, cooled,
# guide port, R pixel of the full frame's mosaic (None: mono), shortest step of the exposure clock (s)
CAMERAS = {
    "KELMO": dict(size=(3328, 2030), pixel=5.4, bins={1: (3328, 2030), 2: (1664, 1015), 4: (832, 508)},
                  maxadu=65535, element=8, cooled=True, guide=False, red=None, step=0.001),
    "ARDEN-52": dict(size=(1280, 1024), pixel=5.2, bins={1: (1280, 1024), 2: (640, 512)},
                     maxadu=255, element=6, cooled=False, guide=True, red=None, step=1e-6),
    "HALVIX": dict(size=(1280, 1024), pixel=5.2, bins={1: (1280, 1024)},
                   maxadu=255, element=6, cooled=False, guide=True, red=(0, 1), step=40 / 1063 / 1000),
}
DEVICESTATE_NAMES = {"CameraState", "CCDTemperature", "CoolerPower", "HeatSinkTemperature", "ImageReady",
                     "IsPulseGuiding", "PercentCompleted", "TimeStamp"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def expect_error(number, what, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
        check(False, f"{what}: no error, expected 0x{number:X}")
    except AlpacaError as e:
        check(e.number == number, f"{what}: 0x{e.number:X}, expected 0x{number:X}")


def wait_until(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    check(False, f"{what} within {seconds} s")
    return False


def connect(cam):
    start = time.monotonic()
    cam.put("connect")
    check(time.monotonic() - start < 1, "connect returns within 1 s")
    wait_until("connecting clears", lambda: not cam.get("connecting"), 5)
    check(cam.get("connected") is True, "connected after connect")


def expose(cam, seconds=0.5):
    started = datetime.now(timezone.utc)
    t = time.monotonic()
    cam.put("startexposure", Duration=seconds, Light=True)
    check(time.monotonic() - t < 1, "startexposure returns at once")
    wait_until("the image is ready", lambda: cam.get("imageready"), 60)
    check(cam.get("camerastate") == 0, "idle after the exposure")
    return started


def facts(cam, name, f):
    check(cam.get("interfaceversion") == 4, "interface version 4")
    check(cam.get("name") == name, f"name {name}")
    check(len(cam.get("description")) <= 68, "description at most 68 characters")
    check(cam.get("supportedactions") == [], "no actions")
    check((cam.get("cameraxsize"), cam.get("cameraysize")) == f["size"], f"{name} sensor size")
    check(cam.get("pixelsizex") == f["pixel"] and cam.get("pixelsizey") == f["pixel"], f"{name} pixel size")
    check(cam.get("maxadu") == f["maxadu"], f"{name} maxadu")
    check(cam.get("maxbinx") == max(f["bins"]) == cam.get("maxbiny"), f"{name} maxbin")
    check(cam.get("canasymmetricbin") is False, "symmetric binning only")
    check(cam.get("sensorname") != "", "sensor name")
    check(cam.get("exposuremin") <= cam.get("exposuremax"), "exposuremin <= exposuremax")
    check(abs(cam.get("exposuremin") - f["step"]) < 1e-9, f"{name} exposuremin is the clock's step")
    check(cam.get("hasshutter") is False, "no shutter")
    check(cam.get("cansetccdtemperature") is f["cooled"], f"{name} cansetccdtemperature")
    check(cam.get("canpulseguide") is f["guide"], f"{name} canpulseguide")
    check(cam.get("canstopexposure") is False, "no camera stops an exposure early")
    # Gain and offset in exactly one mode; the range mode refuses one past each end.
    gmin, gmax = cam.get("gainmin"), cam.get("gainmax")
    check(gmin < gmax, "a gain range")
    check(cam.error_of("GET", "gains") == NOT_IMPLEMENTED, "no gain list beside the range")
    for bad in (gmin - 1, gmax + 1):
        check(cam.error_of("PUT", "gain", Gain=bad) == INVALID_VALUE, f"gain {bad} refused")
    cam.put("gain", Gain=gmax)
    check(cam.get("gain") == gmax, "gain set and read back")
    if cam.error_of("GET", "offsetmin") == 0:
        omin, omax = cam.get("offsetmin"), cam.get("offsetmax")
        check(cam.error_of("GET", "offsets") == NOT_IMPLEMENTED, "no offset list beside the range")
        for bad in (omin - 1, omax + 1):
            check(cam.error_of("PUT", "offset", Offset=bad) == INVALID_VALUE, f"offset {bad} refused")
        cam.put("offset", Offset=omin)
        check(cam.get("offset") == omin, "offset set and read back")
    else:
        for member in ("offsetmax", "offsets", "offset"):
            check(cam.error_of("GET", member) == NOT_IMPLEMENTED, f"{member} not implemented without an offset")
    modes = cam.get("readoutmodes")
    check(modes == (["Normal", "Fast"] if cam.get("canfastreadout") else ["Normal"]), "readout modes")
    for i in range(len(modes)):
        cam.put("readoutmode", ReadoutMode=i)
        check(cam.get("readoutmode") == i, "readout mode read back")
    check(cam.error_of("PUT", "readoutmode", ReadoutMode=len(modes)) == INVALID_VALUE, "readout mode past the list")
    cam.put("readoutmode", ReadoutMode=0)
    # Mosaic phase.
    if f["red"] is None:
        check(cam.get("sensortype") == 0, "monochrome")
        for member in ("bayeroffsetx", "bayeroffsety"):
            check(cam.error_of("GET", member) == NOT_IMPLEMENTED, f"{member} not implemented on mono sensors")
    else:
        check(cam.get("sensortype") == 2, "RGGB for a Bayer sensor")
        check((cam.get("bayeroffsetx"), cam.get("bayeroffsety")) == f["red"], "R pixel of the full frame")
        # One column in, the R pixel moves to the other column (GBRG at 0,0 gives BGGR's order, R at 1,1).
        cam.put("startx", StartX=1)
        check((cam.get("bayeroffsetx"), cam.get("bayeroffsety")) == (1 - f["red"][0], f["red"][1]),
              "R pixel after the sub-frame corner")
        cam.put("startx", StartX=0)
    names = {entry["Name"] for entry in cam.get("devicestate")}
    check(names <= DEVICESTATE_NAMES and {"CameraState", "ImageReady", "PercentCompleted"} <= names, f"devicestate {names}")


def before_first_exposure(cam):
    check(cam.get("imageready") is False, "no image before the first exposure")
    for member in ("lastexposureduration", "lastexposurestarttime", "imagearray"):
        check(cam.error_of("GET", member) in (VALUE_NOT_SET, INVALID_OPERATION), f"{member} before any exposure")
    try:
        cam.image_bytes()
        check(False, "ImageBytes before any exposure")
    except AlpacaError as e:
        check(e.number in (VALUE_NOT_SET, INVALID_OPERATION), "ImageBytes error before any exposure")


def binning_and_exposures(cam, name, f):
    check(cam.get("binx") == 1 and cam.get("biny") == 1, "bin 1 at start")
    maxbin = max(f["bins"])
    for bad in (0, maxbin + 1):
        check(cam.error_of("PUT", "binx", BinX=bad) == INVALID_VALUE, f"BinX {bad} refused")
        check(cam.error_of("PUT", "biny", BinY=bad) == INVALID_VALUE, f"BinY {bad} refused")
    for b in range(1, maxbin + 1):
        if b not in f["bins"]:
            check(cam.error_of("PUT", "binx", BinX=b) == INVALID_VALUE, f"{name} has no bin {b}")
            continue
        width, height = f["bins"][b]
        cam.put("binx", BinX=b)
        cam.put("biny", BinY=b)
        check(cam.get("binx") == b and cam.get("biny") == b, f"bin {b} read back")
        # Refusals at the edges of the binned frame.
        check(cam.error_of("PUT", "numx", NumX=width + 1) == INVALID_VALUE, f"bin {b}: NumX one past the frame")
        check(cam.error_of("PUT", "numy", NumY=height + 1) == INVALID_VALUE, f"bin {b}: NumY one past the frame")
        check(cam.error_of("PUT", "startx", StartX=width) == INVALID_VALUE, f"bin {b}: StartX outside")
        check(cam.error_of("PUT", "starty", StartY=-1) == INVALID_VALUE, f"bin {b}: StartY outside")
        cam.put("startx", StartX=0)
        cam.put("starty", StartY=0)
        cam.put("numx", NumX=width)
        cam.put("numy", NumY=height)
        started = expose(cam)
        element, d1, d2, samples = cam.image_bytes()
        check((d1, d2) == (width, height), f"{name} bin {b}: image {d1}x{d2}, expected {width}x{height}")
        check(element == f["element"], f"{name}: transmitted element type {element}")
        check(max(samples) <= f["maxadu"] and max(samples) > min(samples), f"{name} bin {b}: samples vary within maxadu")
        duration = cam.get("lastexposureduration")
        check(abs(duration - 0.5) <= 0.01, f"{name}: lastexposureduration {duration} within 2 % of 0.5")
        text = cam.get("lastexposurestarttime")
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,7})?", text) is not None, f"start time format {text}")
        stamp = datetime.fromisoformat(text[:23]).replace(tzinfo=timezone.utc)
        check(abs((stamp - started).total_seconds()) < 2, f"start time {text} within 2 s of the request")
    cam.put("binx", BinX=1)
    width, height = f["bins"][1]
    cam.put("numx", NumX=width)
    cam.put("numy", NumY=height)
    # Refused at startexposure: a sub-frame that overhangs, a negative duration.
    cam.put("startx", StartX=width - 10)
    expect_error(INVALID_VALUE, "a sub-frame past the edge at startexposure", cam.put, "startexposure", Duration=0.1, Light=True)
    cam.put("startx", StartX=0)
    expect_error(INVALID_VALUE, "a negative duration", cam.put, "startexposure", Duration=-1, Light=True)


def subframe_and_element_order(cam, name, f):
    # A small sub-frame: ImageBytes and JSON of the same image agree, element for element, and the
    # geometry is NumX x NumY with x outermost.
    cam.put("binx", BinX=1)
    cam.put("startx", StartX=5)
    cam.put("starty", StartY=3)
    cam.put("numx", NumX=40)
    cam.put("numy", NumY=30)
    expose(cam, 0.2)
    element, d1, d2, flat = cam.image_bytes()
    array = cam.image_json()
    check((d1, d2) == (40, 30) and len(array) == 40 and all(len(column) == 30 for column in array),
          f"{name}: sub-frame geometry [x][y]")
    check(all(flat[x * 30 + y] == array[x][y] for x in range(40) for y in range(30)),
          f"{name}: ImageBytes in x-outer, y-fastest order equals the JSON array")
    cam.put("startx", StartX=0)
    cam.put("starty", StartY=0)
    cam.put("numx", NumX=f["size"][0])
    cam.put("numy", NumY=f["size"][1])


def asynchronous_exposure(cam):
    # A long exposure is seen running: 2 s of real time at the test's clock speed-up, so that the
    # three requests below come while it runs even on a loaded machine (200 ms under Wine on 2 busy
    # cores was not enough).
    cam.put("startexposure", Duration=200, Light=True)
    state = cam.get("camerastate")
    check(state in (1, 2, 3, 4), f"running exposure state {state}")
    check(cam.get("imageready") is False, "no image while the exposure runs")
    expect_error(INVALID_OPERATION, "a second exposure while one runs", cam.put, "startexposure", Duration=1, Light=True)
    wait_until("the long exposure is delivered", lambda: cam.get("imageready"), 60)
    check(abs(cam.get("lastexposureduration") - 200) <= 0.4, "long exposure's duration")


def cooler(cam, f):
    if not f["cooled"]:
        for member in ("ccdtemperature", "coolerpower", "cooleron", "setccdtemperature"):
            check(cam.error_of("GET", member) == NOT_IMPLEMENTED, f"{member} not implemented without a cooler")
        return
    t = cam.get("ccdtemperature")
    check(-273.15 <= t <= 1000, f"ccd temperature {t}")
    check(cam.get("cangetcoolerpower") is True, "cooler power readable")
    for point in range(20, -25, -5):
        cam.put("setccdtemperature", SetCCDTemperature=point)
        check(cam.get("setccdtemperature") == point, f"set point {point} read back")
    for bad in (-273.16, -300, 100):
        check(cam.error_of("PUT", "setccdtemperature", SetCCDTemperature=bad) == INVALID_VALUE, f"set point {bad} refused")
    for on in (True, False, True):
        cam.put("cooleron", CoolerOn=on)
        check(cam.get("cooleron") is on, f"cooler {on} read back")
    wait_until("the cooler drives", lambda: cam.get("coolerpower") > 0, 10)
    power = cam.get("coolerpower")
    check(0 <= power <= 100, f"cooler power {power}")
    cam.put("cooleron", CoolerOn=False)


def guiding(cam, f):
    if not f["guide"]:
        check(cam.error_of("PUT", "pulseguide", Direction=0, Duration=100) == NOT_IMPLEMENTED, "no guide port")
        return
    for direction in range(4):
        t = time.monotonic()
        cam.put("pulseguide", Direction=direction, Duration=400)
        check(time.monotonic() - t < 1, "pulseguide returns within 1 s")
        check(cam.get("ispulseguiding") is True, f"guiding during the pulse ({direction})")
        wait_until("the pulse ends", lambda: not cam.get("ispulseguiding"), 3)
    check(cam.error_of("PUT", "pulseguide", Direction=4, Duration=100) == INVALID_VALUE, "direction 4 refused")
    check(cam.error_of("PUT", "pulseguide", Direction=0, Duration=-1) == INVALID_VALUE, "a negative pulse refused")


def abort_and_stop_when_idle(cam):
    for member, can in (("abortexposure", "canabortexposure"), ("stopexposure", "canstopexposure")):
        error = cam.error_of("PUT", member)
        check((error == 0) == cam.get(can), f"{member} when idle agrees with {can}")


def run(program, emulator):
    with Server(program, "KELMO ARDEN:1 HALVIX", emulator=emulator) as server:
        devices = management(server.base, "/management/v1/configureddevices")
        by_name = {d["DeviceName"]: d for d in devices}
        check(set(by_name) == set(CAMERAS), f"devices {sorted(by_name)}")
        check([d["DeviceNumber"] for d in devices] == list(range(len(devices))), "device numbers 0, 1, ...")
        ids = [d["UniqueID"] for d in devices]
        check(len(set(ids)) == len(ids) and all(len(re.sub("[^0-9a-f]", "", i)) >= 12 for i in ids),
              "distinct UniqueIDs of at least 48 bits")
        check(management(server.base, "/management/apiversions") == [1], "API version 1")
        check(set(management(server.base, "/management/v1/description")) ==
              {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"}, "server description")
        for name, f in CAMERAS.items():
            print("---", name, flush=True)
            cam = Camera(server.base, by_name[name]["DeviceNumber"])
            check(cam.error_of("GET", "camerastate") == NOT_CONNECTED, "not connected before connect")
            connect(cam)
            facts(cam, name, f)
            before_first_exposure(cam)
            binning_and_exposures(cam, name, f)
            subframe_and_element_order(cam, name, f)
            asynchronous_exposure(cam)
            cooler(cam, f)
            guiding(cam, f)
            abort_and_stop_when_idle(cam)
        # Two devices expose at once.
        kelmo, arden = (Camera(server.base, by_name[n]["DeviceNumber"]) for n in ("KELMO", "ARDEN-52"))
        kelmo.put("startexposure", Duration=5, Light=True)
        arden.put("startexposure", Duration=5, Light=True)
        for cam in (kelmo, arden):
            wait_until("both devices deliver", lambda: cam.get("imageready"), 60)
        for cam in (kelmo, arden):
            cam.put("disconnect")
            check(cam.get("connected") is False, "disconnected")
    # The same UniqueIDs after a restart.
    with Server(program, "KELMO ARDEN:1 HALVIX", emulator=emulator) as server:
        again = management(server.base, "/management/v1/configureddevices")
        check([d["UniqueID"] for d in again] == ids, "UniqueIDs kept across restarts")


if __name__ == "__main__":
    emulator = sys.argv[sys.argv.index("--emulator") + 1] if "--emulator" in sys.argv else None
    run(sys.argv[1], emulator)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
