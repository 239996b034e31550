"""The shared cache against the real nginx that tools/farm.sh starts (RC_CACHE_URL ...): hits and
misses, a corrupt object, a corrupt manifest, a refused write, nothing listening, a server that
never answers, slow junk, rc installed anew with a plain copy, who may write (a 403 location, a
token, basic authentication, https with the farm's own authority, the modes), the redaction of a
password, the folder cache's upkeep, and the server stopped in the middle of a run. Every run
must write exactly the outputs of a run without cache, end with its status, and warn once per
kind of fault at most.

    tools/farm.sh --no-slurm python3 tests/farm/cache_test.py <build folder>
"""
import glob
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from farmlib import (Checks, Rig, SKIP, cache_summary, cache_warnings, files_below, from_cache,  # noqa: E402
                     warnings)


def silent_server():
    """A server that accepts connections and never answers: (url, stop)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []
    stopping = threading.Event()

    def serve():
        listener.settimeout(0.2)
        while not stopping.is_set():
            try:
                connection, _ = listener.accept()
                held.append(connection)
            except OSError:
                pass

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()

    def stop():
        stopping.set()
        thread.join()
        for connection in held:
            connection.close()
        listener.close()

    return f"http://127.0.0.1:{listener.getsockname()[1]}/cache", stop


def closed_port_url():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"http://127.0.0.1:{port}/cache"


def flip_one_object(folder):
    objects = sorted(glob.glob(os.path.join(folder, "cas", "*")))
    with open(objects[0], "r+b") as f:
        data = bytearray(f.read())
        data[len(data) // 2] ^= 0xFF
        f.seek(0)
        f.write(data)


def truncate_one_manifest(folder):
    manifests = sorted(glob.glob(os.path.join(folder, "ac", "*")))
    with open(manifests[0], "r+b") as f:
        f.truncate(10)


def manifest_times(folder):
    """{manifest: last write in ns} of a cache folder: what a run stored shows as new or newer."""
    return {name: os.stat(name).st_mtime_ns for name in glob.glob(os.path.join(folder, "ac", "*"))}


def main():
    if "RC_CACHE_URL" not in os.environ:
        print("SKIP: run me through tools/farm.sh (no RC_CACHE_URL)")
        return SKIP
    rig = Rig(sys.argv[1])
    checks = Checks()
    try:
        rig.make_tree(copies=4)
        url = os.environ["RC_CACHE_URL"]
        data = os.path.join(os.environ["RC_CACHE_DATA"], "cache")
        folder_cache = rig.path("shared-disk-cache")
        common = ["src/", "/p=PC", "/threads=4"]

        status, lines = rig.run(*common, "/targetroot=reference")
        reference = files_below(rig.path("reference"))
        reference_warnings = len(warnings(lines))
        checks.case = "reference"
        checks.check(len(reference) == 96, f"{len(reference)} outputs instead of 96")

        hanging_url, stop_hanging = silent_server()
        # (name, cache, prepare, cache warnings expected, all from the cache)
        cases = [
            ("cold cache stores", url, None, 0, False),
            ("warm cache hits", url, None, 0, True),
            ("corrupt cas object", url, lambda: flip_one_object(data), 1, False),
            ("corrupt manifest", url, lambda: truncate_one_manifest(data), 1, False),
            # The files whose objects were corrupt stored their correct outputs again.
            ("healed after corruption", url, None, 0, True),
            ("write refused", os.environ["RC_CACHE_RO_URL"], None, 1, False),
            ("nothing listening", closed_port_url(), None, 1, False),
            ("server never answers", hanging_url, None, 1, False),
            # Junk, slowly: corrupt data, then given up after three answers (two warnings).
            ("slow junk", os.environ["RC_CACHE_JUNK_URL"], None, 2, False),
            ("cold folder cache", folder_cache, None, 0, False),
            ("warm folder cache", folder_cache, None, 0, True),
        ]
        for number, (name, cache, prepare, expected, all_hits) in enumerate(cases):
            checks.case = name
            if prepare:
                prepare()
            target = f"out{number}"
            started = time.monotonic()
            got_status, lines = rig.run(*common, f"/targetroot={target}", f"/cache={cache}")
            took = time.monotonic() - started
            checks.check(got_status == status, f"status {got_status}, without cache {status}")
            checks.check(files_below(rig.path(target)) == reference, "outputs differ from a run without cache")
            checks.check(len(cache_warnings(lines)) == expected,
                         f"{len(cache_warnings(lines))} cache warnings: {cache_warnings(lines)}")
            checks.check(len(warnings(lines)) == reference_warnings + expected, "other warnings appeared")
            hits = len(from_cache(lines))
            if all_hits:
                checks.check(hits == len(reference), f"{hits} of {len(reference)} files from the cache")
            elif expected == 1 and name.startswith("corrupt"):
                # Only the files sharing the corrupt object (the tree holds 4 copies of each
                # picture) convert, and their correct outputs replace it; the others still hit.
                checks.check(len(reference) - 4 <= hits < len(reference),
                             f"{hits} of {len(reference)} files from the cache")
            elif expected == 0:
                checks.check(hits == 0, f"{hits} files from a cold cache")
            checks.check(took < (15 if name == "slow junk" else 60), f"the run took {took:.1f} s")
            print(f"{name}: status {got_status}, {hits} from cache, "
                  f"{len(cache_warnings(lines))} warning(s), {took:.2f} s", flush=True)
        stop_hanging()
        reference_manifests = sorted(os.listdir(os.path.join(data, "ac")))

        # rc and its plug-in installed on another node with a plain `cp` (new times): the same
        # files, so the same converter, and every file hits; one byte more in the plug-in is
        # another converter.
        for name, changed, hits_expected in (("copied with new times", False, len(reference)),
                                              ("plug-in changed", True, 0)):
            checks.case = name
            other = rig.path(f"bin-{len(name)}")
            os.makedirs(other)
            for file in os.listdir(rig.bin):
                shutil.copy(os.path.join(rig.bin, file), other)
                later = time.time() + 3600
                os.utime(os.path.join(other, file), (later, later))
            if changed:
                with open(os.path.join(other, "ZurozidoVavidareTexture.dll"), "ab") as f:
                    f.write(b"x")
            result = subprocess.run([os.path.join(other, "rc"), *common, f"/targetroot={other}-out",
                                     f"/cache={url}"], cwd=rig.root, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            lines = result.stdout.decode("latin-1").splitlines()
            checks.check(result.returncode == status, f"status {result.returncode}")
            checks.check(len(from_cache(lines)) == hits_expected,
                         f"{len(from_cache(lines))} of {len(reference)} files from the cache")
            checks.check(files_below(f"{other}-out") == reference, "outputs differ from a run without cache")

        # Who may write: a location that refuses PUT keeps its hits (half the manifests copied
        # there: those hit, the rest convert and are not stored), and one that takes PUT only with
        # credentials, from the environment, a file or the URL.
        ro = os.path.join(os.environ["RC_CACHE_DATA"], "ro")
        shutil.copytree(os.path.join(data, "cas"), os.path.join(ro, "cas"))
        os.makedirs(os.path.join(ro, "ac"))
        manifests = reference_manifests
        for name in manifests[: len(manifests) // 2]:
            shutil.copy(os.path.join(data, "ac", name), os.path.join(ro, "ac"))
        secrets_file = rig.path("cache.auth")
        with open(secrets_file, "w") as f:
            f.write(f"# the farm's builders\ntoken={os.environ['RC_FARM_TOKEN']}\n")
        token_url, basic_url = os.environ["RC_CACHE_TOKEN_URL"], os.environ["RC_CACHE_BASIC_URL"]
        user, password = os.environ["RC_FARM_USER"], os.environ["RC_FARM_PASSWORD"]
        host_part = basic_url.split("://", 1)[1]
        with_user = f"http://{user}:{password}@{host_part}"
        # (name, cache, keys, environment, hits, cache warnings, stored)
        access = [
            ("403 on PUT keeps its hits", os.environ["RC_CACHE_RO_URL"], [], {}, len(manifests) // 2, 1, False),
            ("no token: read only", token_url, [], {}, 0, 1, False),
            ("token from the environment", token_url, [], {"RC_CACHE_TOKEN": os.environ["RC_FARM_TOKEN"]},
             0, 0, True),
            ("reading needs no token", token_url, [], {}, len(reference), 0, False),
            ("token from a file", f"{token_url}/file", [f"/cacheauth={secrets_file}"],
             {"RC_CACHE_TOKEN": "wrong"}, 0, 0, True),
            ("user from the environment", basic_url, [],
             {"RC_CACHE_USER": user, "RC_CACHE_PASSWORD": password}, 0, 0, True),
            ("user in the URL", f"{with_user}/url", [], {}, 0, 0, True),
            ("https without the studio's authority", os.environ["RC_CACHE_TLS_URL"], [], {}, 0, 1, False),
            ("https with /cacheca", os.environ["RC_CACHE_TLS_URL"] + "/tls",
             [f"/cacheca={os.environ['RC_CACHE_CA']}"], {}, 0, 0, True),
            ("cachemode=read stores nothing", f"{url}/readonly", ["/cachemode=read"], {}, 0, 0, False),
            ("cachemode=write fetches nothing", url, ["/cachemode=write"], {}, 0, 0, True),
        ]
        for number, (name, cache, keys, env, hits_expected, expected, stored) in enumerate(access):
            checks.case = name
            target = f"access{number}"
            path_part = cache.split("://", 1)[1].split("/", 1)[1]
            folder = os.path.join(os.environ["RC_CACHE_DATA"], path_part)
            before = manifest_times(folder)
            started = time.monotonic()
            got_status, lines = rig.run(*common, f"/targetroot={target}", f"/cache={cache}", *keys, env=env)
            took = time.monotonic() - started
            written = [name for name, when in manifest_times(folder).items() if before.get(name) != when]
            summary = cache_summary(lines)
            checks.check(got_status == status, f"status {got_status}")
            checks.check(files_below(rig.path(target)) == reference, "outputs differ from a run without cache")
            checks.check(len(from_cache(lines)) == hits_expected,
                         f"{len(from_cache(lines))} files from the cache, not {hits_expected}")
            checks.check(summary.get("hits") == hits_expected, f"the /cache line says {summary}")
            checks.check(len(cache_warnings(lines)) == expected,
                         f"{len(cache_warnings(lines))} cache warnings: {cache_warnings(lines)}")
            checks.check(bool(written) == stored, f"{len(written)} manifests stored")
            checks.check(took < 30, f"the run took {took:.1f} s")
            print(f"{name}: {len(from_cache(lines))} hits, {len(written)} stored, "
                  f"{cache_warnings(lines)}, {took:.2f} s", flush=True)

        # A password in a cache URL is shown nowhere: console, log files, the summary.
        checks.case = "redaction"
        got_status, lines = rig.run(*common, "/targetroot=redacted", f"/cache={with_user}/redacted",
                                    "/summary=report.json", cwd=rig.root)
        checks.check(got_status == status, f"status {got_status}")
        console = "\n".join(lines)
        checks.check(password not in console, "the password is on the console")
        checks.check(f"{user}:***@" in console, "the console does not show the URL redacted")
        for log_name in os.listdir(rig.bin):
            if log_name.startswith("rc_log"):
                with open(os.path.join(rig.bin, log_name), "rb") as f:
                    checks.check(password.encode() not in f.read(), f"the password is in {log_name}")
        with open(rig.path("report.json"), "rb") as f:
            report = f.read()
        checks.check(password.encode() not in report, "the password is in the summary")
        checks.check(f"{user}:***@".encode() in report, "the summary's commandLine is not redacted")
        # A wrong cache key is an error before any file converts.
        checks.case = "a wrong cache key"
        got_status, lines = rig.run(*common, "/targetroot=wrong", f"/cache={url}", "/cachemode=readonly")
        checks.check(got_status == 1, f"status {got_status}")
        checks.check(any("/cachemode=readonly is none of readwrite, read, write" in line for line in lines),
                     "no error naming the key")
        checks.check(not os.path.exists(rig.path("wrong")), "files were converted")

        # A folder cache opened for writing: a killed writer's temporaries go once an hour old,
        # and with /cachemax the least recently used entries go until it fits.
        checks.case = "folder cache upkeep"
        stale = os.path.join(folder_cache, "cas", "0123.rc-tmp.999.0")
        fresh = os.path.join(folder_cache, "cas", "4567.rc-tmp.998.0")
        for path in (stale, fresh):
            with open(path, "wb") as f:
                f.write(b"partial")
        os.utime(stale, (time.time() - 7200, time.time() - 7200))

        def folder_size():
            return sum(os.path.getsize(path) for path in glob.glob(os.path.join(folder_cache, "*", "*")))

        checks.check(folder_size() > 1 << 20, f"the folder cache holds only {folder_size()} bytes")
        got_status, lines = rig.run(*common, "/targetroot=capped", f"/cache={folder_cache}", "/cachemax=1")
        size = folder_size()
        checks.check(got_status == status, f"status {got_status}")
        checks.check(not os.path.exists(stale) and os.path.exists(fresh), "the wrong temporaries went")
        checks.check(0 < size <= 1 << 20, f"{size} bytes left under /cachemax=1")
        checks.check(files_below(rig.path("capped")) == reference, "outputs differ from a run without cache")

        # A run from the cache writes the statistics its conversions would have written.
        checks.case = "statistics from the cache"
        reports = ("rc_stats_filedependencies", "rc_stats_presetusage", "rc_stats_filesizes_xls")
        for name in ("converted", "cached"):
            os.makedirs(rig.path(name))
            got_status, lines = rig.run(os.path.join(rig.root, "src"), "/p=PC", "/threads=1", "/statistics",
                                        "/logfolder=logs", "/targetroot=out", f"/cache={url}/stats",
                                        cwd=rig.path(name))
            checks.check(got_status == status, f"{name}: status {got_status}")
        checks.check(len(from_cache(lines)) == len(reference), f"{len(from_cache(lines))} files from the cache")
        for report in reports:
            with open(rig.path("converted", "logs", report + ".log"), "rb") as a, \
                    open(rig.path("cached", "logs", report + ".log"), "rb") as b:
                converted, cached = a.read(), b.read()
                checks.check(converted == cached, f"{report}.log differs")
                checks.check(converted.count(b"/out/") + converted.count(b"out/") >= len(reference),
                             f"{report}.log lists too few outputs")

        # A key the converter reads changes the key: nothing comes from the cache, and the
        # outputs are those of the same run without cache.
        checks.case = "a setting changed"
        _, plain = rig.run(*common, "/preset=UI", "/targetroot=ui-plain")
        got_status, lines = rig.run(*common, "/preset=UI", "/targetroot=ui-cached", f"/cache={folder_cache}")
        checks.check(got_status == status, f"status {got_status}")
        checks.check(len(from_cache(lines)) == 0, f"{len(from_cache(lines))} files from the cache")
        checks.check(files_below(rig.path("ui-cached")) == files_below(rig.path("ui-plain")),
                     "outputs differ from the same run without cache")
        checks.check(files_below(rig.path("ui-plain")) != reference, "/preset=UI changed nothing")

        # The server goes away while files are being converted and stored.
        checks.case = "server stopped mid-run"
        process = subprocess.Popen([rig.rc, "src/", "/p=PC", "/threads=1", "/targetroot=midrun",
                                    f"/cache={url}/midrun"], cwd=rig.root, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = []
        stopped = False
        for raw in process.stdout:
            lines.append(raw.decode("latin-1").rstrip("\r\n"))
            if not stopped and sum(line.startswith("  File=") for line in lines) == 10:
                subprocess.run(os.environ["RC_NGINX_STOP"], shell=True, check=True)
                stopped = True
        got_status = process.wait()
        checks.check(stopped, "the run ended before the server could be stopped")
        checks.check(got_status == status, f"status {got_status}, without cache {status}")
        checks.check(files_below(rig.path("midrun")) == reference, "outputs differ from a run without cache")
        checks.check(len(cache_warnings(lines)) == 1, f"{len(cache_warnings(lines))} cache warnings")
        print(f"server stopped mid-run: status {got_status}, {len(cache_warnings(lines))} warning(s)")
    finally:
        rig.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
