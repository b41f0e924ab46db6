"""The Python module against the tool: reading, edits with undo and redo, the transaction rule
and the arrays' independence from the file."""

import hashlib
import io
import re
import shutil

import numpy as np
import pandas as pd
import pytest

import tavproc
from conftest import nmea_log, run_tool


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def file_state(path):
    """The bytes of a survey data file and of the logs SQLite may keep beside it."""
    state = {}
    for suffix in ("", "-wal", "-journal"):
        try:
            state[suffix] = digest(str(path) + suffix)
        except FileNotFoundError:
            pass
    return state


# --- reading -------------------------------------------------------------------------------------

def test_items_list_their_elements(survey_file):
    with tavproc.open(survey_file, read_only=True) as survey:
        items = {i["ref"]: i for i in survey.items()}
    position = next(i for i in items.values() if i["kind"] == "edited" and i["position"])
    assert position["name"] == "position"
    assert position["elements"] == ["X", "Y"]
    assert position["blocks"] == 120 and position["deleted"] == 0
    recorded = items["device:1"]
    assert recorded["kind"] == "recorded"
    assert recorded["elements"][:2] == ["latitude", "longitude"]


def export_table(csv_text):
    """The tool's CSV export as strings, indexed by its time column."""
    table = pd.read_csv(io.StringIO(csv_text), comment="#", dtype=str, keep_default_na=False)
    return table.set_index("time")


def assert_column_equals(frame_values, printed, label):
    """Values equal what the export printed, to half of the last digit it printed."""
    for value, text in zip(frame_values, printed):
        decimals = len(text.split(".")[1]) if "." in text else 0
        assert abs(value - float(text)) <= 0.5 * 10.0 ** -decimals * (1 + 1e-9), (label, value,
                                                                                  text)


def test_frame_of_an_import_equals_the_tools_export(log_file):
    survey = tavproc.import_log(log_file)
    assert survey.in_memory
    table = export_table(run_tool("export", log_file).stdout)
    edited = [i for i in survey.items() if i["kind"] == "edited"]
    assert len(edited) >= 3
    for item in edited:
        frame = survey.frame(item["ref"])
        assert isinstance(frame.index, pd.DatetimeIndex)
        assert str(frame.index.tz) == "UTC"
        assert frame["deleted"].dtype == bool
        name = item["name"]
        deleted_column = name + "_deleted"
        rows = table[table[deleted_column] != ""]
        stamps = frame.index.strftime("%Y-%m-%dT%H:%M:%S.%f").str[:-3] + "Z"
        assert list(stamps) == list(rows.index), name
        if item["position"]:
            columns = {"X": "x", "Y": "y"}
        elif item["elements"] == [name]:
            columns = {name: name}
        else:
            columns = {e: name + "_" + e for e in item["elements"]}
        for element, column in columns.items():
            assert_column_equals(frame[element].to_numpy(), rows[column], column)
        assert list(frame["deleted"].astype(int).astype(str)) == list(rows[deleted_column])


def test_blocks_of_an_import_to_a_file_equal_those_in_memory(log_file, tmp_path):
    output = tmp_path / "made.survey"
    on_disk = tavproc.import_log(log_file, output=output)
    assert not on_disk.in_memory and "120 fixes" in on_disk.import_summary
    in_memory = tavproc.import_log(log_file)
    for a, b in zip(on_disk.blocks(), in_memory.blocks()):
        np.testing.assert_array_equal(a, b)
    on_disk.close()
    with pytest.raises(tavproc.Error, match="exists"):
        tavproc.import_log(log_file, output=output)


# --- edits, undo and redo ------------------------------------------------------------------------

PLAN = [
    # (the shell's selection words, the edit)
    ("range +10 +20", "delete"),
    ("points +40 +49", "move 1.5 -2.5"),
    ("range +60 +90", "smooth"),
    ("undo", None),
    ("redo", None),
    ("undo", None),
]


