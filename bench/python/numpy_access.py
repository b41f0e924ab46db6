#!/usr/bin/python3
"""The Python module's access to a million blocks as numpy arrays beside reading them in C++.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/numpy_access.py \
        --bench build/release/bench/bench_tavproc_commands

Writes the million-position track with `bench_tavproc_commands --make-inputs`, times
Survey.blocks() on it (the median of --repeat reads, the file open for reading once), runs
BM_ReadMillionPositions (the same reading in C++, SeriesReader into columns) and prints both and
their ratio.
"""

import argparse
import json
import statistics
import subprocess
import tempfile
import time

import tavproc


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the bench_tavproc_commands program")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([args.bench, "--make-inputs=" + folder], check=True,
                       stdout=subprocess.DEVNULL)
        with tavproc.open(folder + "/track.survey", read_only=True) as survey:
            seconds = []
            for _ in range(args.repeat):
                start = time.perf_counter()
                times, values, deleted = survey.blocks("position")
                seconds.append(time.perf_counter() - start)
            frames = []
            for _ in range(args.repeat):
                start = time.perf_counter()
                survey.frame("position")
                frames.append(time.perf_counter() - start)
        blocks = len(times)
        python = statistics.median(seconds)
        frame = statistics.median(frames)
    done = subprocess.run([args.bench, "--benchmark_filter=BM_ReadMillionPositions",
                           "--benchmark_format=json"], check=True, capture_output=True,
                          text=True)
    result = json.loads(done.stdout)["benchmarks"][0]
    cpp = result["real_time"] / 1000.0  # milliseconds
    print("blocks                     %d" % blocks)
    print("C++ SeriesReader::Read     %.1f ms" % (cpp * 1000))
    print("Python Survey.blocks       %.1f ms  (%.2fx the C++ reading)" % (python * 1000,
                                                                           python / cpp))
    print("Python Survey.frame        %.1f ms  (%.2fx)" % (frame * 1000, frame / cpp))


if __name__ == "__main__":
    main()
