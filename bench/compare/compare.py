#!/usr/bin/python3
"""tavproc side by side with the tools a surveyor would pick instead: pandas and GMT.

Three cleaning jobs, the same data for every side, each job run on each side in one run:

  smooth       a centred five-point moving average of 1e6 values: tavproc (CSV in, smooth,
               CSV out), pandas rolling(5, center=True).mean(), GMT filter1d -Fb5 (a boxcar of
               five samples);
  interpolate  a run of 1e4 bad values in a 1e6-value series replaced by linear interpolation
               in time from its good neighbours: tavproc (interpolate linear on the run),
               pandas interpolate(method="time") on the run set to NaN, GMT sample1d -Fl from
               the good values;
  fill         1000 dropouts of a 1e6-fix track filled at its usual interval: tavproc
               fill-gaps, pandas resample to the interval and interpolate(method="time"), GMT
               sample1d -Fl at every second from the first fix to the last.

Every side is timed as a whole job (its own process: start, read, compute, write), tavproc as
import + edit + export; tavproc's edit is also timed alone on a survey data file already
imported. Each side writes its own default output format, the one its users get: pandas the
shortest text that reads back as the same double, GMT its default %.12g. The rounds are
interleaved (every job and side once per round, the order of the sides turned each round) and
the table gives the medians. The results are checked against each other to 1e-9 relative where the methods are
the same, and where they differ by design (the ends of a series) the output says how.

bench/compare/compare.sh installs what this needs from Debian, builds tavproc and runs it.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
T0 = 1_700_000_000  # the first time stamp, seconds since 1970
TOLERANCE = 1e-9     # relative agreement asked of sides whose methods are the same


# ------------------------------------------------------------------------------------------------
# Data: every side reads the same CSV file.

def write_csv(path, header, columns, formats):
    np.savetxt(path, np.column_stack(columns), fmt=formats, delimiter=",",
               header=header, comments="")


def make_depth(path, n, rng, run=None):
    """A sounder's depth at 1 Hz: tide and swell under noise; `run` (first, count) holds bad
    values, a spike well off the series."""
    i = np.arange(n)
    depth = (20.0 + 2.0 * np.sin(2 * np.pi * i / 900.0) + 0.3 * np.sin(2 * np.pi * i / 37.0)
             + rng.normal(0.0, 0.05, n))
    if run:
        first, count = run
        depth[first:first + count] += 35.0 + rng.normal(0.0, 3.0, count)
    write_csv(path, "time,depth", [T0 + i, depth], ["%d", "%.6f"])
    # What every side reads: the values as the file holds them.
    return T0 + i, pd.read_csv(path)["depth"].to_numpy(dtype=float)


def make_track(path, n, gaps, rng):
    """A vessel's track at 1 Hz (easting and northing in metres) with `gaps` dropouts of 2 to 9
    missing fixes, spread over the track and well apart; n fixes are kept."""
    lengths = rng.integers(2, 10, gaps)
    total = n + int(lengths.sum())
    starts = np.linspace(100, total - 100, gaps).astype(np.int64) + rng.integers(-10, 10, gaps)
    keep = np.ones(total, dtype=bool)
    for s, k in zip(starts, lengths):
        keep[s:s + k] = False
    s = np.arange(total)[keep].astype(float)
    x = 650000.0 + 0.2 * s + 30.0 * np.sin(s / 300.0)
    y = 6100000.0 + 0.1 * s + 20.0 * np.cos(s / 500.0)
    t = T0 + s
    write_csv(path, "time,x,y", [t, x, y], ["%d", "%.3f", "%.3f"])
    return t, int(lengths.sum())


# ------------------------------------------------------------------------------------------------
# Running and timing.

def run(command, stdout=None):
    """Runs one command (a list, or a shell line); its wall time in seconds."""
    start = time.perf_counter()
    done = subprocess.run(command, shell=isinstance(command, str), stdout=stdout,
                          stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        shown = command if isinstance(command, str) else " ".join(command)
        sys.exit("failed: %s\n%s" % (shown, done.stderr.strip()))
    return elapsed


class Timing:
    """Medians over the repeats of a side's whole job and of its parts."""

    def __init__(self):
        self.parts = {}

    def add(self, part, seconds):
        self.parts.setdefault(part, []).append(seconds)

    def median(self, part):
        return statistics.median(self.parts[part])


