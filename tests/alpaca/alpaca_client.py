"""A small Alpaca camera client written from the protocol's facts, apart from the server's code:
GET with query parameters, PUT with a form body, ImageBytes decoding, discovery. Also starts and
stops a server for a test."""
import json
import os
import socket
import struct
import subprocess
import time

import requests

ERRORS = {"not implemented": 0x400, "invalid value": 0x401, "value not set": 0x402, "not connected": 0x407,
          "invalid operation": 0x40B, "action not implemented": 0x40C}


class AlpacaError(Exception):
    def __init__(self, number, message):
        super().__init__(f"0x{number:X}: {message}")
        self.number = number


class Server:
    """kelvarin_alpaca on 127.0.0.1 on a free port, with the simulated cameras given, stopped at exit."""

    def __init__(self, program, cameras, discovery_port=0, extra=(), emulator=None, time_scale="0.01"):
        self.port = free_port()
        env = dict(os.environ, KELVARIN_SIM_CAMERAS=cameras, KELVARIN_SIM_TIME_SCALE=time_scale)
        command = ([emulator] if emulator else []) + [program, "--port", str(self.port), "--bind", "127.0.0.1",
                                                      "--discovery-port", str(discovery_port), *extra]
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=None, text=True)
        self.base = f"http://127.0.0.1:{self.port}"
        try:
            self.wait_listening(60)
        except BaseException:
            self.stop()  # a server left running would hold the test's output open
            raise

    def wait_listening(self, seconds):
        # Not listening yet, or (a loaded machine, a starting Wine) too slow to answer: ask again.
        deadline = time.monotonic() + seconds
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"the server ended with {self.process.returncode}")
            try:
                requests.get(self.base + "/management/apiversions", timeout=2)
                return
            except (requests.ConnectionError, requests.Timeout):
                if time.monotonic() > deadline:
                    raise RuntimeError("the server did not start listening")
                time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Camera:
    """One camera device: members by their lower-case names."""

    def __init__(self, base, number, client_id=4711):
        self.url = f"{base}/api/v1/camera/{number}/"
        self.session = requests.Session()
        self.client_id = client_id
        self.transaction = 0

    def _common(self):
        self.transaction += 1
        return {"ClientID": str(self.client_id), "ClientTransactionID": str(self.transaction)}

    @staticmethod
    def _check(response, transaction):
        assert response.status_code == 200, f"HTTP {response.status_code}: {response.text[:200]}"
        assert response.headers["Content-Type"].startswith("application/json"), response.headers["Content-Type"]
        body = response.json()
        assert body["ClientTransactionID"] == transaction, body
        assert body["ServerTransactionID"] >= 1, body
        if body["ErrorNumber"] != 0:
            raise AlpacaError(body["ErrorNumber"], body["ErrorMessage"])
        assert body["ErrorMessage"] == "", body
        return body.get("Value")

    def get(self, member, **parameters):
        query = self._common()
        query.update({k: str(v) for k, v in parameters.items()})
        return self._check(self.session.get(self.url + member, params=query, timeout=30), self.transaction)

    def put(self, member, **parameters):
        form = self._common()
        form.update({k: (str(v) if not isinstance(v, bool) else ("True" if v else "False")) for k, v in parameters.items()})
        return self._check(self.session.put(self.url + member, data=form, timeout=30), self.transaction)

    def error_of(self, verb, member, **parameters):
        """The error number a member answers (0: none)."""
        try:
            (self.get if verb == "GET" else self.put)(member, **parameters)
            return 0
        except AlpacaError as e:
            return e.number

    def image_bytes(self):
        """(element type, width, height, samples as a list in x-outer, y-fastest order, header)."""
        self.transaction += 1
        r = self.session.get(self.url + "imagearray", params={"ClientTransactionID": str(self.transaction)},
                             headers={"Accept": "application/imagebytes"}, timeout=120)
        assert r.status_code == 200, r.status_code
        assert r.headers["Content-Type"] == "application/imagebytes", r.headers["Content-Type"]
        data = r.content
        fields = struct.unpack_from("<11I", data, 0)
        version, error, client, server, start, image_type, sent_type, rank, d1, d2, d3 = fields
        assert version == 1 and start == 44, fields
        assert client == self.transaction, fields
        if error:
            raise AlpacaError(error, data[start:].decode("utf-8"))
        assert image_type == 2 and rank == 2 and d3 == 0, fields
        size = {6: 1, 8: 2, 1: 2, 2: 4}[sent_type]
        code = {6: "B", 8: "H", 1: "h", 2: "i"}[sent_type]
        body = data[start:]
        assert len(body) == d1 * d2 * size, (len(body), d1, d2, size)
        samples = struct.unpack(f"<{d1 * d2}{code}", body)
        return sent_type, d1, d2, samples

    def image_json(self):
        self.transaction += 1
        r = self.session.get(self.url + "imagearray", params={"ClientTransactionID": str(self.transaction)}, timeout=120)
        assert r.status_code == 200
        body = r.json()
        assert body["ClientTransactionID"] == self.transaction
        if body["ErrorNumber"]:
            raise AlpacaError(body["ErrorNumber"], body["ErrorMessage"])
        assert body["Type"] == 2 and body["Rank"] == 2, (body["Type"], body["Rank"])
        return body["Value"]


def management(base, path):
    r = requests.get(base + path, params={"ClientTransactionID": "9"}, timeout=10)
    assert r.status_code == 200 and r.headers["Content-Type"].startswith("application/json")
    body = r.json()
    assert body["ErrorNumber"] == 0 and body["ClientTransactionID"] == 9, body
    return body["Value"]


def discover(port, message=b"alpacadiscovery1", timeout=5.0):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(message, ("127.0.0.1", port))
        data, _ = s.recvfrom(1024)
        return json.loads(data)