def test_edit_undo_and_redo_equal_the_same_through_tavproc_run(survey_file, tmp_path):
    peer = tmp_path / "peer.survey"
    shutil.copyfile(survey_file, peer)
    script = tmp_path / "plan.txt"
    lines = []
    with tavproc.open(survey_file) as survey:
        times0, values0, deleted0 = survey.blocks()
        for selection, edit in PLAN:
            if edit is None:
                getattr(survey, selection)()
                lines.append(selection)
            else:
                survey.apply(edit, selection)
                lines += ["select " + selection, "apply " + edit]
        times, values, deleted = survey.blocks()
        assert survey.can_undo and survey.can_redo
    script.write_text("\n".join(lines) + "\n")
    run_tool("run", peer, script)
    with tavproc.open(peer, read_only=True) as other:
        for a, b in zip((times, values, deleted), other.blocks()):
            np.testing.assert_array_equal(a, b)
    assert run_tool("export", survey_file).stdout.splitlines()[1:] == \
        run_tool("export", peer).stdout.splitlines()[1:]

    # Against the truth: the delete marks the blocks from +10 to +20 s, the move adds its
    # amounts to the points from +40 to +49 s, the smooth was taken back.
    offset = times0 - times0[0]
    np.testing.assert_array_equal(times, times0)
    np.testing.assert_array_equal(deleted, (offset >= 10) & (offset <= 20))
    moved = (offset >= 40) & (offset <= 49)
    np.testing.assert_allclose(values[moved, 0], values0[moved, 0] + 1.5, rtol=0, atol=1e-9)
    np.testing.assert_allclose(values[moved, 1], values0[moved, 1] - 2.5, rtol=0, atol=1e-9)
    np.testing.assert_array_equal(values[~moved], values0[~moved])


def test_a_list_of_selections_edits_their_union(survey_file):
    with tavproc.open(survey_file) as survey:
        times, _, _ = survey.blocks()
        report = survey.apply("delete", [tavproc.range("+5", "+7"), tavproc.time(times[30])])
        assert report["kept"] and (report["blocks"], report["added"]) == (4, 0)
        _, _, deleted = survey.blocks()
    offset = times - times[0]
    np.testing.assert_array_equal(deleted, ((offset >= 5) & (offset <= 7)) | (offset == 30))


def test_times_may_be_given_as_python_and_pandas_times(survey_file):
    with tavproc.open(survey_file) as survey:
        frame = survey.frame()
        start, end = frame.index[3], frame.index[6]
        survey.apply("delete", tavproc.range(start, end.to_pydatetime()))
        assert list(np.flatnonzero(survey.frame()["deleted"])) == [3, 4, 5, 6]
        survey.undo()
        survey.apply("delete", tavproc.points(start.to_datetime64(), float(end.value) / 1e9))
        assert list(np.flatnonzero(survey.frame()["deleted"])) == [3, 4, 5, 6]


def test_an_edit_of_a_value_item(survey_file):
    with tavproc.open(survey_file) as survey:
        before = survey.frame("altitude")
        survey.apply("move 0.25", "range +0 +3", item="altitude")
        after = survey.frame("altitude")
    first = before.index[0]
    moved = (before.index - first) <= pd.Timedelta(seconds=3)
    np.testing.assert_allclose(after["altitude"][moved], before["altitude"][moved] + 0.25,
                               atol=1e-12)
    np.testing.assert_array_equal(after["altitude"][~moved], before["altitude"][~moved])


FAILING = [
    # (edit, selection, item, what the message says)
    ("delete", "range +1000 +2000", "", "'range +1000 +2000' selects nothing"),
    ("delete", "range +20 +10", "", "ends before it starts"),
    ("move 1", "range +1 +5", "", "takes DX and DY"),
    ("delete", "area 0 0 1 1", "altitude", "needs a position item"),
    ("delete", "range +1 +5", "no such item", "no such item"),
    ("delete", "range +1 +5", "device:1", "holds the values as recorded"),
    ("fill-gaps soon", "range +0 +5", "", "'soon' is not a duration"),
]


@pytest.mark.parametrize("edit,selection,item,message", FAILING)
def test_a_failing_edit_raises_and_leaves_the_file_byte_for_byte(survey_file, edit, selection,
                                                                  item, message):
    with tavproc.open(survey_file) as survey:
        survey.apply("delete", "range +100 +101")
        survey.close()
    state = file_state(survey_file)
    with tavproc.open(survey_file) as survey:
        before = survey.blocks()
        with pytest.raises(tavproc.Error, match=re.escape(message)):
            survey.apply(edit, selection, item=item)
        for a, b in zip(before, survey.blocks()):
            np.testing.assert_array_equal(a, b)
        assert not survey.can_undo
        with pytest.raises(tavproc.Error, match="nothing to undo"):
            survey.undo()
    assert file_state(survey_file) == state


