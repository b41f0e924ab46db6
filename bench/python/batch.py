#!/usr/bin/python3
"""`tavproc batch` on all cores against a loop of single `tavproc run` calls, and the same plan
through Dask's LocalCluster (one task per file through the Python module).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/batch.py \
        --tavproc build/release/tools/tavproc/tavproc [--files 1000] [--fixes 10000]

Makes one survey line of --fixes fixes at 1 Hz (an NMEA log imported by the tool), copies it
to --files survey data files, and runs the same plan (a delete, a smooth and a move) on fresh
copies each way. Prints the wall times, the speed-up per core (the loop's time over the
parallel time, divided by the processes), and the overhead per file: each way's time per file
(times its processes) less the plan's own time per file, measured by tavproc.run_plan in one
process.
"""

import argparse
import logging
import os
import shutil
import subprocess
import tempfile
import time

import tavproc
import tavproc.cluster

PLAN = """select range +100 +200
apply delete
select range +1000 +2000
apply smooth
select points +3000 +3100
apply move 0.5 -0.5
"""


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%s*%02X" % (body, c)


def write_log(path, fixes):
    with open(path, "w") as out:
        for i in range(fixes):
            t = 8 * 3600 + i
            clock = "%02d%02d%02d.00" % (t // 3600, t % 3600 // 60, t % 60)
            lat, lon = 57.0 + i * 1e-6, 10.0 + i * 2e-6
            la = "%02d%07.4f" % (int(lat), (lat - int(lat)) * 60)
            lo = "%03d%07.4f" % (int(lon), (lon - int(lon)) * 60)
            out.write("$" + checksum("GPRMC,%s,A,%s,N,%s,E,4.0,45.0,050710,," % (clock, la, lo))
                      + "\n")
            out.write("$" + checksum("GPGGA,%s,%s,N,%s,E,1,08,0.9,10.0,M,40.0,M,," % (
                clock, la, lo)) + "\n")


def fresh(template, folder, count):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    files = []
    for n in range(count):
        path = os.path.join(folder, "line%04d.survey" % n)
        shutil.copyfile(template, path)
        files.append(path)
    return files


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavproc", required=True)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--fixes", type=int, default=10000)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    exe, n, jobs = args.tavproc, args.files, args.jobs
    with tempfile.TemporaryDirectory() as top:
        log = os.path.join(top, "line.nmea")
        write_log(log, args.fixes)
        template = os.path.join(top, "line.survey")
        subprocess.run([exe, "import", log, "-o", template], check=True, stdout=subprocess.DEVNULL)
        plan = os.path.join(top, "plan.txt")
        with open(plan, "w") as f:
            f.write(PLAN)
        work = os.path.join(top, "work")

        sample = fresh(template, work, min(n, 100))
        inproc = timed(lambda: [tavproc.run_plan(PLAN, f) for f in sample]) / len(sample)
        assert all(tavproc.run_plan(PLAN, f)["ok"] for f in fresh(template, work, 1))

        files = fresh(template, work, n)

        def loop():
            for f in files:
                subprocess.run([exe, "run", f, plan], check=True, stdout=subprocess.DEVNULL)
        single = timed(loop)

        files = fresh(template, work, n)
        batch = timed(lambda: subprocess.run([exe, "batch", plan, *files, "-j", str(jobs)],
                                             check=True, stdout=subprocess.DEVNULL))
        rows = [("loop of tavproc run", single, 1), ("tavproc batch -j %d" % jobs, batch, jobs)]

        if not args.no_dask:
            from dask.distributed import Client, LocalCluster
            start = time.perf_counter()
            cluster = LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True,
                                   dashboard_address=None, silence_logs=logging.CRITICAL)
            with cluster, Client(cluster) as client:
                client.wait_for_workers(jobs)
                startup = time.perf_counter() - start
                files = fresh(template, work, n)
                dask = timed(lambda: tavproc.cluster.batch(client, PLAN, files))
            rows.append(("Dask LocalCluster, %d workers" % jobs, dask, jobs))

    print("%d survey lines of %d fixes, %d cores, the plan in process: %.1f ms a file" % (
        n, args.fixes, os.cpu_count(), inproc * 1000))
    print("%-32s %9s %9s %14s %16s" % ("", "wall s", "speed-up", "per core", "overhead/file"))
    for name, seconds, processes in rows:
        speedup = single / seconds
        overhead = seconds * processes / n - inproc
        print("%-32s %9.2f %9.2f %14.2f %13.1f ms" % (name, seconds, speedup,
                                                       speedup / processes, overhead * 1000))
    if not args.no_dask:
        print("(the Dask cluster took %.1f s to start, not counted above)" % startup)


if __name__ == "__main__":
    main()
