#!/usr/bin/env python3
"""Fuzzes the libFuzzer targets of tests/fuzz for a given time each and prints what they did.

    tests/fuzz/fuzz.py BUILD_DIR [--seconds N | --runs N] [--merge] [TARGET ...]

Builds the targets (they need clang++: tools/install-deps.sh installs it), then runs each named
target (all by default) on its committed corpus, tests/fuzz/corpus/TARGET, for N seconds (default
60) or N executions. New inputs go to BUILD_DIR/fuzz/work/TARGET, an input that fails to
BUILD_DIR/fuzz/findings/TARGET/ (the target stops at the first). --merge then adds to the committed
corpus the fewest new inputs that keep all the coverage they found. Prints, per target, the
executions, the coverage (edges, and libFuzzer's finer features), the corpus size and the findings.
Exit status 0 when nothing was found, 1 otherwise, 2 on bad usage.
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARGETS = ["module_player", "text_reader", "tune_source", "module_dump"]


def run_target(build_dir, name, seconds, runs, merge):
    binary = os.path.join(build_dir, "fuzz", f"zav-fuzz-{name}")
    corpus = os.path.join(HERE, "corpus", name)
    work = os.path.join(build_dir, "fuzz", "work", name)
    findings = os.path.join(build_dir, "fuzz", "findings", name)
    os.makedirs(work, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    before = set(os.listdir(findings))
    limit = [f"-runs={runs}"] if runs is not None else [f"-max_total_time={seconds}"]
    log_path = os.path.join(build_dir, "fuzz", f"{name}.log")
    started = time.monotonic()
    with open(log_path, "w") as log:
        status = subprocess.call(
            [binary, *limit, "-timeout=10", "-print_final_stats=1",
             f"-artifact_prefix={findings}/", work, corpus],
            stdout=log, stderr=subprocess.STDOUT)
    elapsed = time.monotonic() - started
    with open(log_path, errors="replace") as log:
        text = log.read()
    executions = re.findall(r"stat::number_of_executed_units: (\d+)", text)
    progress = re.findall(r"cov: (\d+) ft: (\d+) corp: (\d+)", text)
    edges, features, inputs = progress[-1] if progress else ("?", "?", "?")
    found = sorted(set(os.listdir(findings)) - before)
    if merge and status == 0:
        subprocess.call([binary, "-merge=1", corpus, work],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {
        "target": name,
        "executions": executions[-1] if executions else "?",
        "edges": edges,
        "features": features,
        "corpus": inputs,
        "seconds": f"{elapsed:.0f}",
        "findings": ", ".join(os.path.join(findings, f) for f in found) or
                    ("none" if status == 0 else f"exit {status}, see {log_path}"),
        "failed": status != 0 or bool(found),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    limit = parser.add_mutually_exclusive_group()
    limit.add_argument("--seconds", type=int, default=60)
    limit.add_argument("--runs", type=int)
    parser.add_argument("--merge", action="store_true")
    parser.add_argument("targets", nargs="*", default=TARGETS)
    args = parser.parse_args()
    unknown = [t for t in args.targets if t not in TARGETS]
    if unknown:
        parser.error(f"unknown target {unknown[0]}; the targets: {' '.join(TARGETS)}")
    build_dir = os.path.abspath(args.build_dir)
    build = subprocess.run(["cmake", "--build", build_dir, "--target", "zav_fuzzers"],
                           capture_output=True, text=True)
    if build.returncode != 0:
        print(build.stdout + build.stderr, file=sys.stderr)
        print("fuzz.py: building the targets failed (is clang++ installed?)", file=sys.stderr)
        return 2
    results = [run_target(build_dir, name, args.seconds, args.runs, args.merge)
               for name in args.targets]
    columns = ["target", "executions", "edges", "features", "corpus", "seconds", "findings"]
    print("| " + " | ".join(columns) + " |")
    print("|" + "---|" * len(columns))
    for result in results:
        print("| " + " | ".join(result[c] for c in columns) + " |")
    return 1 if any(r["failed"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