def test_fill_gaps_refused_over_its_limit(tmp_path):
    log = tmp_path / "gappy.nmea"
    log.write_text(nmea_log(gap_at=(40, 50)))
    run_tool("import", log, "-o", tmp_path / "gappy.survey")
    with tavproc.open(tmp_path / "gappy.survey") as survey:
        state = survey.blocks()
        with pytest.raises(tavproc.Error, match="more than the 5 one fill may add"):
            survey.apply("fill-gaps max 5", "range +30 +60")
        report = survey.apply("fill-gaps", "range +30 +60")
        times, _, _ = survey.blocks()
    assert report["kept"] and report["added"] == 10
    # The dropout of ten fixes at one a second is filled with ten blocks.
    assert len(times) == len(state[0]) + 10


def test_bad_words_are_named():
    with pytest.raises(tavproc.Error, match="nope"):
        tavproc.Selection("range", "nope", "+5")
    with pytest.raises(TypeError):
        tavproc.area(1, 2, 3, "x")
    with pytest.raises(tavproc.Error):
        tavproc.open("/nonexistent/file.survey")


def test_a_file_open_for_reading_takes_no_edit(survey_file):
    state = file_state(survey_file)
    with tavproc.open(survey_file, read_only=True) as survey:
        with pytest.raises(tavproc.Error, match="reading only"):
            survey.apply("delete", "range +1 +5")
    assert file_state(survey_file) == state


def test_a_closed_file_raises(survey_file):
    survey = tavproc.open(survey_file)
    survey.close()
    with pytest.raises(tavproc.Error, match="closed"):
        survey.blocks()


# --- arrays are copies ---------------------------------------------------------------------------

def test_arrays_cannot_change_the_file_behind_the_library(survey_file):
    state = file_state(survey_file)
    with tavproc.open(survey_file) as survey:
        times, values, deleted = survey.blocks()
        kept = [a.copy() for a in (times, values, deleted)]
        times[:] = 0.0
        values[:] = -1.0
        deleted[:] = True
        frame = survey.frame()
        frame["X"] = 0.0
        frame["deleted"] = True
        again = survey.blocks()
        for a, b in zip(kept, again):
            np.testing.assert_array_equal(a, b)
        # Each read is arrays of its own.
        assert not np.shares_memory(again[1], survey.blocks()[1])
    assert file_state(survey_file) == state


def test_export_writes_the_tools_csv(survey_file, tmp_path):
    with tavproc.open(survey_file) as survey:
        survey.apply("delete", "range +1 +2")
        text = survey.export()
        survey.export(tmp_path / "out.csv")
        with pytest.raises(tavproc.Error, match="exists"):
            survey.export(tmp_path / "out.csv")
        with pytest.raises(tavproc.Error):
            survey.export(survey_file, force=True)
    assert (tmp_path / "out.csv").read_text() == text
    assert text.splitlines()[1:] == run_tool("export", survey_file).stdout.splitlines()[1:]


# --- rules ---------------------------------------------------------------------------------------

def test_rules_pick_what_they_say_and_meet_the_selections(tmp_path):
    """A line north at 2 m/s with spikes 30 m east at 5 s and 12 s and a high HDOP at the
    first three fixes: each rule deletes what the construction says it holds."""
    csv = tmp_path / "line.csv"
    rows = ["time,x,y,hdop"]
    for i in range(16):
        x = 500000.0 + (30.0 if i in (5, 12) else 0.0)
        rows.append("%d,%.3f,%.3f,%s" % (i, x, 6000000.0 + 2.0 * i, "8.5" if i < 3 else "1.1"))
    csv.write_text("\n".join(rows) + "\n")
    cases = [
        (tavproc.spikes(), {5, 12}),
        (tavproc.where("hdop > 5"), {0, 1, 2}),
        ([tavproc.where("hdop > 5"), tavproc.spikes()], {0, 1, 2, 5, 12}),
        ([tavproc.spikes(), tavproc.range("+0", "+8")], {5}),
        (tavproc.Rule("find", "jumps", "20"), {5, 6, 12, 13}),
    ]
    for selection, expected in cases:
        survey_path = tmp_path / "line.survey"
        tavproc.import_log(str(csv), str(survey_path), force=True).close()
        with tavproc.open(str(survey_path)) as survey:
            survey.apply("delete", selection)
            _, _, deleted = survey.blocks()
        assert set(np.flatnonzero(deleted)) == expected, selection
    with pytest.raises(tavproc.Error, match="at 7"):
        tavproc.where("hdop >")
    with pytest.raises(tavproc.Error, match="no rule"):
        tavproc.Rule("sideways")
