"""Every fenced example of docs/FARM.md, run as written on the farm of tools/farm.sh (Slurm and
nginx on this machine). A marker line before each block says what it is:

    <!-- farm-example: file <name> -->   the block is written to <name> in the test's folder
    <!-- farm-example: run -->           each line (with its continuations) a shell command that
                                         must end with status 0
    <!-- farm-example: nginx -->         a location block: served by an nginx of the test's own,
                                         which the examples' cache URLs then reach
    <!-- farm-example: nginx-http -->    a configuration of the http level (a server with the
                                         token rule): served too; a run with the token stores, one
                                         without it is refused writes and keeps its hits
    <!-- farm-example: bazel-remote -->  the bazel-remote command and an rc line using it
    <!-- farm-example: requeue -->       scontrol requeue of one task of the array run before
    <!-- farm-example: synopsis -->      a tool's command line, which the tool's own usage gives

The hosts and folders of the examples stand for this machine's: /opt/rc/ is a copy of the
build's rc, /data/assets/ a tree of example textures, /data/build/ and /var/cache/ folders of the
test, the cache hosts the nginx above, the job number 4242 the array's. Kubernetes and
bazel-remote are not on this machine: the Job's manifest is checked (the count its pods are told
equals `completions`, the volume is `ReadWriteMany`, retries per index, a memory limit) and its
pods' arguments run as an Indexed Job runs them, one process per JOB_COMPLETION_INDEX; of the
bazel-remote command, that it has the flag rc's manifests need.

    tools/farm.sh python3 tests/farm/doc_examples_test.py <build folder>
"""
import glob
import os
import re
import shlex
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from farmlib import SKIP, Checks, Rig, files_below  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DOC = os.path.join(REPO, "docs", "FARM.md")


def examples(text):
    """[(kind, argument, lines, line number)] of the marked blocks; a block without a marker
    is an error."""
    found, marker = [], None
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        stripped = lines[i].strip()
        m = re.match(r"<!-- farm-example: (.*?) -->", stripped)
        if m:
            marker = m.group(1).split(" ", 1)
        elif stripped.startswith("```"):
            indent = len(lines[i]) - len(lines[i].lstrip())
            start = i + 1
            i += 1
            while not lines[i].strip().startswith("```"):
                i += 1
            body = [line[indent:] for line in lines[start:i]]
            if marker is None:
                raise SystemExit(f"docs/FARM.md:{start}: a fenced block without a farm-example marker")
            found.append((marker[0], marker[1] if len(marker) > 1 else "", body, start))
            marker = None
        i += 1
    return found


