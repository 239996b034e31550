"""Helpers of the farm tests: an own copy of rc with the texture converter and the example
settings, a source tree of a few hundred textures, runs, and output comparisons."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77  # CTest's SKIP_RETURN_CODE of these tests


class Rig:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.root = tempfile.mkdtemp(prefix="rc-farm-test.")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for name in ("rc", "ZurozidoVavidareTexture.dll", "rc.ini", "rc_presets.ini"):
            source = os.path.join(self.build, "bin", name)
            if not os.path.exists(source):
                print(f"SKIP: {source} is not part of this build")
                sys.exit(SKIP)
            shutil.copy2(source, self.bin)
        # The checks read the whole console: the example's brief console would hide it.
        ini = os.path.join(self.bin, "rc.ini")
        with open(ini) as settings:
            kept = [line for line in settings if not line.lower().startswith("brief=")]
        with open(ini, "w") as settings:
            settings.writelines(kept)
        self.rc = os.path.join(self.bin, "rc")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def make_tree(self, name="src", copies=13):
        """copies x 2 scales x 12 example textures below <root>/<name>."""
        generator = os.path.join(self.build, "examples", "rc_example_assets")
        tree = self.path(name)
        for scale in (1, 2):
            base = self.path(f"base{scale}")
            if not os.path.isdir(base):
                subprocess.run([generator, f"--scale={scale}", base], check=True)
            for k in range(copies):
                shutil.copytree(base, os.path.join(tree, f"set{scale}_{k:02d}"))
        return tree

    def run(self, *args, cwd=None, timeout=600, env=None):
        """rc's exit status and console lines; `env` adds to the environment."""
        result = subprocess.run([self.rc, *args], cwd=cwd or self.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                                env={**os.environ, **(env or {})})
        return result.returncode, result.stdout.decode("latin-1").splitlines()


def files_below(folder):
    """{relative path: bytes} of every file below the folder, the build record's and the
    shards' own files (rc_record*, rc_shard_costs*) left out: they are no outputs."""
    found = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            if name.startswith(("rc_record", "rc_shard_costs")):
                continue
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


WARNING = re.compile(r"^(\d+> )?W: ")  # a worker's lines start with its number


def warnings(lines):
    return [line for line in lines if WARNING.match(line)]


def cache_warnings(lines):
    return [line for line in warnings(lines)
            if "not used for the rest of the run" in line or "holds corrupt data" in line
            or "refuses writes" in line]


def cache_summary(lines):
    """The counts of the run's last "cache <where>: N hits, ..." line: {"hits": N, ...}."""
    found = [line for line in lines if re.match(r"^\s*cache \S+: \d+ hits, ", line)]
    if not found:
        return {}
    counts = re.findall(r"(\d+) (hits|misses|errors)", found[-1])
    return {name: int(number) for number, name in counts}


def from_cache(lines):
    return [line for line in lines if line.endswith(": from cache")]


class Checks:
    """Collects failed checks with the case they belong to, so one run reports them all."""

    def __init__(self):
        self.failures = []
        self.case = ""

    def check(self, condition, text):
        if not condition:
            self.failures.append(f"[{self.case}] {text}")
            print(f"FAIL [{self.case}] {text}", flush=True)
        return condition

    def finish(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            return 1
        print("all checks passed")
        return 0
