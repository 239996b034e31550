#!/usr/bin/env python3
"""The watch mode measured: latency from the end of a save to its event, beside rerunning rc
from inotifywait; CPU time of an idle minute; memory and descriptors over 10,000 changes.

Run by bench/watch.sh, which installs what it needs; arguments: build folder, work folder.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

from PIL import Image

build, work = sys.argv[1], sys.argv[2]
saves = int(os.environ.get("RC_BENCH_SAVES", "100"))
idle_seconds = int(os.environ.get("RC_BENCH_IDLE", "60"))
rounds = int(os.environ.get("RC_BENCH_ROUNDS", "100"))
threads = int(os.environ.get("RC_BENCH_THREADS", "4"))
only_changes = os.environ.get("RC_BENCH_ONLY_CHANGES") == "1"

rc_dir = os.path.join(work, "rc")
os.makedirs(rc_dir)
for name in ("rc", "ZurozidoVavidareTexture.dll"):
    shutil.copy2(os.path.join(build, "bin", name), rc_dir)
with open(os.path.join(rc_dir, "rc.ini"), "w") as ini:
    ini.write("[Common]\npresetcfg=presets.ini\nrecord=1\n")
with open(os.path.join(rc_dir, "presets.ini"), "w") as presets:
    presets.write("[Default]\nformat=BC1\n")
rc = os.path.join(rc_dir, "rc")


def picture(path, side, variant):
    gradient = Image.linear_gradient("L").resize((side, side))
    image = Image.merge("RGB", (gradient, gradient.rotate(90 * (variant % 4)),
                                gradient.point(lambda v: (v + 37 * variant) % 256)))
    image.save(path)


def tree(name, others, other_side):
    src = os.path.join(work, name)
    os.makedirs(src)
    for i in range(others):
        picture(os.path.join(src, f"other{i:03}.png"), other_side, i)
    return src


def save(path, data):
    """An editor's save: a temporary written, renamed over the file; returns when it is done."""
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.rename(temporary, path)
    return time.monotonic()


def events(path):
    """The whole lines so far: a line being appended may be read in part (even as zeros)."""
    found = []
    try:
        with open(path, errors="replace") as file:
            for line in file:
                try:
                    found.append(json.loads(line))
                except json.JSONDecodeError:
                    break
    except FileNotFoundError:
        pass
    return found


def wait_events(path, count, limit=60.0):
    """Waits until `path` holds `count` events; the moment the last was seen and the events."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = events(path)
        if len(found) >= count:
            return time.monotonic(), found
        time.sleep(0.0005)
    raise SystemExit(f"no event {count} in {path} within {limit} s")


def wait_line(console, text, limit=60.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        with open(console) as file:
            if text in file.read():
                return
        time.sleep(0.01)
    raise SystemExit(f"'{text}' never appeared in {console}")


def variants(side, count=2):
    data = []
    for v in range(count):
        path = os.path.join(work, f"variant{side}_{v}.png")
        picture(path, side, v + 11)
        with open(path, "rb") as file:
            data.append(file.read())
    return data


def latency(name, src, event_file, start_watch):
    """`saves` saves of src/a.png, each after the last one's event."""
    data = variants(256)
    shutil.copyfile(os.path.join(work, "variant256_0.png"), os.path.join(src, "a.png"))
    process = start_watch()
    _, found = wait_events(event_file, len(os.listdir(src)))
    time.sleep(0.5)
    delays, own = [], []
    for i in range(saves):
        told = len(events(event_file))
        saved = save(os.path.join(src, "a.png"), data[(i + 1) % 2])
        # A rerun tells every file of the tree: the save's own event is a.png converted.
        end = time.monotonic() + 60
        event = None
        while event is None and time.monotonic() < end:
            for candidate in events(event_file)[told:]:
                if candidate["source"].endswith("a.png") and candidate["result"] == "converted":
                    event = candidate
                    break
            else:
                time.sleep(0.0005)
        seen = time.monotonic()
        assert event is not None, f"no event for save {i}"
        delays.append((seen - saved) * 1000)
        own.append(event["timeMs"])
        time.sleep(0.3)  # the rest of a rerun's pass ends before the next save
    # The rerun loop's shell, inotifywait and rc are one process group of their own.
    os.killpg(process.pid, signal.SIGTERM)
    process.wait()
    return name, delays, own


