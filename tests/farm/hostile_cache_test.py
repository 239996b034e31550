"""The built rc against a hostile cache server of this test's own on 127.0.0.1: answers that
announce or send gigabytes (a manifest, an object behind a valid manifest, a chunked body without
a length), one that trickles, and junk that comes late. Every run must write the outputs of a run
without cache and end with its status, its memory must stay near that run's, and it must end in
seconds: each read has a ceiling, a stalled transfer is a fault, and a cache whose answers are
junk is given up after a few.

    python3 tests/farm/hostile_cache_test.py <build folder>
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from farmlib import Checks, Rig, files_below, from_cache, warnings  # noqa: E402

EIGHT_GIB = 8 << 30
CHUNK = b"\0" * 65536


class Hostile(http.server.BaseHTTPRequestHandler):
    """The first part of the path picks the behaviour; PUTs are taken and dropped."""
    protocol_version = "HTTP/1.1"
    honest = None  # a folder cache whose manifests the "objects" behaviour serves as they are

    def log_message(self, *args):
        pass

    def zeros(self, length=EIGHT_GIB, chunked=False):
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for _ in range(EIGHT_GIB // len(CHUNK)):
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(CHUNK) + CHUNK + b"\r\n")
                else:
                    self.wfile.write(CHUNK)
        except OSError:
            pass  # the client hung up: what a ceiling does

    def do_GET(self):
        behaviour, _, name = self.path.lstrip("/").partition("/")
        if behaviour == "zeros":
            return self.zeros()
        if behaviour == "chunked":
            return self.zeros(chunked=True)
        if behaviour == "objects":
            if name.startswith("ac/"):
                path = os.path.join(Hostile.honest, name)
                if not os.path.exists(path):
                    return self.answer(404, b"")
                with open(path, "rb") as f:
                    return self.answer(200, f.read())
            return self.zeros()
        if behaviour in ("slowhits", "slowmisses"):
            # Honest answers, a second late: slower than converting these small files.
            time.sleep(1)
            path = os.path.join(Hostile.honest, name)
            if behaviour == "slowmisses" or not os.path.exists(path):
                return self.answer(404, b"")
            with open(path, "rb") as f:
                return self.answer(200, f.read())
        if behaviour == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return None
        if behaviour == "late":
            # Headers at once, ten bytes of junk two seconds later: no stall, just a useless cache.
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            time.sleep(2)
            self.wfile.write(b"junk junk\n")
            return None
        return self.answer(404, b"")

    def do_PUT(self):
        length = int(self.headers.get("Content-Length", "0"))
        while length > 0:
            length -= len(self.rfile.read(min(length, 1 << 20)))
        self.answer(201, b"")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def run_measured(rig, *args):
    """Status, console lines, peak resident memory in MB and seconds of one run of rc."""
    started = time.monotonic()
    process = subprocess.Popen([rig.rc, *args], cwd=rig.root, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return (process.returncode, output.decode("latin-1").splitlines(), usage.ru_maxrss / 1024,
            time.monotonic() - started)


def main():
    rig = Rig(sys.argv[1])
    checks = Checks()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hostile)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        rig.make_tree(copies=1)
        common = ["src/", "/p=PC", "/threads=4"]
        status, lines, reference_mb, _ = run_measured(rig, *common, "/targetroot=reference")
        reference = files_below(rig.path("reference"))
        quiet = len(warnings(lines))
        checks.case = "reference"
        checks.check(status == 0 and len(reference) == 24, f"status {status}, {len(reference)} outputs")

        # A valid folder cache whose manifests the "objects" behaviour serves, with 8 GiB objects.
        Hostile.honest = rig.path("honest")
        run_measured(rig, *common, "/targetroot=filling", f"/cache={Hostile.honest}")

        # (name, cache, the words of the warnings expected, the most seconds)
        cases = [
            ("8 GiB manifests", f"{url}/zeros", ["longer than the 65536 bytes expected",
                                                 "not used for the rest of the run (3 of its 3"], 20),
            ("endless chunked manifests", f"{url}/chunked", ["longer than the 65536 bytes"], 20),
            ("8 GiB objects behind valid manifests", f"{url}/objects", ["bytes expected"], 20),
            ("a trickle", f"{url}/trickle", ["not used for the rest of the run"], 20),
            ("junk after two seconds", f"{url}/late", ["holds corrupt data",
                                                      "not used for the rest of the run"], 12),
            ("right answers, a second late", f"{url}/slowhits",
             ["answers were corrupt or slower than converting, the last: a hit took"], 12),
            ("misses, a second late", f"{url}/slowmisses",
             ["answers were corrupt or slower than converting, the last: a look-up took"], 12),
        ]
        for number, (name, cache, words, most) in enumerate(cases):
            checks.case = name
            target = f"out{number}"
            got, lines, peak_mb, took = run_measured(rig, *common, f"/targetroot={target}",
                                                     f"/cache={cache}")
            checks.check(got == status, f"status {got}, without cache {status}")
            checks.check(files_below(rig.path(target)) == reference, "outputs differ from a run without cache")
            # A slow cache's right answers are used until it is given up: one per thread at most
            # after the third.
            most_hits = 6 if "slowhits" in cache else 0
            checks.check(len(from_cache(lines)) <= most_hits,
                         f"{len(from_cache(lines))} files from a hostile cache")
            found = [line for line in warnings(lines)[quiet:] if "cache " in line]
            for word in words:
                checks.check(any(word in line for line in found), f"no warning saying '{word}': {found}")
            checks.check(len(found) <= 2, f"{len(found)} cache warnings: {found}")
            checks.check(peak_mb < reference_mb + 100,
                         f"peak {peak_mb:.0f} MB, without cache {reference_mb:.0f} MB")
            checks.check(took < most, f"the run took {took:.1f} s")
            print(f"{name}: status {got}, peak {peak_mb:.0f} MB (without cache {reference_mb:.0f}), "
                  f"{took:.2f} s, warnings {found}", flush=True)
    finally:
        server.shutdown()
        rig.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
