#!/usr/bin/env python3
"""Joins the statistics files of the shards of one farm run into the three files a single run
writes.

    python3 tools/rc_merge_stats.py <log folder> [<output folder>]
    python3 tools/rc_merge_stats.py --summary <report.json>

<log folder> holds rc_stats_filedependencies.shard<i>of<n>.log, rc_stats_presetusage...,
rc_stats_filesizes_xls... of every shard i of n (rc /logfolder=<dir> /shard=... /statistics).
The merged rc_stats_*.log go into <output folder> (default: the log folder). Every shard must
be there: a missing one (a task that failed and was not retried) is an error, so a partial
report never passes for a whole one.

With --summary, the JSON reports <report>.shard<i>of<n>.json that the shards of a run with
/summary=<report.json> wrote are joined into <report.json>: the totals added up, the files in
the order a single run lists them (by source path, in rc's enumeration order), the command line
of shard 0 without its /shard option. Every shard must be there, and all must agree on the
version and the platform.

A single run orders records of equal sort keys by the order it converted the files in; the
merge restores that order from the output paths, in the order rc enumerates a source tree
(a folder's files before its sub-folders, names case-insensitively). It is the order of a
single-threaded run of one converter whose outputs keep their sources' base names; a
multi-threaded single run interleaves its workers and no merge can know how.
Standard library only.
"""
import itertools
import os
import re
import sys

REPORTS = ("rc_stats_filedependencies", "rc_stats_presetusage", "rc_stats_filesizes_xls")
EOL = b"\r\n"


def listing_key(path):
    """The position of an output path in rc's enumeration order (see above)."""
    parts = re.split(rb"[/\\]", path)
    key = []
    for index, part in enumerate(parts):
        is_folder = 1 if index < len(parts) - 1 else 0
        key.append((is_folder, part.upper(), part))
    return key


def merge_in_listing_order(sequences, path_of):
    """The shards' items in a single-threaded run's order. Sorted afresh rather than merged,
    since a multi-threaded shard lists its files in its workers' order."""
    return sorted(itertools.chain(*sequences), key=lambda item: listing_key(path_of(item)))


def quoted(line):
    return line[line.index(b"'") + 1:line.rindex(b"'")]


def merge_dependencies(texts):
    users_by_shard = []  # per shard: used -> [user lines]
    separator = None
    for text in texts:
        lines = text.split(EOL)
        users = {}
        current = None
        for index, line in enumerate(lines):
            if line.startswith(b"-----"):
                separator = line
                break
            if line.startswith(b"    used by: '"):
                users[current].append(quoted(line))
            elif line.startswith(b"'"):
                current = quoted(line)
                users.setdefault(current, [])
        users_by_shard.append(users)
    if separator is None:
        raise ValueError("no separator line in a dependency report")
    used_files = sorted({used for users in users_by_shard for used in users})
    out = []
    for used in used_files:
        out.append(EOL + b"'" + used + b"'" + EOL)
        merged = merge_in_listing_order([u.get(used, []) for u in users_by_shard], lambda p: p)
        out.extend(b"    used by: '" + user + b"'" + EOL for user in merged)
    out.append(EOL + separator + EOL + EOL + b"all used files:" + EOL + EOL)
    out.extend(b"  '" + used + b"'" + EOL for used in used_files)
    return b"".join(out)


def merge_presets(texts):
    header = b"preset usage:" + EOL + EOL
    groups_by_shard = []  # per shard: preset -> [record lines]
    for text in texts:
        if not text.startswith(header):
            raise ValueError("not a preset usage report")
        groups = {}
        current = None
        for line in text[len(header):].split(EOL):
            match = re.fullmatch(rb"  PRESET (.*):", line, re.S)
            if match:
                current = match.group(1)
                groups.setdefault(current, [])
            elif line.startswith(b"    "):
                groups[current].append(line)
        groups_by_shard.append(groups)
    out = [header]
    for preset in sorted({p for groups in groups_by_shard for p in groups}):
        out.append(EOL + b"  PRESET " + preset + b":" + EOL)
        merged = merge_in_listing_order([g.get(preset, []) for g in groups_by_shard],
                                        lambda line: line[line.index(b"'") + 1:line.rindex(b"' ")])
        out.extend(line + EOL for line in merged)
    return b"".join(out)


