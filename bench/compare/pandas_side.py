#!/usr/bin/python3
"""The pandas side of the peer comparison: one cleaning job, CSV in and CSV out, as a surveyor
without tavproc would write it. Run as its own process so that its time, like tavproc's and
GMT's, includes starting up and reading and writing the files. The CSV is written in pandas'
default number format (the shortest text that reads back as the same double).

    pandas_side.py smooth      IN.csv OUT.csv
    pandas_side.py interpolate IN.csv OUT.csv T_FIRST T_LAST
    pandas_side.py fill        IN.csv OUT.csv
"""
import sys

import numpy as np
import pandas as pd


def seconds_index(frame):
    return pd.DatetimeIndex(pd.to_datetime(frame["time"], unit="s"))


def smooth(source, target):
    # A centred five-point moving average; the first and last two values have no full window.
    data = pd.read_csv(source)
    data["depth"] = data["depth"].rolling(5, center=True).mean()
    data.to_csv(target, index=False)


def interpolate(source, target, first, last):
    # The run of bad values set to NaN and filled linearly in time from its good neighbours.
    data = pd.read_csv(source)
    bad = (data["time"] >= first) & (data["time"] <= last)
    data.loc[bad, "depth"] = np.nan
    depth = pd.Series(data["depth"].to_numpy(), index=seconds_index(data))
    data["depth"] = depth.interpolate(method="time").to_numpy()
    data.to_csv(target, index=False)


def fill(source, target):
    # The track resampled to its interval, the missing fixes interpolated linearly in time.
    data = pd.read_csv(source)
    track = pd.DataFrame({"x": data["x"].to_numpy(), "y": data["y"].to_numpy()},
                         index=seconds_index(data))
    filled = track.resample("1s").mean().interpolate(method="time")
    out = pd.DataFrame({"time": filled.index.asi8 // 10**9,
                        "x": filled["x"].to_numpy(), "y": filled["y"].to_numpy()})
    out.to_csv(target, index=False)


def main(argv):
    job, source, target = argv[1], argv[2], argv[3]
    if job == "smooth":
        smooth(source, target)
    elif job == "interpolate":
        interpolate(source, target, float(argv[4]), float(argv[5]))
    elif job == "fill":
        fill(source, target)
    else:
        sys.exit("unknown job " + job)


if __name__ == "__main__":
    main(sys.argv)