def tavproc_side(args, job, source, edit, item, timing, work):
    """Import, edit, export; then the edit alone on a fresh copy of the imported file."""
    survey = os.path.join(work, job + ".survey")
    fresh = os.path.join(work, job + "-edit-alone.survey")
    out = os.path.join(work, job + "-tavproc.csv")
    item_args = ["--item", item] if item else []
    timing.add("import", run([args.tavproc, "import", source, "-o", survey, "--force"],
                             stdout=subprocess.DEVNULL))
    shutil.copyfile(survey, fresh)
    timing.add("edit", run([args.tavproc, "edit", survey] + item_args + edit,
                           stdout=subprocess.DEVNULL))
    timing.add("export", run([args.tavproc, "export", survey, "-o", out, "--time", "seconds",
                                        "--force"],
                             stdout=subprocess.DEVNULL))
    timing.add("whole", sum(timing.parts[p][-1] for p in ("import", "edit", "export")))
    timing.add("edit alone", run([args.tavproc, "edit", fresh] + item_args + edit,
                                 stdout=subprocess.DEVNULL))
    return out


def pandas_side(job, source, target, extra, timing):
    timing.add("whole", run(["/usr/bin/python3", os.path.join(HERE, "pandas_side.py"), job,
                             source, target] + [str(e) for e in extra]))
    return target


def gmt_side(line, target, timing):
    with open(target, "w") as out:
        timing.add("whole", run(line, stdout=out))
    return target


# ------------------------------------------------------------------------------------------------
# Reading results and checking agreement.

def read_tavproc(path, columns):
    table = pd.read_csv(path, comment="#")
    return table[["time"] + columns].to_numpy(dtype=float)


def read_pandas(path, columns):
    return pd.read_csv(path)[["time"] + columns].to_numpy(dtype=float)


def read_gmt(path):
    return np.loadtxt(path)


def relative(a, b):
    """The largest relative difference of two arrays of values."""
    scale = np.maximum(np.abs(a), np.abs(b))
    scale[scale == 0] = 1.0
    return float(np.max(np.abs(a - b) / scale)) if len(a) else 0.0


class Report:
    def __init__(self):
        self.lines = []
        self.failed = False

    def agree(self, what, a, b):
        worst = relative(a, b)
        ok = worst <= TOLERANCE
        self.failed = self.failed or not ok
        self.lines.append("  %-4s %s: largest relative difference %.1e over %d values" %
                          ("ok" if ok else "FAIL", what, worst, len(a)))

    def same(self, what, condition):
        self.failed = self.failed or not condition
        self.lines.append("  %-4s %s" % ("ok" if condition else "FAIL", what))

    def note(self, text):
        self.lines.append("       " + text)


def check_smooth(report, depth, tav, pan, gmt):
    n = len(depth)
    report.same("the same %d time stamps on every side" % n,
                len(tav) == n and len(pan) == n and len(gmt) == n and
                np.array_equal(tav[:, 0], pan[:, 0]) and np.array_equal(tav[:, 0], gmt[:, 0]))
    inner = slice(2, n - 2)
    report.agree("tavproc and pandas, the inner values", tav[inner, 1], pan[inner, 1])
    report.agree("tavproc and GMT filter1d, the inner values", tav[inner, 1], gmt[inner, 1])
    # The ends, where no full window of five exists, differ by design.
    ends = np.r_[0:2, n - 2:n]
    report.same("tavproc leaves the first two and the last two values as they were",
                np.allclose(tav[ends, 1], depth[ends], rtol=1e-9, atol=0))
    report.same("pandas gives NaN there", bool(np.all(np.isnan(pan[ends, 1]))))
    partial = [depth[0:3].mean(), depth[0:4].mean(), depth[n - 4:].mean(), depth[n - 3:].mean()]
    report.same("GMT (-E) gives the means of the 3 and 4 values within reach",
                relative(gmt[ends, 1], np.array(partial)) <= TOLERANCE)
    report.note("ends by design: tavproc keeps the 2 end values on each side (no neighbours "
                "outside the selection), pandas writes NaN, GMT averages what the window holds")


