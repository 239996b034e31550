"""Shards of one tree run as separate processes (no engine needed): together they write the
outputs of a single run byte for byte, each file in exactly one shard, their log and statistics
files carry the shard in /logfolder, and tools/rc_merge_stats.py joins the statistics into the
single run's three files. /shard=auto reads the engines' variables and fails without them.

    python3 tests/farm/shard_test.py <build folder>
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from farmlib import Checks, Rig, files_below  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MERGE = os.path.join(HERE, "..", "..", "tools", "rc_merge_stats.py")
REPORTS = ("rc_stats_filedependencies", "rc_stats_presetusage", "rc_stats_filesizes_xls")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    rig = Rig(sys.argv[1])
    checks = Checks()
    try:
        tree = rig.make_tree()
        sources = len(files_below(tree))
        os.makedirs(rig.path("single"))
        os.makedirs(rig.path("sharded"))

        checks.case = "single run"
        status, _ = rig.run(tree, "/p=PC", "/threads=1", "/statistics", "/logfolder=logs",
                            "/targetroot=out", "/summary=report.json", cwd=rig.path("single"))
        checks.check(status == 0, f"status {status}")
        single = files_below(rig.path("single", "out"))
        checks.check(len(single) == sources, f"{len(single)} outputs of {sources} sources")

        checks.case = "4 shards"
        kept = 0
        for index in range(4):
            # Threads in a shard must not change what the merge gives.
            status, lines = rig.run(tree, "/p=PC", "/threads=3", "/statistics",
                                    f"/shard={index}/4", "/logfolder=logs", "/targetroot=out",
                                    "/summary=report.json", cwd=rig.path("sharded"))
            checks.check(status == 0, f"shard {index}: status {status}")
            counts = [re.search(r"shard \d+ of 4: (\d+) of (\d+) files", line) for line in lines]
            counts = [m for m in counts if m]
            checks.check(len(counts) == 1 and int(counts[0].group(2)) == sources, "no shard line")
            kept += int(counts[0].group(1)) if counts else 0
        checks.check(kept == sources, f"the shards kept {kept} files of {sources}")
        checks.check(files_below(rig.path("sharded", "out")) == single, "outputs differ from the single run")
        logs = sorted(os.listdir(rig.path("sharded", "logs")))
        expected = sorted(f"{name}.shard{i}of4.log" for i in range(4) for name in
                          ("rc_log", "rc_log_warnings", "rc_log_errors") + REPORTS)
        checks.check(logs == expected, f"log folder holds {logs}")
        checks.check(not any(name.startswith("rc_") and name.endswith(".log") for name in os.listdir(rig.bin)),
                     "a run with /logfolder wrote log files beside rc")

        checks.case = "merge"
        merge = subprocess.run([sys.executable, MERGE, rig.path("sharded", "logs"), rig.path("merged")])
        checks.check(merge.returncode == 0, f"merge status {merge.returncode}")
        for report in REPORTS:
            checks.check(read(rig.path("merged", report + ".log")) == read(rig.path("single", "logs", report + ".log")),
                         f"merged {report}.log differs from the single run's")
        merge = subprocess.run([sys.executable, MERGE, "--summary", rig.path("sharded", "report.json")])
        checks.check(merge.returncode == 0, f"summary merge status {merge.returncode}")

        def comparable(report):  # what does not depend on timing or on the shard option
            return (report["totals"], report["platform"],
                    [(f["source"], f["output"], f["result"], f["outputBytes"]) for f in report["files"]])
        with open(rig.path("single", "report.json")) as a, open(rig.path("sharded", "report.json")) as b:
            single_report, merged_report = json.load(a), json.load(b)
        checks.check(comparable(single_report) == comparable(merged_report),
                     "the merged JSON report differs from the single run's")
        checks.check(not any(a.startswith("/shard") for a in merged_report["commandLine"])
                     and "/summary=report.json" in merged_report["commandLine"],
                     f"merged command line {merged_report['commandLine']}")
        os.remove(rig.path("sharded", "logs", "rc_stats_presetusage.shard2of4.log"))
        merge = subprocess.run([sys.executable, MERGE, rig.path("sharded", "logs"), rig.path("partial")],
                               stderr=subprocess.PIPE)
        checks.check(merge.returncode == 1 and b"shards [2] of 4 are missing" in merge.stderr,
                     f"a missing shard gave status {merge.returncode}: {merge.stderr!r}")

        checks.case = "default log folder"
        status, _ = rig.run(tree, "/p=PC", "/shard=1/4", "/targetroot=default")
        checks.check(status == 0, f"status {status}")
        beside = sorted(n for n in os.listdir(rig.bin) if n.startswith("rc_log"))
        checks.check(beside == ["rc_log.shard1of4.log", "rc_log_errors.shard1of4.log",
                                "rc_log_warnings.shard1of4.log"], f"beside rc: {beside}")

        checks.case = "shard=auto"
        environment = dict(os.environ)
        for name in ("SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN",
                     "SLURM_ARRAY_TASK_STEP", "JOB_COMPLETION_INDEX", "RC_SHARD_COUNT"):
            environment.pop(name, None)
        bare = subprocess.run([rig.rc, tree, "/p=PC", "/shard=auto", "/targetroot=auto"], cwd=rig.root,
                              env=environment, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        checks.check(bare.returncode == 1, f"no engine: status {bare.returncode}")
        checks.check(b"neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set" in bare.stdout, "no message")
        checks.check(not os.path.exists(rig.path("auto")), "a failed /shard=auto converted files")
        environment.update(JOB_COMPLETION_INDEX="1")
        indexed = subprocess.run([rig.rc, tree, "/p=PC", "/shard=auto/4", "/targetroot=auto"], cwd=rig.root,
                                 env=environment, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        checks.check(indexed.returncode == 0, f"JOB_COMPLETION_INDEX: status {indexed.returncode}")
        checks.check(files_below(rig.path("auto")) == files_below(rig.path("default")),
                     "JOB_COMPLETION_INDEX=1 with /shard=auto/4 converted other files than /shard=1/4")

        checks.case = "more shards than files"
        two = rig.path("two")
        os.makedirs(two)
        for name in sorted(files_below(tree))[:2]:
            shutil.copy(os.path.join(tree, name), two)
        os.makedirs(rig.path("few"))
        empty = 0
        for index in range(8):
            status, lines = rig.run(two, "/p=PC", "/statistics", f"/shard={index}/8", "/logfolder=logs",
                                    "/targetroot=out", cwd=rig.path("few"))
            checks.check(status == 0, f"shard {index} of 8: status {status}")
            empty += any(line.strip() == f"shard {index} of 8: no files" for line in lines)
        checks.check(empty >= 6, f"{empty} shards said they had no files")
        checks.check(len(files_below(rig.path("few", "out"))) == 2, "the two files were not converted once each")
        merge = subprocess.run([sys.executable, MERGE, rig.path("few", "logs"), rig.path("few-merged")])
        checks.check(merge.returncode == 0, f"merging empty shards: status {merge.returncode}")

        # Sources that name one output (x.tga, x.jpg) are one process's error; split across
        # shards they would overwrite each other silently. They share a shard, so every pair is
        # still reported, once, and the outputs are the single run's.
        checks.case = "colliding names"
        pairs = rig.path("pairs")
        os.makedirs(pairs)
        picture = {os.path.splitext(n)[1]: n for n in sorted(files_below(tree))}
        for k in range(8):
            shutil.copy(os.path.join(tree, picture[".tga"]), os.path.join(pairs, f"x{k}.tga"))
            shutil.copy(os.path.join(tree, picture[".jpg"]), os.path.join(pairs, f"x{k}.jpg"))

        def reported(lines):
            return [k for line in lines if line.startswith("E: ") for k in range(8)
                    if f"x{k}.tga" in line and f"x{k}.jpg" in line]
        status, lines = rig.run(pairs, "/p=PC", "/targetroot=pairs-single")
        single_pairs = sorted(reported(lines))
        checks.check(single_pairs == list(range(8)), f"one process reported pairs {single_pairs}")
        for split in ("", "hash:"):
            found = []
            for index in range(2):
                _, lines = rig.run(pairs, "/p=PC", f"/shard={split}{index}/2", f"/targetroot=pairs-{split[:-1]}2")
                found += reported(lines)
            checks.check(sorted(found) == single_pairs, f"/shard={split}i/2 reported pairs {sorted(found)}")
            checks.check(files_below(rig.path(f"pairs-{split[:-1]}2")) == files_below(rig.path("pairs-single")),
                         f"/shard={split}i/2: outputs differ from one process's")
    finally:
        rig.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
