"""The uneven tree of bench/farm/README.md: one process of 8 threads against 8-task Slurm arrays
(hash split, balanced by sizes, balanced by the times of the last run), side by side, the
median of RC_BENCH_RUNS rounds (default 3). Run through bench/farm/run.sh."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TASKS = 8
RUNS = int(os.environ.get("RC_BENCH_RUNS", "3"))


def main():
    build, readme = sys.argv[1], sys.argv[2]
    if os.environ.get("RC_FARM_SLURM") != "1":
        sys.exit("no Slurm cluster: " + os.environ.get("RC_FARM_SLURM_WHY", ""))
    out = tempfile.mkdtemp(prefix="rc-bench-farm.")
    try:
        return bench(build, readme, out)
    finally:
        subprocess.run(["scancel", "--quiet", "--name=rc-bench-farm"], check=False)
        if os.environ.get("RC_BENCH_KEEP") == "1":
            print(f"kept {out}")
        else:
            shutil.rmtree(out, ignore_errors=True)


def bench(build, readme, out):
    bin_folder = os.path.join(out, "bin")
    os.makedirs(bin_folder)
    for name in ("rc", "ZurozidoVavidareTexture.dll", "rc.ini", "rc_presets.ini"):
        shutil.copy2(os.path.join(build, "bin", name), bin_folder)
    with open(os.path.join(bin_folder, "rc_presets.ini"), "a") as presets:
        presets.write("\n[Hero]\nformat=BC7\nsuffixes=_hero\n")
    rc = os.path.join(bin_folder, "rc")

    generator = os.path.join(build, "examples", "rc_example_assets")
    for scale in (1, 2, 4):
        subprocess.run([generator, f"--scale={scale}", os.path.join(out, f"base{scale}")], check=True,
                       stdout=subprocess.DEVNULL)
    src = os.path.join(out, "src")
    for k in range(40):
        shutil.copytree(os.path.join(out, "base1"), os.path.join(src, f"small{k:02d}"))
    for k in range(6):
        shutil.copytree(os.path.join(out, "base4"), os.path.join(src, f"medium{k}"))
    # The heavy few: BC7 (the [Hero] preset), their sizes those of their BC1 siblings.
    for scale, copies in ((4, 8), (2, 16)):
        for k in range(copies):
            folder = os.path.join(src, f"hero{scale}_{k:02d}")
            os.makedirs(folder)
            shutil.copy(os.path.join(out, f"base{scale}", "environment", "stone_wall.tif"),
                        os.path.join(folder, "stone_wall_hero.tif"))
    files = sum(len(names) for _, _, names in os.walk(src))
    source_bytes = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(src) for n in names)

    def single(name, *options):
        target = os.path.join(out, "t-" + name)
        shutil.rmtree(target, ignore_errors=True)
        started = time.monotonic()
        result = subprocess.run([rc, src, "/p=PC", "/threads=8", *options, f"/targetroot={target}"],
                                cwd=out, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        took = time.monotonic() - started
        if result.returncode != 0:
            sys.exit(f"{name}: status {result.returncode}\n" + result.stdout.decode("latin-1")[-2000:])
        return took

    def array(name, split, target, fresh):
        """Seconds of the whole array and max/mean of its tasks' conversion times."""
        if fresh:
            shutil.rmtree(target, ignore_errors=True)
        folder = os.path.join(out, "jobs", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        script = os.path.join(folder, "job.sh")
        # Each task stamps its end: sbatch --wait itself polls the job's state only every few
        # seconds, which would round every array's time up alike.
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\n'{rc}' '{src}' /p=PC /shard={split}auto /threads=1 "
                    f"'/targetroot={target}' '/logfolder={folder}/logs' </dev/null\n"
                    f"status=$?\npython3 -c 'import time; print(time.time())' >'{folder}'/end-$SLURM_ARRAY_TASK_ID\n"
                    "exit $status\n")
        started = time.time()
        result = subprocess.run(["sbatch", "--wait", f"--array=0-{TASKS - 1}", "--cpus-per-task=1",
                                 "--job-name=rc-bench-farm", f"--output={folder}/task-%a.out", script],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            sys.exit(f"{name}: sbatch status {result.returncode}: {result.stdout!r}")
        ends, tasks = [], []
        for index in range(TASKS):
            with open(os.path.join(folder, f"end-{index}")) as f:
                ends.append(float(f.read()))
            with open(os.path.join(folder, f"task-{index}.out"), "rb") as f:
                text = f.read().decode("latin-1")
            found = re.search(r"(?:files processed|files converted) in ([0-9.]+) sec", text)
            tasks.append(float(found.group(1)) if found else 0.0)
            plan = re.search(r"shard plan: .*", text)
            print(f"  {name} task {index}: {tasks[-1]:.1f} s; {plan.group(0) if plan else ''}", flush=True)
        return max(ends) - started, max(tasks) / (sum(tasks) / len(tasks))

    def control():
        folder = os.path.join(out, "jobs", "control")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        started = time.time()
        subprocess.run(["sbatch", "--wait", f"--array=0-{TASKS - 1}", "--cpus-per-task=1",
                        "--job-name=rc-bench-farm", "--output=/dev/null",
                        f"--wrap=python3 -c 'import time; print(time.time())' >'{folder}'/end-$SLURM_ARRAY_TASK_ID"],
                       stdout=subprocess.DEVNULL, check=True)
        ends = []
        for index in range(TASKS):
            with open(os.path.join(folder, f"end-{index}")) as f:
                ends.append(float(f.read()))
        return max(ends) - started

    def touch_sources():
        now = time.time()
        for directory, _, names in os.walk(src):
            for name in names:
                os.utime(os.path.join(directory, name), (now, now))

    rows = {key: [] for key in ("single", "single-balance", "hash", "sizes", "times", "control")}
    spread = {key: [] for key in ("hash", "sizes", "times")}
    for round_number in range(RUNS):
        rows["single"].append(single("single"))
        rows["single-balance"].append(single("single-balance", "/balance"))
        took, ratio = array("hash", "hash:", os.path.join(out, "t-hash"), True)
        rows["hash"].append(took)
        spread["hash"].append(ratio)
        balanced = os.path.join(out, "t-balanced")
        took, ratio = array("sizes", "", balanced, True)
        rows["sizes"].append(took)
        spread["sizes"].append(ratio)
        touch_sources()  # every file converts again, now with the times of the run before known
        took, ratio = array("times", "", balanced, False)
        rows["times"].append(took)
        spread["times"].append(ratio)
        rows["control"].append(control())
        print(f"round {round_number + 1}: " +
              ", ".join(f"{key} {values[-1]:.2f} s" for key, values in rows.items()), flush=True)

    median = {key: statistics.median(values) for key, values in rows.items()}
    spread_median = {key: statistics.median(values) for key, values in spread.items()}
    base = median["single"]
    commit = subprocess.run(["git", "-C", os.path.dirname(readme), "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])

    def row(label, key, tasks=""):
        return f"| {label} | {median[key]:.2f} | {median[key] / base:.2f} | {tasks} |"

    lines = [
        "## Results",
        "",
        f"- Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; commit {commit}; "
        f"`nproc` = {os.cpu_count()}; load average {load}",
        f"- Tree: {files} textures ({source_bytes // 1024} KB of sources), 24 of them BC7; median of "
        f"{RUNS} rounds; every run converts every file",
        f"- Made by: `bench/farm/run.sh {os.path.basename(build)}`",
        "",
        "| run | seconds | against one process | slowest task / mean task |",
        "|---|---|---|---|",
        row("one process, `/threads=8`", "single"),
        row("one process, `/threads=8 /balance`", "single-balance"),
        row("8-task array, hash split (`/shard=hash:auto`; the only split before)", "hash",
            f"{spread_median['hash']:.2f}"),
        row("8-task array, balanced, no times known yet (sizes)", "sizes", f"{spread_median['sizes']:.2f}"),
        row("8-task array, balanced by the times of the run before", "times", f"{spread_median['times']:.2f}"),
        row("8-task array of `true` (what Slurm itself takes)", "control"),
    ]
    with open(readme) as f:
        text = f.read()
    begin = "<!-- farm-results:begin (written by bench/farm/run.sh) -->\n"
    end = "<!-- farm-results:end -->"
    head, rest = text.split(begin)
    _, tail = rest.split(end)
    with open(readme, "w") as f:
        f.write(head + begin + "\n".join(lines) + "\n" + end + tail)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
