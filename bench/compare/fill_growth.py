#!/usr/bin/python3
"""The growth of a whole `tavproc edit ... fill-gaps` on a survey data file on disk with the
number of dropouts: for each gap count a track of --size fixes with that many dropouts (the
track of compare.py), imported once, then the edit timed on a fresh copy of the file, --repeat
times (the median is shown).

    fill_growth.py --tavproc build/release/tools/tavproc/tavproc --gaps 250,500,1000 --repeat 3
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tavproc", required=True)
    parser.add_argument("--size", type=int, default=1_000_000)
    parser.add_argument("--gaps", default="250,500,1000,2000,4000")
    parser.add_argument("--work", default="build/compare")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    previous = None
    print("gaps  edit (s)  ratio to the previous")
    for gaps in [int(g) for g in args.gaps.split(",")]:
        rng = np.random.default_rng(20240611)
        csv = os.path.join(args.work, "growth-%d.csv" % gaps)
        survey = os.path.join(args.work, "growth-%d.survey" % gaps)
        edited = os.path.join(args.work, "growth-%d-edited.survey" % gaps)
        times, _ = compare.make_track(csv, args.size, gaps, rng)
        subprocess.run([args.tavproc, "import", csv, "-o", survey, "--force"], check=True,
                       stdout=subprocess.DEVNULL)
        runs = []
        for _ in range(max(1, args.repeat)):
            shutil.copyfile(survey, edited)
            start = time.perf_counter()
            subprocess.run([args.tavproc, "edit", edited, "--range", "%d" % times[2],
                            "%d" % times[-3], "fill-gaps"], check=True, stdout=subprocess.DEVNULL)
            runs.append(time.perf_counter() - start)
        elapsed = statistics.median(runs)
        ratio = "" if previous is None else "%.2f" % (elapsed / previous)
        print("%5d  %8.2f  %s" % (gaps, elapsed, ratio), flush=True)
        previous = elapsed


if __name__ == "__main__":
    main()
