#!/usr/bin/python3
"""How tavproc's whole commands grow with the size of a job: for each size, the depth series of
compare.py (1 Hz, tide and swell under noise) imported, smoothed whole and exported, each command
a process of its own, timed (wall, median of --repeat runs) and measured (peak resident memory,
from wait4's rusage). The last columns give time and memory per sample, which stay flat where
the growth is linear.

    scale.py --tavproc build/release/tools/tavproc/tavproc --sizes 1000000,10000000
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402


def measure(command):
    """Wall seconds and peak resident memory (bytes) of one command run to its end."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    error = process.stderr.read().decode(errors="replace").strip()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), error))
    return elapsed, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tavproc", required=True)
    parser.add_argument("--sizes", default="1000000,10000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", default="build/compare")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    print("%-10s %-7s %9s %10s %12s %12s" %
          ("samples", "command", "time (s)", "peak (MB)", "ns/sample", "B/sample"))
    for n in [int(s) for s in args.sizes.split(",")]:
        csv = os.path.join(args.work, "scale-%d.csv" % n)
        survey = os.path.join(args.work, "scale-%d.survey" % n)
        edited = os.path.join(args.work, "scale-%d-edited.survey" % n)
        out = os.path.join(args.work, "scale-%d-out.csv" % n)
        compare.make_depth(csv, n, np.random.default_rng(20240611))
        last = compare.T0 + n - 1
        commands = {
            "import": [args.tavproc, "import", csv, "-o", survey, "--force"],
            "edit": [args.tavproc, "edit", edited, "--item", "depth", "--range",
                     str(compare.T0), str(last), "smooth"],
            "export": [args.tavproc, "export", edited, "-o", out, "--time", "seconds",
                       "--force"],
        }
        runs = {name: [] for name in commands}
        for _ in range(args.repeat):
            runs["import"].append(measure(commands["import"]))
            shutil.copyfile(survey, edited)
            for suffix in ("-wal", "-shm"):
                if os.path.exists(edited + suffix):
                    os.remove(edited + suffix)
            runs["edit"].append(measure(commands["edit"]))
            runs["export"].append(measure(commands["export"]))
        for name, values in runs.items():
            seconds = statistics.median(v[0] for v in values)
            peak = max(v[1] for v in values)
            print("%-10d %-7s %9.2f %10.0f %12.0f %12.0f" %
                  (n, name, seconds, peak / 1e6, seconds * 1e9 / n, peak / n), flush=True)
        for path in (csv, survey, edited, out):
            os.remove(path)


if __name__ == "__main__":
    main()