def check_interpolate(report, depth, first, count, tav, pan, gmt):
    n = len(depth)
    run = slice(first, first + count)
    outside = np.r_[0:first, first + count:n]
    report.same("the same %d time stamps on every side" % n,
                len(tav) == n and len(pan) == n and len(gmt) == n)
    report.agree("tavproc and pandas, the %d replaced values" % count, tav[run, 1], pan[run, 1])
    report.agree("tavproc and GMT sample1d, the replaced values", tav[run, 1], gmt[run, 1])
    report.agree("tavproc and the input, the values outside the run", tav[outside, 1],
                 depth[outside])
    report.agree("pandas and GMT and the input outside the run",
                 np.r_[pan[outside, 1], gmt[outside, 1]], np.r_[depth[outside], depth[outside]])
    a, b = depth[first - 1], depth[first + count]
    report.same("the run lies on the chord between its good neighbours",
                relative(tav[run, 1], a + (b - a) * np.arange(1, count + 1) / (count + 1))
                <= TOLERANCE)


def check_fill(report, times, missing, tav, pan, gmt):
    report.same("tavproc added %d blocks, pandas %d rows, GMT %d rows, the %d missing fixes" %
                (len(tav) - len(times), len(pan) - len(times), len(gmt) - len(times), missing),
                len(tav) - len(times) == missing and len(pan) - len(times) == missing and
                len(gmt) - len(times) == missing)
    same_times = (len(tav) == len(pan) == len(gmt) and np.array_equal(tav[:, 0], pan[:, 0]) and
                  np.array_equal(tav[:, 0], gmt[:, 0]))
    report.same("the same time stamps on every side, every second from the first fix to the "
                "last", same_times)
    if same_times:
        report.agree("tavproc and pandas, x of every fix", tav[:, 1], pan[:, 1])
        report.agree("tavproc and pandas, y of every fix", tav[:, 2], pan[:, 2])
        report.agree("tavproc and GMT sample1d, x of every fix", tav[:, 1], gmt[:, 1])
        report.agree("tavproc and GMT sample1d, y of every fix", tav[:, 2], gmt[:, 2])
    report.note("tavproc writes positions to the millimetre (its CSV export), GMT 12 digits; the "
                "track lies around 650 km east, where either is below 1e-9 relative")