def show(name, delays, own):
    beyond = [d - o for d, o in zip(delays, own)]
    print(f"| {name} | {statistics.median(delays):.1f} | {max(delays):.1f} | "
          f"{statistics.median(own):.1f} | {statistics.median(beyond):.1f} | {max(beyond):.1f} |")


def latency_and_idle():
    results = []
    # rc /watch: one process, the change converted by the record's say.
    src = tree("src_watch", 1000, 32)
    watch_events = os.path.join(work, "watch.jsonl")
    results.append(latency("rc /watch", src, watch_events, lambda: subprocess.Popen(
        [rc, src + "/", "/p=PC", f"/targetroot={work}/out_watch", "/watch",
         f"/events={watch_events}"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True)))

    # The way without a watch mode: inotifywait waits for a change, then rc runs over the tree.
    src_rerun = tree("src_rerun", 1000, 32)
    rerun_events = os.path.join(work, "rerun.jsonl")
    loop = (f"{rc} {src_rerun}/ /p=PC /targetroot={work}/out_rerun /events={rerun_events} "
            f">/dev/null 2>&1 </dev/null; "
            f"while inotifywait -qq -r -e close_write,moved_to,create,delete {src_rerun}/; do "
            f"{rc} {src_rerun}/ /p=PC /targetroot={work}/out_rerun /events={rerun_events} "
            f">/dev/null 2>&1 </dev/null; done")
    results.append(latency("inotifywait + rerun rc", src_rerun, rerun_events, lambda: subprocess.Popen(
        ["bash", "-c", loop], start_new_session=True)))

    print(f"Latency from the end of a save (a temporary renamed over a 256x256 PNG) to its event, "
          f"BC1, {saves} saves, ms:\n")
    print("| way | median | max | conversion (median) | beyond the conversion (median) | "
          "beyond the conversion (max) |")
    print("|---|---|---|---|---|---|")
    for name, delays, own in results:
        show(name, delays, own)

    # An idle minute: the CPU time rc takes while nothing changes.
    src_idle = tree("src_idle", 100, 64)
    console = os.path.join(work, "idle.txt")
    with open(console, "w") as out:
        process = subprocess.Popen([rc, src_idle + "/", "/p=PC", f"/targetroot={work}/out_idle",
                                    "/watch"], stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT)
    wait_line(console, "Watching ")


    def cpu_ms(pid):
        """CPU time of every thread so far, to the nanosecond (the scheduler's own account)."""
        total = 0
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        return total / 1e6


    before = cpu_ms(process.pid)
    time.sleep(idle_seconds)
    after = cpu_ms(process.pid)
    process.terminate()
    process.wait()
    print(f"\nIdle: {after - before:.3f} ms of CPU time in {idle_seconds} s of watching "
          f"(all threads, from /proc/<pid>/task/*/schedstat).")


if not only_changes:
    latency_and_idle()


# 10,000 changes: memory and descriptors after rounds of 100 changed files.
def status(pid):
    with open(f"/proc/{pid}/status") as file:
        rss = next(int(line.split()[1]) for line in file if line.startswith("VmRSS:"))
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


src_many = os.path.join(work, "src_many")
os.makedirs(src_many)
small = variants(32, 2)
for i in range(100):
    with open(os.path.join(src_many, f"f{i:03}.png"), "wb") as file:
        file.write(small[0])
many_events = os.path.join(work, "many.jsonl")
process = subprocess.Popen([rc, src_many + "/", "/p=PC", f"/targetroot={work}/out_many",
                            "/watch", f"/threads={threads}", f"/events={many_events}"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
wait_events(many_events, 100)
time.sleep(0.5)
samples = []
for round_ in range(1, rounds + 1):
    for i in range(100):
        save(os.path.join(src_many, f"f{i:03}.png"), small[round_ % 2])
    wait_events(many_events, 100 * (round_ + 1), 120)
    if round_ in (1, 10, rounds // 2, rounds):
        samples.append((round_ * 100, *status(process.pid)))
process.terminate()
process.wait()
print(f"\n{rounds * 100} changes ({rounds} rounds of 100 files saved), rc /watch /threads={threads}:\n")
print("| changes | resident memory (KB) | descriptors |")
print("|---|---|---|")
for changes, rss, fds in samples:
    print(f"| {changes} | {rss} | {fds} |")