def commands(body):
    """The block's shell commands, continuation lines joined."""
    joined, current = [], ""
    for line in body:
        current += line
        if current.endswith("\\"):
            current = current[:-1]
            continue
        if current.strip():
            joined.append(current.strip())
        current = ""
    return joined


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class DocNginx:
    """nginx serving the documentation's location block on 127.0.0.1, or (`http_level`) its
    configuration of the http level, the listening address put into its server."""

    def __init__(self, root, block, http_level=False):
        self.prefix = os.path.join(root, "doc-nginx-http" if http_level else "doc-nginx")
        self.data = os.path.join(self.prefix, "data")
        os.makedirs(os.path.join(self.prefix, "logs"))
        os.makedirs(os.path.join(self.data, "cache"))
        self.port = free_port()
        user = "user root;\n" if os.getuid() == 0 else ""
        temp = os.path.join(self.prefix, "tmp")
        os.makedirs(temp)
        conf = (f"{user}daemon on;\npid {self.prefix}/nginx.pid;\nerror_log {self.prefix}/logs/error.log;\n"
                "events { worker_connections 64; }\nhttp {\n"
                f"  access_log {self.prefix}/logs/access.log;\n  client_body_temp_path {temp}/body;\n"
                f"  proxy_temp_path {temp}/proxy;\n  fastcgi_temp_path {temp}/fastcgi;\n"
                f"  uwsgi_temp_path {temp}/uwsgi;\n  scgi_temp_path {temp}/scgi;\n"
                + (self.http_level(block) if http_level else
                   f"  server {{\n    listen 127.0.0.1:{self.port};\n    root {self.data};\n"
                   + "\n".join("    " + line for line in block) + "\n  }\n") + "}\n")
        self.conf = os.path.join(self.prefix, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        subprocess.run(["nginx", "-p", self.prefix, "-c", self.conf], check=True)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        self.url = f"http://127.0.0.1:{self.port}"

    def http_level(self, block):
        text = "\n".join(block)
        return text.replace("server {", f"server {{\n  listen 127.0.0.1:{self.port};\n  root {self.data};", 1) + "\n"

    def stop(self):
        subprocess.run(["nginx", "-p", self.prefix, "-c", self.conf, "-s", "stop"], check=False)


def main():
    if os.environ.get("RC_FARM_SLURM") != "1":
        print("SKIP: no Slurm cluster: " + os.environ.get("RC_FARM_SLURM_WHY", "not run through tools/farm.sh"))
        return SKIP
    rig = Rig(sys.argv[1])
    checks = Checks()
    nginx = None
    token_nginx = None
    job = None
    with open(DOC) as f:
        blocks = examples(f.read())
    try:
        tree = rig.make_tree(copies=2)
        work = rig.path("work")
        os.makedirs(work)
        os.symlink(os.path.join(REPO, "tools"), os.path.join(work, "tools"))
        data = rig.path("data")
        os.makedirs(os.path.join(data, "build"))
        os.symlink(tree, os.path.join(data, "assets"))
        mapping = [("/opt/rc/rc", rig.rc), ("/data/", data + "/"), ("/var/cache/", rig.path("var-cache") + "/"),
                   ("http://cache-host:8080", os.environ["RC_CACHE_URL"]), ("rc assets/", f"{rig.rc} {tree}/")]

        def mapped(text):
            for old, new in mapping:
                text = text.replace(old, new)
            return text

        def shell(command, **extra):
            environment = dict(os.environ, **extra)
            result = subprocess.run(["bash", "-c", command], cwd=work, env=environment, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
            return result.returncode, result.stdout.decode("latin-1")

        started = time.monotonic()
        for kind, argument, body, line in blocks:
            print(f"{time.monotonic() - started:6.1f} s: docs/FARM.md:{line} ({kind})", flush=True)
            checks.case = f"docs/FARM.md:{line} ({kind})"
            if kind == "synopsis":
                words = shlex.split(body[0].replace("<", "'<").replace(">", ">'"))
                script = os.path.join(REPO, words[1])
                with open(script) as f:
                    usage = f.read()
                checks.check(body[0] in usage, f"{words[1]}'s usage does not give '{body[0]}'")
            elif kind == "nginx":
                nginx = DocNginx(rig.root, body)
                location = re.match(r"location (\S+)", body[0]).group(1)
                mapping[:0] = [("http://cache:8080", nginx.url), ("http://rc-cache:8080", nginx.url)]
            elif kind == "nginx-http":
                token_nginx = DocNginx(rig.root, body, http_level=True)
                token = re.search(r'"PUT Bearer (.*)" 0;', "\n".join(body)).group(1)
                common = [rig.rc, tree + "/", "/p=PC", f"/cache={token_nginx.url}/cache"]
                for name, extra in (("with the token", {"RC_CACHE_TOKEN": token}), ("without it", {})):
                    if not extra:
                        # A file the cache does not hold yet, so that the run has something to store.
                        first = sorted(files_below(tree))[0]
                        with open(os.path.join(tree, first), "rb") as f, open(os.path.join(tree, "new_" + os.path.basename(first)), "wb") as g:
                            g.write(f.read())
                    target = rig.path("token-" + name.replace(" ", "-"))
                    status, output = shell(" ".join(shlex.quote(a) for a in common + [f"/targetroot={target}"]),
                                           **extra)
                    hits = output.count(": from cache")
                    refused = output.count("refuses writes")
                    checks.check(status == 0, f"{name}: status {status}\n{output[-1500:]}")
                    if extra:
                        checks.check(refused == 0 and hits == 0, f"{name}: {refused} refusals, {hits} hits")
                    else:
                        checks.check(refused == 1 and "HTTP status 401" in output and hits == len(files_below(tree)) - 1,
                                     f"{name}: {refused} refusals, {hits} hits of {len(files_below(tree))}")
            elif kind == "bazel-remote":
                server, *clients = commands(body)
                checks.check("--disable_http_ac_validation" in server,
                             "the bazel-remote command lacks --disable_http_ac_validation")
                for command in clients:
                    status, output = shell(mapped(command) + " /targetroot=" + rig.path("bazel-out"))
                    checks.check(status == 0, f"'{command}': status {status}\n{output[-1500:]}")
                    checks.check("not used for the rest of the run" not in output and "refuses writes" not in output,
                                 f"'{command}': the cache did not work")
            elif kind == "file":
                with open(os.path.join(work, argument), "w") as f:
                    f.write(mapped("\n".join(body) + "\n"))
                if argument.endswith(".yaml"):
                    run_kubernetes_job(os.path.join(work, argument), checks, shell, data, rig.rc)
            elif kind == "run":
                for command in commands(body):
                    status, output = shell(mapped(command))
                    checks.check(status == 0, f"'{command}': status {status}\n{output[-3000:]}")
                    m = re.search(r"Submitted batch job (\d+)", output)
                    if m:
                        job = m.group(1)
                        check_array(work, data, checks, nginx, location)
                    if "/shard=3/8" in command:
                        checks.check(shard_ran(data, 3, 8), f"'{command}' did not convert shard 3 of 8")
            elif kind == "requeue":
                checks.check(job is not None, "no array ran before the requeue")
                task = re.search(r"4242_(\d+)", body[0]).group(1)
                # The task's console of the array run, then of the task run again; its log
                # file is made anew by the second run.
                log = os.path.join(work, "logs", f"task-{task}.out")
                before = os.path.getsize(log)
                os.remove(os.path.join(data, "build", "logs", f"rc_log.shard{task}of8.log"))
                for command in commands(body):
                    command = command.split("#")[0].strip()
                    status, output = shell(command.replace("4242", job))
                    checks.check(status == 0, f"'{command}': status {status}: {output}")
                for _ in range(600):
                    state = subprocess.run(["squeue", "-h", "-j", f"{job}_{task}", "-o", "%T"],
                                           stdout=subprocess.PIPE, text=True).stdout.strip()
                    if state == "" and os.path.getsize(log) != before:
                        break
                    time.sleep(0.1)
                checks.check(shard_ran(data, int(task), 8) and os.path.getsize(log) != before,
                             f"the requeued task did not run shard {task} of 8 again")
            else:
                checks.check(False, f"unknown kind '{kind}'")
    finally:
        if job:
            subprocess.run(["scancel", "--quiet", job], check=False)
        for server in (nginx, token_nginx):
            if server:
                server.stop()
        rig.close()
    return checks.finish()


def shard_ran(data, index, count):
    """Whether the log of shard `index` of `count` (in the examples' log folder) says it ran."""
    try:
        with open(os.path.join(data, "build", "logs", f"rc_log.shard{index}of{count}.log"), "rb") as f:
            return re.search(rf"shard {index} of {count}: ".encode(), f.read()) is not None
    except OSError:
        return False


def check_array(work, data, checks, nginx, location):
    """What the array of the job script must have done: 8 tasks, each its shard, the cache filled
    through the documented location."""
    outputs = sorted(glob.glob(os.path.join(work, "logs", "task-*.out")))
    checks.check(len(outputs) == 8, f"{len(outputs)} task logs in logs/")
    for path in outputs:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        index = int(re.search(r"task-(\d+)\.out", path).group(1))
        checks.check(shard_ran(data, index, 8), f"shard {index} of 8 has no log saying it ran")
        checks.check("refuses writes" not in text and "not used for the rest of the run" not in text,
                     f"{path}: the cache refused the task")
    stored = glob.glob(os.path.join(nginx.data, location.strip("/"), "ac", "*")) if nginx else []
    checks.check(len(stored) > 0, f"nothing stored below the nginx location {location}")


def run_kubernetes_job(path, checks, shell, data, rc):
    """The Job's pods as an Indexed Job starts them: its arguments with JOB_COMPLETION_INDEX."""
    import yaml
    with open(path) as f:
        documents = list(yaml.safe_load_all(f))
    claims = [d for d in documents if d["kind"] == "PersistentVolumeClaim"]
    jobs = [d for d in documents if d["kind"] == "Job"]
    checks.check(len(jobs) == 1 and len(claims) == 1, "the manifest holds no Job and claim")
    if not jobs or not claims:
        return
    job_body = jobs[0]["spec"]
    checks.check("ReadWriteMany" in claims[0]["spec"]["accessModes"], "the pods' volume is not ReadWriteMany")
    checks.check(job_body.get("completionMode") == "Indexed" and "backoffLimitPerIndex" in job_body,
                 "no Indexed Job with retries per index")
    container = job_body["template"]["spec"]["containers"][0]
    checks.check("memory" in container["resources"].get("limits", {}), "no memory limit for the budget to read")
    args = container["args"]
    count = [int(m.group(1)) for m in (re.match(r"/shard=auto/(\d+)$", a) for a in args) if m]
    checks.check(count == [job_body["completions"]], f"/shard=auto/{count} for {job_body['completions']} completions")
    for index in range(job_body["completions"]):
        status, output = shell(" ".join(shlex.quote(a) for a in [rc] + args), JOB_COMPLETION_INDEX=str(index))
        checks.check(status == 0, f"pod {index}: status {status}\n{output[-1500:]}")
        checks.check(shard_ran(data, index, job_body["completions"]), f"pod {index} did not run its shard")
    status, output = shell(f"python3 tools/rc_merge_stats.py {data}/build/logs")
    checks.check(status == 0, f"merging the pods' statistics: status {status}: {output}")


if __name__ == "__main__":
    sys.exit(main())
