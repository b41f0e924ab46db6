"""Survey data files edited through TavProcessors, from Python.

    import tavproc
    with tavproc.open("day.survey") as survey:
        survey.apply("smooth", tavproc.range("12:30:00", "12:40:00"))
        frame = survey.frame("position")
        survey.undo()

Every edit is made by the tool's core (EditRunner over the library's selections, processors
and undo history), with the tool's transaction rule: one edit, undo or redo is one transaction
on disk, and an edit that fails leaves the file as it was and raises tavproc.Error, whose
message says what failed and why.

Arrays are copies: each call of Survey.blocks or Survey.frame reads the blocks anew into
arrays of its own. Writing into them changes nothing in the file; only edits do.
"""

import datetime as _datetime
import numbers as _numbers

from ._tavproc import Error
from . import _tavproc

Error.__module__ = "tavproc"

__all__ = [
    "Error", "Survey", "Selection", "open", "import_log", "time", "range", "point", "points",
    "area", "Rule", "where", "spikes", "jumps", "repeats", "stuck", "run_plan",
]


def _time_word(t):
    """A time as the command language writes it: seconds since 1970, an ISO time, a time of
    day ("12:30:00") or seconds after the item's first block ("+600")."""
    if isinstance(t, str):
        return t
    if isinstance(t, bool):
        raise TypeError("a time is seconds, text or a datetime, not a bool")
    if isinstance(t, _numbers.Real):
        return repr(float(t))
    # pandas.Timestamp (nanoseconds), numpy.datetime64, datetime.datetime
    if hasattr(t, "value") and hasattr(t, "tz_localize"):
        ts = t if t.tzinfo is not None else t.tz_localize("UTC")
        return repr(ts.value / 1e9)
    if type(t).__name__ == "datetime64":
        import numpy
        return repr(float(t.astype("datetime64[ns]").astype(numpy.int64)) / 1e9)
    if isinstance(t, _datetime.datetime):
        if t.tzinfo is None:
            t = t.replace(tzinfo=_datetime.timezone.utc)
        return repr(t.timestamp())
    raise TypeError("cannot read %r as a time" % (t,))


def _number_word(v):
    if isinstance(v, bool) or not isinstance(v, _numbers.Real):
        raise TypeError("%r is not a number" % (v,))
    return repr(float(v))


class Selection:
    """One selection of an edit, as the shell's "select" takes it. A list of them selects their
    union (the library's list selection)."""

    def __init__(self, *words):
        self.words = [str(w) for w in words]
        self.text = _tavproc.check_selection(self.words)

    def __repr__(self):
        return "tavproc.Selection(%s)" % self.text


def time(t):
    """The block at time T."""
    return Selection("time", _time_word(t))


def range(t1, t2):
    """The blocks from T1 to T2."""
    return Selection("range", _time_word(t1), _time_word(t2))


def point(t):
    """The point at time T."""
    return Selection("point", _time_word(t))


def points(t1, t2):
    """The points from T1 to T2."""
    return Selection("points", _time_word(t1), _time_word(t2))


def area(x1, y1, x2, y2):
    """The points inside the rectangle, in metres."""
    return Selection("area", *[_number_word(v) for v in (x1, y1, x2, y2)])


class Rule:
    """A rule that picks blocks by what they hold (the shell's "where" and "find"): in an edit's
    list of selections it narrows the edit to the blocks that both the rules and the selections
    pick, and with no selection it picks alone."""

    def __init__(self, *words):
        self.words = [str(w) for w in words]
        self.text = _tavproc.check_rule(self.words)

    def __repr__(self):
        return "tavproc.Rule(%s)" % self.text


def where(expression):
    """The blocks the expression holds for: "hdop > 5 or sats < 5", "smg > 8", "filled == 1"."""
    return Rule("where", *_tavproc.split_words(expression))


def spikes(k=None):
    """Blocks far from where the blocks around them put them (K times the noise; default 6)."""
    return Rule("spikes") if k is None else Rule("spikes", _number_word(k))


def jumps(d):
    """Blocks more than D (metres, or the value's unit) from the kept block before."""
    return Rule("jumps", _number_word(d))


def repeats():
    """Blocks equal to the kept block before them."""
    return Rule("repeats")


def stuck(n):
    """Every block of a run of N or more kept blocks holding the same value or position."""
    return Rule("stuck", str(int(n)))


def _selection_words(selection):
    if isinstance(selection, (Selection, Rule)):
        return [selection.words]
    if isinstance(selection, str):
        return [_tavproc.split_words(selection)]
    words = []
    for s in selection:
        words.extend(_selection_words(s))
    return words


