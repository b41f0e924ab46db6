"""tavproc batch: one plan on many files in parallel processes, each file's plan whole or not
at all; and the same plan through the Python module, file by file (tavproc.run_plan)."""

import glob
import os
import shutil

import numpy as np
import pytest

import tavproc
from conftest import realdata, run_tool
from test_module import file_state

# Deletes the first five seconds, then takes the first block back; smooths and takes the smooth
# back; moves the points from +50 s to +55 s, which a short file does not have.
PLAN = """# the batch test's plan
select range +0 +5
apply delete
select time +0
apply undelete
select range +10 +15
apply smooth
undo
select points +50 +55
apply move 2 -3
"""


def table_rows(stdout):
    """The summary table's rows by file: (result, edits, changed, output or error)."""
    rows = {}
    for line in stdout.splitlines()[1:-1]:
        parts = line.split(None, 4)
        rows[parts[0]] = (parts[1], parts[2], parts[3], parts[4] if len(parts) > 4 else "")
    return rows


def expected_edit(before_times, before_values):
    """The plan's edit of a position, computed here: the deleted marks and the moved X, Y."""
    offset = before_times - before_times[0]
    deleted = (offset > 0) & (offset <= 5.0005)
    moved = (offset >= 50) & (offset <= 55)
    values = before_values.copy()
    values[moved, 0] += 2.0
    values[moved, 1] -= 3.0
    return deleted, values, int(deleted.sum() + moved.sum())


def check_done(log, survey_path, row):
    """A file the plan ran on holds the plan's edit of the import of `log`."""
    before = tavproc.import_log(log)
    times0, values0, deleted0 = before.blocks()
    assert not deleted0.any()
    deleted, values, changed = expected_edit(times0, values0)
    with tavproc.open(survey_path, read_only=True) as done:
        times, got_values, got_deleted = done.blocks()
    np.testing.assert_array_equal(times, times0)
    np.testing.assert_array_equal(got_deleted, deleted)
    np.testing.assert_allclose(got_values, values, rtol=0, atol=1e-9)
    assert row[:3] == ("ok", "4", str(changed))


def test_batch_runs_each_files_plan_whole_or_not_at_all(files, tmp_path):
    plan = tmp_path / "plan.txt"
    plan.write_text(PLAN)
    short_state = file_state(files / "short-edited.survey")
    inputs = sorted(glob.glob(str(files / "*")))
    done = run_tool("batch", plan, *inputs, "-j", "3", check=False)
    assert done.returncode == 1, done.stderr
    rows = table_rows(done.stdout)
    assert done.stdout.splitlines()[-1] == "6 files: 4 ok, 2 failed"
    for n in range(3):
        log = str(files / ("line%d.nmea" % n))
        check_done(log, log[:-5] + ".survey", rows[log])
    check_done(tmp_path / "keep" / "edited.nmea", files / "edited.survey",
               rows[str(files / "edited.survey")])
    # The short files fail at the move, after three edits and an undo: the survey data file
    # keeps every byte, the log makes no file.
    for name in ("short.nmea", "short-edited.survey"):
        result, edits, changed, error = rows[str(files / name)]
        assert (result, edits, changed) == ("failed", "-", "-")
        assert error == "%s:10: 'points +50 +55' selects nothing in 'position'" % plan
    assert file_state(files / "short-edited.survey") == short_state
    assert not (files / "short.survey").exists()
    assert not [f for f in os.listdir(files) if ".tmp-" in f]


def test_batch_refuses_bad_arguments(files, tmp_path):
    plan = tmp_path / "plan.txt"
    plan.write_text(PLAN)
    log = files / "line0.nmea"
    twice = run_tool("batch", plan, log, log, check=False)
    assert twice.returncode == 2 and "given twice" in twice.stderr
    other = tmp_path / "other"
    other.mkdir()
    shutil.copyfile(log, other / "line0.nmea")
    clash = run_tool("batch", plan, log, other / "line0.nmea", "-o", tmp_path, check=False)
    assert clash.returncode == 2 and "would make" in clash.stderr
    missing = run_tool("batch", tmp_path / "no-plan.txt", log, check=False)
    assert missing.returncode == 1 and "cannot read plan" in missing.stderr
    # A second run would replace what the first made: only with --force.
    assert run_tool("batch", plan, log, check=False).returncode == 0
    again = run_tool("batch", plan, log, check=False)
    assert again.returncode == 1 and "exists" in again.stdout
    assert run_tool("batch", plan, log, "--force", check=False).returncode == 0


def test_run_plan_from_python_equals_batch(files, tmp_path):
    plan = tmp_path / "plan.txt"
    plan.write_text(PLAN)
    copy = tmp_path / "copy"
    shutil.copytree(files, copy)
    inputs = sorted(glob.glob(str(files / "*")))
    rows = table_rows(run_tool("batch", plan, *inputs, "-j", "2", check=False).stdout)
    for path in sorted(glob.glob(str(copy / "*"))):
        r = tavproc.run_plan(PLAN, path, plan_name=str(plan))
        row = rows[path.replace(str(copy), str(files))]
        assert r["ok"] == (row[0] == "ok")
        if r["ok"]:
            assert (str(r["edits"]), str(r["changed"])) == row[1:3]
            with tavproc.open(r["output"], read_only=True) as a, \
                    tavproc.open(row[3], read_only=True) as b:
                for x, y in zip(a.blocks(), b.blocks()):
                    np.testing.assert_array_equal(x, y)
        else:
            assert r["error"] == row[3]


def test_batch_over_real_logs_with_one_failing_file(tmp_path):
    folder = realdata()
    if not folder or not os.path.isdir(os.path.join(folder, "gpsd")):
        pytest.skip("no real recordings on this machine (TAVPROC_REALDATA)")
    logs = sorted(glob.glob(os.path.join(folder, "gpsd", "*.log")))
    assert logs
    broken = tmp_path / "broken.log"
    broken.write_text("this is no log\n")
    plan = tmp_path / "plan.txt"
    plan.write_text("select range +0 +5\napply delete\nselect time +0\napply undelete\n")
    out = tmp_path / "out"
    out.mkdir()
    done = run_tool("batch", plan, *logs, broken, "-j", "4", "-o", out, check=False)
    assert done.returncode == 1
    rows = table_rows(done.stdout)
    assert rows[str(broken)][0] == "failed"
    assert "cannot tell the format" in rows[str(broken)][3]
    for log in logs:
        result, edits, changed, output = rows[log]
        assert result == "ok", (log, output)
        times0, _, _ = tavproc.import_log(log).blocks()
        offset = times0 - times0[0]
        deleted = (offset > 0) & (offset <= 5.0005)
        with tavproc.open(output, read_only=True) as survey:
            np.testing.assert_array_equal(survey.blocks()[2], deleted)
        assert (edits, changed) == ("2", str(int(deleted.sum())))
