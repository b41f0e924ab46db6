"""Shared fixtures of the Python module's tests. The module is imported here, at collection:
a module that is missing or does not load fails the run instead of skipping it."""

import functools
import os
import shutil
import subprocess

import pytest

import tavproc

# The module under test is the one of this build, not one installed elsewhere.
BUILD_MODULE_DIR = os.environ.get("TAVPROC_PYTHON_DIR", "")
assert BUILD_MODULE_DIR, "TAVPROC_PYTHON_DIR is not set: run the tests through ctest"
assert os.path.realpath(tavproc.__file__).startswith(os.path.realpath(BUILD_MODULE_DIR)), (
    "tavproc was imported from %s, not from the build tree %s" % (tavproc.__file__,
                                                                   BUILD_MODULE_DIR))

TAVPROC_EXE = os.environ.get("TAVPROC_EXE", "")
assert TAVPROC_EXE and os.access(TAVPROC_EXE, os.X_OK), "TAVPROC_EXE is not the tool"


def run_tool(*args, check=True):
    """Runs the tool; returns the completed process (text)."""
    done = subprocess.run([TAVPROC_EXE, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError("tavproc %s failed (%d): %s" % (" ".join(map(str, args)),
                                                              done.returncode, done.stderr))
    return done


def _checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%02X" % c


def _sentence(body):
    return "$%s*%s" % (body, _checksum(body))


def _coordinate(value, degree_digits):
    degrees = int(abs(value))
    minutes = (abs(value) - degrees) * 60.0
    return "%0*d%07.4f" % (degree_digits, degrees, minutes)


def nmea_log(fixes=120, start_seconds=12 * 3600, lat0=57.05, lon0=9.90, step=1.0, gap_at=None):
    """A log of RMC and GGA sentences, one fix a second along a straight line; `gap_at` drops
    the fixes of the seconds in that range (a dropout)."""
    lines = []
    for i in range(fixes):
        if gap_at and gap_at[0] <= i < gap_at[1]:
            continue
        t = start_seconds + i * step
        hh, mm, ss = int(t // 3600), int(t % 3600 // 60), t % 60
        clock = "%02d%02d%05.2f" % (hh, mm, ss)
        lat = lat0 + i * 1e-5
        lon = lon0 + i * 2e-5
        la, lo = _coordinate(lat, 2), _coordinate(lon, 3)
        lines.append(_sentence("GPRMC,%s,A,%s,N,%s,E,%.1f,%.1f,050710,," % (
            clock, la, lo, 2.0 + (i % 5) * 0.1, 45.0 + i % 7)))
        lines.append(_sentence("GPGGA,%s,%s,N,%s,E,1,08,0.9,%.1f,M,40.0,M,," % (
            clock, la, lo, 10.0 + (i % 3) * 0.5)))
    return "\n".join(lines) + "\n"


@pytest.fixture
def files(tmp_path):
    """Three logs of two minutes, one of twenty seconds (the move selects nothing there), a
    survey data file and its short twin."""
    folder = tmp_path / "in"
    folder.mkdir()
    for n in range(3):
        (folder / ("line%d.nmea" % n)).write_text(nmea_log(start_seconds=10 * 3600 + n * 600))
    (folder / "short.nmea").write_text(nmea_log(fixes=20))
    (tmp_path / "keep").mkdir()
    shutil.copyfile(folder / "line0.nmea", tmp_path / "keep" / "edited.nmea")
    shutil.copyfile(folder / "short.nmea", tmp_path / "keep" / "short-edited.nmea")
    run_tool("import", tmp_path / "keep" / "edited.nmea", "-o", folder / "edited.survey")
    run_tool("import", tmp_path / "keep" / "short-edited.nmea", "-o",
             folder / "short-edited.survey")
    return folder


@pytest.fixture
def log_file(tmp_path):
    path = tmp_path / "line.nmea"
    path.write_text(nmea_log())
    return path


@functools.lru_cache(maxsize=None)
def _imported(text):
    folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tavproc-pytest-%d" % os.getpid())
    os.makedirs(folder, exist_ok=True)
    log = os.path.join(folder, "line%d.nmea" % len(os.listdir(folder)))
    with open(log, "w") as f:
        f.write(text)
    survey = log[:-5] + ".survey"
    run_tool("import", log, "-o", survey)
    return survey


@pytest.fixture
def survey_file(tmp_path):
    """A fresh survey data file of the line log, imported by the tool."""
    path = tmp_path / "line.survey"
    shutil.copyfile(_imported(nmea_log()), path)
    return path


def realdata():
    folder = os.environ.get("TAVPROC_REALDATA", "")
    return folder if folder and os.path.isdir(folder) else None