# ------------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tavproc", required=True, help="the tavproc program")
    parser.add_argument("--size", type=int, default=1_000_000, help="values per series")
    parser.add_argument("--run", type=int, default=10_000, help="bad values to interpolate")
    parser.add_argument("--gaps", type=int, default=1000, help="dropouts to fill")
    parser.add_argument("--repeat", type=int, default=3, help="rounds (medians shown)")
    parser.add_argument("--work", default="build/compare", help="folder for the files")
    parser.add_argument("--jobs", default="smooth,interpolate,fill")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = np.random.default_rng(20240611)
    n = args.size
    w = lambda name: os.path.join(args.work, name)

    # The data and the commands of every job first; then the rounds.
    jobs = []
    for job in args.jobs.split(","):
        if job == "smooth":
            _, depth = make_depth(w("depth.csv"), n, rng)
            sides = [
                ("tavproc", lambda t: tavproc_side(
                    args, "smooth", w("depth.csv"),
                    ["--range", str(T0), str(T0 + n - 1), "smooth"], "depth", t, args.work)),
                ("pandas rolling", lambda t: pandas_side(
                    "smooth", w("depth.csv"), w("smooth-pandas.csv"), [], t)),
                ("GMT filter1d", lambda t: gmt_side(
                    "gmt filter1d %s -h1 -Fb5 -E" % w("depth.csv"), w("smooth-gmt.txt"), t)),
            ]
            check = (lambda report, out, depth=depth: check_smooth(
                report, depth, read_tavproc(out["tavproc"], ["depth"]),
                read_pandas(out["pandas rolling"], ["depth"]), read_gmt(out["GMT filter1d"])))
            title = "smoothing %d values, centred five-point mean" % n
        elif job == "interpolate":
            first = n // 2
            _, depth = make_depth(w("spiked.csv"), n, rng, run=(first, args.run))
            ta, tb = T0 + first, T0 + first + args.run - 1
            # One awk pass leaves the bad run out; sample1d writes every second of the series.
            gmt_line = ("awk -F, -v a=%d -v b=%d 'NR>1 && ($1<a || $1>b) {print $1, $2}' %s"
                        " | gmt sample1d -T%d/%d/1 -Fl" % (ta, tb, w("spiked.csv"), T0, T0 + n - 1))
            sides = [
                ("tavproc", lambda t, ta=ta, tb=tb: tavproc_side(
                    args, "interpolate", w("spiked.csv"),
                    ["--range", str(ta), str(tb), "interpolate", "linear"], "depth", t,
                    args.work)),
                ("pandas interpolate", lambda t, ta=ta, tb=tb: pandas_side(
                    "interpolate", w("spiked.csv"), w("interpolate-pandas.csv"), [ta, tb], t)),
                ("GMT sample1d", lambda t, line=gmt_line: gmt_side(
                    line, w("interpolate-gmt.txt"), t)),
            ]
            check = (lambda report, out, depth=depth, first=first: check_interpolate(
                report, depth, first, args.run, read_tavproc(out["tavproc"], ["depth"]),
                read_pandas(out["pandas interpolate"], ["depth"]),
                read_gmt(out["GMT sample1d"])))
            title = "interpolating a run of %d bad values in %d, linear in time" % (args.run, n)
        elif job == "fill":
            times, missing = make_track(w("track.csv"), n, args.gaps, rng)
            # The interval comes from the two fixes before the selection and one must follow it.
            edit = ["--range", "%d" % times[2], "%d" % times[-3], "fill-gaps"]
            gmt_line = "gmt sample1d %s -h1 -T%d/%d/1 -Fl" % (w("track.csv"), times[0], times[-1])
            sides = [
                ("tavproc", lambda t, edit=edit: tavproc_side(
                    args, "fill", w("track.csv"), edit, None, t, args.work)),
                ("pandas resample", lambda t: pandas_side(
                    "fill", w("track.csv"), w("fill-pandas.csv"), [], t)),
                ("GMT sample1d", lambda t, line=gmt_line: gmt_side(line, w("fill-gmt.txt"), t)),
            ]
            check = (lambda report, out, times=times, missing=missing: check_fill(
                report, times, missing, read_tavproc(out["tavproc"], ["x", "y"]),
                read_pandas(out["pandas resample"], ["x", "y"]), read_gmt(out["GMT sample1d"])))
            title = "filling %d dropouts in a %d-fix track at its interval" % (args.gaps, n)
        else:
            sys.exit("unknown job " + job)
        jobs.append((title, sides, check, {name: Timing() for name, _ in sides}, {}))

    for round_ in range(args.repeat):
        for title, sides, check, timings, outputs in jobs:
            shift = round_ % len(sides)
            for name, side in sides[shift:] + sides[:shift]:
                outputs[name] = side(timings[name])

    rows = []
    failed = False
    for title, sides, check, timings, outputs in jobs:
        report = Report()
        check(report, outputs)
        rows.append((title, timings, report))
        failed = failed or report.failed

    # The table.
    print("machine: %s, %d cores; %s; pandas %s; GMT %s" %
          (cpu_name(), os.cpu_count(), platform.platform(), pd.__version__, gmt_version()))
    print("whole-job wall times, median of %d interleaved round%s; ratio: the side's time / "
          "tavproc's" % (args.repeat, "" if args.repeat == 1 else "s"))
    for title, sides, report in rows:
        print("\n" + title)
        base = sides["tavproc"].median("whole")
        for name, timing in sides.items():
            whole = timing.median("whole")
            print("  %-22s %9.2f s  %6.2f" % (name, whole, whole / base))
            if name == "tavproc":
                print("    import %.2f s, edit %.2f s, export %.2f s" %
                      (timing.median("import"), timing.median("edit"), timing.median("export")))
                alone = timing.median("edit alone")
                print("  %-22s %9.2f s  %6.2f" % ("tavproc edit alone", alone, alone / base))
        print("\n".join(report.lines))
    sys.exit(1 if failed else 0)


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def gmt_version():
    done = subprocess.run(["gmt", "--version"], stdout=subprocess.PIPE, text=True)
    return done.stdout.strip()


if __name__ == "__main__":
    main()