class Survey:
    """A survey data file open in this process (see open and import_log)."""

    def __init__(self, native):
        self._native = native

    @property
    def path(self):
        return self._native.path

    @property
    def read_only(self):
        return self._native.read_only

    @property
    def in_memory(self):
        """True for an input file imported into memory: its edits are not kept."""
        return self._native.in_memory

    @property
    def import_summary(self):
        """What the import read and rejected, as `tavproc import` prints it."""
        return self._native.import_summary

    def items(self):
        """Every item of the file: dicts of name, ref (the name that finds exactly it), kind
        (edited, recorded, source), elements, position, blocks and deleted."""
        return self._native.items()

    def blocks(self, item=""):
        """The item's blocks as copies: (times, values, deleted) with times in seconds since
        1970 (float64), values a row per block and a column per element (float64), deleted
        the marks (bool). Default item: the position."""
        times, values, deleted, _, _ = self._native.blocks(item)
        return times, values, deleted

    def elements(self, item=""):
        return self._native.blocks(item)[3]

    def frame(self, item=""):
        """The item's blocks as a pandas DataFrame: a UTC DatetimeIndex named "time", a column
        per element and the deleted mark as the bool column "deleted". A copy."""
        import pandas
        times, values, deleted, elements, _ = self._native.blocks(item)
        index = pandas.to_datetime((times * 1e9).round().astype("int64"), utc=True)
        index.name = "time"
        frame = pandas.DataFrame(values, index=index, columns=list(elements))
        frame["deleted"] = deleted
        return frame

    def apply(self, edit, selection, item="", recorded_ok=False):
        """Runs one edit through the core: `edit` as the shell's apply takes it ("delete",
        "undelete", "move DX DY", "move DV", "interpolate [linear|cubic]", "smooth",
        "fill-gaps [MAX] [max N]") or as a list of its words; `selection` a Selection, the words of
        one ("range 12:30:00 12:40:00") or a list of them (their union). Returns what the edit
        did: what, changed (what changed and the time window of the change notification, as the
        tool prints it), blocks, added and removed (the blocks of the item it changed, added
        and removed) and kept (false for an edit that changed nothing, which is not on the
        undo history). Raises Error, the file unchanged."""
        words = _tavproc.split_words(edit) if isinstance(edit, str) else [str(w) for w in edit]
        return self._native.apply(words, _selection_words(selection), item or "",
                                  bool(recorded_ok))

    def undo(self):
        return self._native.undo()

    def redo(self):
        return self._native.redo()

    @property
    def can_undo(self):
        return self._native.can_undo

    @property
    def can_redo(self):
        return self._native.can_redo

    def export(self, path=None, items=(), iso_time=True, skip_deleted=False, force=False):
        """The edited items as the tool's CSV: returned as text without a path, else written to
        `path` whole or not at all (`force` replaces a file there)."""
        text = self._native.export(list(items), bool(iso_time), bool(skip_deleted),
                                   str(path or ""), bool(force))
        return text if not path else None

    def info(self):
        return self._native.info()

    def close(self):
        self._native.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return "tavproc.Survey(%r)" % self.path


def open(path, read_only=False):
    """Opens a survey data file for editing (or, read_only, for reading)."""
    return Survey(_tavproc.Survey.open(str(path), bool(read_only)))


def import_log(path, output=None, force=False, format="", zone="", date="", logger_clock=False,
               date_order=""):
    """Imports an input file (NMEA log, CSV table, tide records): into memory without `output`,
    else into the survey data file `output`, which is then open for editing. The options are
    those of `tavproc import`."""
    options = _tavproc.import_options(format, zone, date, bool(logger_clock), date_order)
    return Survey(_tavproc.Survey.import_file(str(path), str(output or ""), bool(force), options))


def run_plan(plan, path, output_dir=None, force=False, plan_name="plan", format="", zone="",
             date="", logger_clock=False, date_order=""):
    """Runs an edit plan (the shell's commands, one a line) on one file as one transaction, as
    `tavproc batch` does for each of its files: a survey data file is edited in place, an input
    file is imported into NAME.survey (beside it, or in output_dir). Returns a dict of file,
    ok, error, output, edits and changed (blocks); a failure is a result, not an exception."""
    options = _tavproc.import_options(format, zone, date, bool(logger_clock), date_order)
    return _tavproc.run_plan(plan, plan_name, str(path), str(output_dir or ""), bool(force),
                             options)
