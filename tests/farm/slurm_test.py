"""rc as a 4-task Slurm job array on the one-node cluster of tools/farm.sh, sharing the nginx
cache: the first array run writes the outputs of a single run byte for byte and its merged
statistics equal the single run's; a second array run over a fresh target root takes every file
from the cache; a third, with one preset changed, converts only that preset's files.

    tools/farm.sh python3 tests/farm/slurm_test.py <build folder>

Skipped (status 77, with the reason) when the cluster could not start on this machine.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from farmlib import SKIP, Checks, Rig, files_below  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MERGE = os.path.join(HERE, "..", "..", "tools", "rc_merge_stats.py")
REPORTS = ("rc_stats_filedependencies", "rc_stats_presetusage", "rc_stats_filesizes_xls")
TASKS = 4
JOB_NAMES = []  # of the arrays started, cancelled on the way out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def array_run(rig, name, tree, cache, tasks=TASKS, rc=None, target="out"):
    """Runs rc as a job array in <root>/<name>; (sbatch status, console lines of all tasks)."""
    folder = rig.path(name)
    os.makedirs(folder)
    JOB_NAMES.append(f"rc-{name}")
    script = os.path.join(folder, "job.sh")
    cache_option = f"'/cache={cache}'" if cache else ""
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                f"exec '{rc or rig.rc}' '{tree}' /p=PC /shard=auto /threads=2 /statistics /logfolder=logs "
                f"'/targetroot={target}' {cache_option} </dev/null\n")
    result = subprocess.run(["sbatch", "--wait", f"--array=0-{tasks - 1}", "--cpus-per-task=2",
                             f"--chdir={folder}", f"--output={folder}/task-%a.out",
                             f"--job-name=rc-{name}", script],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    lines = []
    for path in sorted(glob.glob(os.path.join(folder, "task-*.out"))):
        with open(path, "rb") as f:
            lines += f.read().decode("latin-1").splitlines()
    print(f"{name}: sbatch status {result.returncode}, {len(glob.glob(os.path.join(folder, 'task-*.out')))} task logs",
          flush=True)
    return result.returncode, lines


def from_cache_sources(lines):
    return {m.group(1) for m in (re.match(r"(?:\d+> )?\s*(.*): from cache$", line) for line in lines) if m}


def main():
    if os.environ.get("RC_FARM_SLURM") != "1":
        print("SKIP: no Slurm cluster: " + os.environ.get("RC_FARM_SLURM_WHY", "not run through tools/farm.sh"))
        return SKIP
    rig = Rig(sys.argv[1])
    checks = Checks()
    try:
        tree = rig.make_tree()
        sources = {os.path.join(tree, name) for name in files_below(tree)}
        cache = os.environ["RC_CACHE_URL"] + "/slurm"
        os.makedirs(rig.path("single"))
        checks.case = "single run"
        status, _ = rig.run(tree, "/p=PC", "/threads=1", "/statistics", "/logfolder=logs",
                            "/targetroot=out", cwd=rig.path("single"))
        checks.check(status == 0, f"status {status}")
        single = files_below(rig.path("single", "out"))
        checks.check(len(single) == len(sources), f"{len(single)} outputs of {len(sources)} sources")

        checks.case = "first array run"
        status, lines = array_run(rig, "array1", tree, cache)
        checks.check(status == 0, f"sbatch status {status}")
        checks.check(files_below(rig.path("array1", "out")) == single, "outputs differ from the single run")
        shard_lines = [line for line in lines if re.search(r"shard \d of 4: \d+ of \d+ files", line)]
        checks.check(len(shard_lines) == TASKS, f"{len(shard_lines)} shard lines")
        merge = subprocess.run([sys.executable, MERGE, rig.path("array1", "logs"), rig.path("merged")])
        checks.check(merge.returncode == 0, f"merge status {merge.returncode}")
        for report in REPORTS:
            checks.check(read(rig.path("merged", report + ".log")) == read(rig.path("single", "logs", report + ".log")),
                         f"merged {report}.log differs from the single run's")

        checks.case = "second array run"
        status, lines = array_run(rig, "array2", tree, cache)
        checks.check(status == 0, f"sbatch status {status}")
        checks.check(files_below(rig.path("array2", "out")) == single, "outputs differ from the single run")
        hits = from_cache_sources(lines)
        checks.check(hits == sources, f"{len(sources - hits)} of {len(sources)} files converted")
        # Files from the cache report what their conversion reported: the same statistics.
        merge = subprocess.run([sys.executable, MERGE, rig.path("array2", "logs"), rig.path("merged2")])
        checks.check(merge.returncode == 0, f"merge status {merge.returncode}")
        for report in REPORTS:
            checks.check(read(rig.path("merged2", report + ".log")) == read(rig.path("single", "logs", report + ".log")),
                         f"merged {report}.log of the cached run differs from the single run's")

        # Outputs fetched from the cache are kept in each shard's build record: the next array run
        # over that target root, without the cache, finds every file up to date.
        checks.case = "after the cache, without it"
        status, lines = array_run(rig, "array2-again", tree, None, target=rig.path("array2", "out"))
        checks.check(status == 0, f"sbatch status {status}")
        converted = [line for line in lines if re.search(r"File='", line)]
        checks.check(not converted and not from_cache_sources(lines),
                     f"{len(converted)} files converted, {len(from_cache_sources(lines))} fetched")

        # rc and its plug-in installed anew with a plain copy (new file times): every task of an
        # array of that install still takes every file from the cache.
        checks.case = "installed with a plain copy"
        other = rig.path("bin-copied")
        os.makedirs(other)
        for name in os.listdir(rig.bin):
            if name.endswith((".ini", ".dll")) or name == "rc":
                shutil.copy(os.path.join(rig.bin, name), other)
        status, lines = array_run(rig, "array-copied", tree, cache, rc=os.path.join(other, "rc"))
        checks.check(status == 0, f"sbatch status {status}")
        hits = from_cache_sources(lines)
        checks.check(hits == sources, f"{len(sources - hits)} of {len(sources)} files not from the cache")

        # More tasks than files: the empty shards succeed, so the array does.
        checks.case = "more tasks than files"
        two = rig.path("two")
        os.makedirs(two)
        for name in sorted(files_below(tree))[:2]:
            shutil.copy(os.path.join(tree, name), two)
        status, lines = array_run(rig, "array-few", two, None, tasks=8)
        checks.check(status == 0, f"sbatch status {status}")
        empty = [line for line in lines if re.search(r"shard \d of 8: no files$", line)]
        checks.check(len(empty) == 6, f"{len(empty)} shards without files")
        checks.check(len(files_below(rig.path("array-few", "out"))) == 2, "the two files were not converted")

        # Sources that would write one output are reported in one shard, as one process reports
        # them, and not left to overwrite each other in two.
        checks.case = "colliding names across tasks"
        pairs = rig.path("pairs")
        os.makedirs(pairs)
        picture = {os.path.splitext(n)[1]: n for n in sorted(files_below(tree))}
        for k in range(8):
            shutil.copy(os.path.join(tree, picture[".tga"]), os.path.join(pairs, f"x{k}.tga"))
            shutil.copy(os.path.join(tree, picture[".jpg"]), os.path.join(pairs, f"x{k}.jpg"))
        status, lines = array_run(rig, "array-pairs", pairs, None, tasks=2)
        reported = sorted(k for line in lines if re.match(r"(\d+> )?E: ", line) for k in range(8)
                          if f"x{k}.tga" in line and f"x{k}.jpg" in line)
        checks.check(reported == list(range(8)), f"pairs reported: {reported}")
        checks.check(status != 0, "the array with colliding sources succeeded")

        checks.case = "third array run, one preset changed"
        presets = os.path.join(rig.bin, "rc_presets.ini")
        text = read(presets).decode()
        changed = text.replace("[Mask]\nformat=BC4", "[Mask]\nformat=RGBA8")
        checks.check(changed != text, "the example presets have no [Mask] format=BC4")
        with open(presets, "w") as f:
            f.write(changed)
        status, lines = array_run(rig, "array3", tree, cache)
        checks.check(status == 0, f"sbatch status {status}")
        converted = sources - from_cache_sources(lines)
        masks = {path for path in sources if re.search(r"_mask\.[^/]*$", path)}
        checks.check(masks and converted == masks,
                     f"converted {len(converted)} files, the [Mask] preset has {len(masks)}: "
                     f"{sorted(converted ^ masks)[:5]}")
        third = files_below(rig.path("array3", "out"))
        changed_outputs = {name for name in single if third.get(name) != single[name]}
        checks.check(len(changed_outputs) == len(masks) and all("_mask" in n for n in changed_outputs),
                     f"{len(changed_outputs)} outputs changed")
    finally:
        subprocess.run(["scancel", "--quiet", "--name=" + ",".join(JOB_NAMES)], check=False)
        rig.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