def merge_file_sizes(texts):
    header_lines = None
    rows_by_shard = []  # per shard: kb -> [row lines]
    for text in texts:
        lines = text.split(EOL)
        if header_lines is None:
            header_lines = lines[:2]
        rows = {}
        for line in lines[2:]:
            if line:
                rows.setdefault(int(line.split(b"\t", 1)[0]), []).append(line)
        rows_by_shard.append(rows)

    def path_of(line):
        fields = line.split(b"\t")
        return fields[-1] + fields[1]

    out = [header_lines[0] + EOL + header_lines[1] + EOL]
    for kb in sorted({kb for rows in rows_by_shard for kb in rows}):
        merged = merge_in_listing_order([r.get(kb, []) for r in rows_by_shard], path_of)
        out.extend(line + EOL for line in merged)
    return b"".join(out)


MERGERS = {
    "rc_stats_filedependencies": merge_dependencies,
    "rc_stats_presetusage": merge_presets,
    "rc_stats_filesizes_xls": merge_file_sizes,
}


def shard_files(folder, report):
    """{(i, n): path} of the report's shard files in the folder."""
    found = {}
    pattern = re.compile(re.escape(report) + r"\.shard(\d+)of(\d+)\.log")
    for name in os.listdir(folder):
        match = pattern.fullmatch(name)
        if match:
            found[(int(match.group(1)), int(match.group(2)))] = os.path.join(folder, name)
    return found


def merge_summaries(target):
    import json
    base, extension = os.path.splitext(target)
    folder = os.path.dirname(base) or "."
    pattern = re.compile(re.escape(os.path.basename(base)) + r"\.shard(\d+)of(\d+)" + re.escape(extension))
    found = {}
    for name in os.listdir(folder):
        match = pattern.fullmatch(name)
        if match:
            found[(int(match.group(1)), int(match.group(2)))] = os.path.join(folder, name)
    counts = {n for (_, n) in found}
    if len(counts) != 1:
        print(f"no single set of shard reports for {target}: {sorted(found)}", file=sys.stderr)
        return 1
    count = counts.pop()
    missing = [i for i in range(count) if (i, count) not in found]
    if missing:
        print(f"{target}: shards {missing} of {count} are missing", file=sys.stderr)
        return 1
    reports = []
    for i in range(count):
        with open(found[(i, count)], encoding="utf-8") as f:
            reports.append(json.load(f))
    first = reports[0]
    for report in reports:
        if report["version"] != first["version"] or report["platform"] != first["platform"]:
            print(f"{target}: the shard reports disagree on version or platform", file=sys.stderr)
            return 1
    merged = {
        "version": first["version"],
        "commandLine": [a for a in first["commandLine"] if not re.match(r"[/-]shard(=|$)", a, re.I)],
        "platform": first["platform"],
        "settingsFiles": first["settingsFiles"],
        "totals": {key: sum(r["totals"][key] for r in reports) for key in first["totals"]},
        "files": sorted((f for r in reports for f in r["files"]),
                        key=lambda f: listing_key(f["source"].encode("utf-8", "surrogateescape"))),
    }
    with open(target, "w", encoding="utf-8") as f:
        json.dump(merged, f, indent=2, ensure_ascii=False)
        f.write("\n")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--summary":
        return merge_summaries(argv[2])
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    folder = argv[1]
    output = argv[2] if len(argv) == 3 else folder
    os.makedirs(output, exist_ok=True)
    for report in REPORTS:
        found = shard_files(folder, report)
        counts = {n for (_, n) in found}
        if not found:
            print(f"no {report}.shard*.log in {folder}", file=sys.stderr)
            return 1
        if len(counts) != 1:
            print(f"{report}: shard files of different counts {sorted(counts)} in {folder}",
                  file=sys.stderr)
            return 1
        count = counts.pop()
        missing = [i for i in range(count) if (i, count) not in found]
        if missing:
            print(f"{report}: shards {missing} of {count} are missing in {folder}", file=sys.stderr)
            return 1
        texts = []
        for i in range(count):
            with open(found[(i, count)], "rb") as f:
                texts.append(f.read())
        merged = MERGERS[report](texts)
        with open(os.path.join(output, report + ".log"), "wb") as f:
            f.write(merged)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
