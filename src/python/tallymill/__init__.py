"""Tallymill's core in Python: scaled event sums per dyad and period as a data frame.

    >>> import tallymill
    >>> df = tallymill.tally("gulf.weis.csv", scale="weis-goldstein",
    ...                      dyads=[("USA", "IRQ")], period="1 Week")

tally() runs what ``tallymill-cli --layout long`` runs, in this process, and returns its long
table: a pandas DataFrame (a dict of NumPy arrays without pandas) whose values are the numbers
the command's table file holds, read as Python reads them. The arguments are the command's
options with the same values; they are checked by the command's own parsing.
"""

import datetime as _datetime
import json as _json
import os as _os
import re as _re
import warnings as _warnings

import numpy as _np

from . import _tallymill

try:
    import pandas as _pandas
except ImportError:  # a dict of NumPy arrays instead
    _pandas = None

__all__ = ["tally", "inspect", "Refused", "TallymillWarning", "Table"]


class Refused(ValueError):
    """The run was refused: the message is its status line; ``status`` holds every line."""

    def __init__(self, message, status=()):
        super().__init__(message)
        self.status = list(status)


class TallymillWarning(UserWarning):
    """A status line that warns: the table is made all the same."""


class Table(dict):
    """The long table as a dict of NumPy arrays (without pandas); ``attrs["status"]`` as a
    DataFrame has it."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.attrs = {}

    def head(self, n=5):
        table = Table({name: column[:n] for name, column in self.items()})
        table.attrs = dict(self.attrs)
        return table


# Each option of the command, by the keyword that gives it.
_KEYWORDS = {
    "--events": "events",
    "--scale": "scale",
    "--weight-column": "weight_column",
    "--dyads": "dyads",
    "--dyad": "dyads",
    "--panel": "panel",
    "--period": "period",
    "--days": "days",
    "--min": "min",
    "--max": "max",
    "--format": "format",
    "--actors": "actors",
    "--columns": "columns",
    "--delimiter": "delimiter",
    "--header": "header",
    "--no-header": "header",
    "--where": "where",
    "--skip-bad-rows": "skip_bad_rows",
    "--from": "from_",
    "--to": "to",
    "--one-a-day": "one_a_day",
    "--duplicate-key": "duplicate_key",
    "--statistic": "statistic",
    "--sums": "sums",
    "--align": "align",
    "--week-start": "week_start",
    "--undirected": "undirected",
    "--by": "by",
    "--by-column": "by_column",
    "--fill": "fill",
    "--total-events": "total_events",
    "--top": "top",
}


def _usage_error(message, option):
    """The ValueError of a usage error, in the keywords' names."""

    def keyword(match):
        return _KEYWORDS.get(match.group(0), match.group(0))

    text = _re.sub(r"--[a-z][a-z-]*", keyword, message)
    name = _KEYWORDS.get(option)
    if name is not None and not text.startswith(name):
        text = name + ": " + text
    return ValueError(text)


def _path(name, value):
    if isinstance(value, (str, _os.PathLike)):
        path = _os.fspath(value)
        if isinstance(path, str):
            # A file whose name begins with '-' is a file, never an option of the run.
            return _os.path.join(".", path) if path.startswith("-") else path
    raise TypeError(f"{name} must be a path (str or os.PathLike), not {type(value).__name__}")


def _paths(name, value):
    if isinstance(value, (str, _os.PathLike)):
        return [_path(name, value)]
    if isinstance(value, (list, tuple)):
        return [_path(name, item) for item in value]
    raise TypeError(f"{name} must be a path or a list of paths, not {type(value).__name__}")


def _text(name, value):
    if isinstance(value, str):
        return value
    raise TypeError(f"{name} must be a str, not {type(value).__name__}")


def _whole(name, value):
    if isinstance(value, (int, _np.integer)) and not isinstance(value, (bool, _np.bool_)):
        return str(int(value))
    raise TypeError(f"{name} must be an int, not {type(value).__name__}")


def _flag(name, value):
    if isinstance(value, (bool, _np.bool_)):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {type(value).__name__}")


def _column(name, value):
    if isinstance(value, str):
        return value
    if isinstance(value, (int, _np.integer)) and not isinstance(value, (bool, _np.bool_)):
        return str(int(value))
    raise TypeError(f"{name} must name a column by a str or a number from 1, not {type(value).__name__}")


def _date(name, value):
    if isinstance(value, _datetime.datetime):
        return value.date().isoformat()
    if isinstance(value, _datetime.date):
        return value.isoformat()
    if isinstance(value, str):
        return value
    raise TypeError(f"{name} must be a date or a str, not {type(value).__name__}")


def _reading_args(args, format, actors, columns, where, from_, to, weight_column, delimiter, header,
                  skip_bad_rows):
    """The reading options tally() and inspect() share."""
    if format != "auto":
        args += ["--format", _text("format", format)]
    if actors != "code":
        args += ["--actors", _text("actors", actors)]
    if columns is not None:
        if isinstance(columns, str):
            args += ["--columns", columns]
        elif isinstance(columns, (list, tuple)):
            args += ["--columns", ",".join(_column("columns", c) for c in columns)]
        else:
            raise TypeError(f"columns must be a str or a list of columns, not {type(columns).__name__}")
    if isinstance(where, str):
        where = (where,)
    if not isinstance(where, (list, tuple)):
        raise TypeError(f"where must be a str or a list of str, not {type(where).__name__}")
    for expression in where:
        args += ["--where", _text("where", expression)]
    if from_ is not None:
        args += ["--from", _date("from_", from_)]
    if to is not None:
        args += ["--to", _date("to", to)]
    if weight_column is not None:
        args += ["--weight-column", _column("weight_column", weight_column)]
    if delimiter is not None:
        args += ["--delimiter", _text("delimiter", delimiter)]
    if header is not None:
        args.append("--header" if _flag("header", header) else "--no-header")
    if _flag("skip_bad_rows", skip_bad_rows):
        args.append("--skip-bad-rows")


def _scale_folders():
    """Where the built-in scale tables are: beside an installed package, or in the sources."""
    here = _os.path.dirname(_os.path.abspath(__file__))
    folders = [_os.path.normpath(_os.path.join(here, "..", "..", "..", "..", "share", "tallymill", "scales"))]
    try:
        from . import _tree
    except ImportError:
        pass
    else:
        folders.append(_tree.SCALES)
    return folders


def _dates(days):
    return days.astype("datetime64[D]").astype("datetime64[ns]")


def tally(events, *, scale=None, weight_column=None, dyads=None, panel=None, period, days=None, min=None,
          max=None, format="auto", actors="code", columns=None, where=(), from_=None, to=None, one_a_day=False,
          statistic="sum", sums=None, align="start", week_start="monday", undirected=False, by=None,
          by_column=None, fill="all", total_events=False, delimiter=None, header=None, skip_bad_rows=False,
          duplicate_key=None):
    """The long table of scaled event sums per dyad and period, as ``tallymill-cli --layout long``
    writes it.

    events: a path or a list of paths (zip and gzip files too), read in order as one table.
    dyads: a list of (source, target) pairs ("All" matches any actor), or the path of a dyad file.
    The other arguments are the command's options with the same values (from_ is --from).

    Returns a pandas DataFrame (without pandas, a Table: a dict of NumPy arrays) with the columns
    [days,] period_start, period_end (datetime64[ns]), source, target, [class,] value (float64; int64 for
    counts; NaN for a mean without events), events (int64) [, total_events]. attrs["status"]
    holds every status line; those that warn are also issued as TallymillWarning.

    Raises Refused (a ValueError) with the status line when the run is refused, TypeError for an
    argument of the wrong type and ValueError naming the argument for a value the command refuses.
    The interpreter's lock is released while the events are read and summed; Ctrl-C stops the run.
    """
    args = []
    for path in _paths("events", events):
        args += ["--events", path]
    if scale is not None:
        args += ["--scale", _path("scale", scale)]
    _reading_args(args, format, actors, columns, where, from_, to, weight_column, delimiter, header,
                  skip_bad_rows)
    if dyads is not None:
        if isinstance(dyads, (str, _os.PathLike)):
            args += ["--dyads", _path("dyads", dyads)]
        elif isinstance(dyads, (list, tuple)):
            for pair in dyads:
                if not isinstance(pair, (list, tuple)) or len(pair) != 2:
                    raise TypeError(f"dyads must be (source, target) pairs, not {pair!r}")
                args += ["--dyad", _text("dyads", pair[0]), _text("dyads", pair[1])]
        else:
            raise TypeError(f"dyads must be a list of (source, target) pairs or a path, not {type(dyads).__name__}")
    if panel is not None:
        args += ["--panel", _text("panel", panel)]
    args += ["--period", _text("period", period)]
    for name, option, value in (("days", "--days", days), ("min", "--min", min), ("max", "--max", max)):
        if value is not None:
            args += [option, _whole(name, value)]
    if _flag("one_a_day", one_a_day):
        args.append("--one-a-day")
    if duplicate_key is not None:
        args += ["--duplicate-key", _text("duplicate_key", duplicate_key)]
    if statistic != "sum":
        args += ["--statistic", _text("statistic", statistic)]
    if sums is not None:
        args += ["--sums", _text("sums", sums)]
    if align != "start":
        args += ["--align", _text("align", align)]
    if week_start != "monday":
        args += ["--week-start", _text("week_start", week_start)]
    if _flag("undirected", undirected):
        args.append("--undirected")
    if by is not None:
        args += ["--by", _text("by", by)]
    if by_column is not None:
        args += ["--by-column", _column("by_column", by_column)]
    if fill != "all":
        args += ["--fill", _text("fill", fill)]
    if _flag("total_events", total_events):
        args.append("--total-events")

    run = _tallymill.tally_args(args, _scale_folders())
    if run["usage_error"] is not None:
        raise _usage_error(run["usage_error"], run["usage_option"])
    lines = list(run["lines"])
    if not run["ok"]:
        raise Refused(run["refusal"], lines)
    for line, warns in zip(lines, run["warns"]):
        if warns:
            _warnings.warn(line, TallymillWarning, stacklevel=2)

    columns_out = {}
    if run["range"]:
        columns_out["days"] = run["days"]
    columns_out["period_start"] = _dates(run["period_start"])
    columns_out["period_end"] = _dates(run["period_end"])
    dyad = run["dyad"]
    columns_out["source"] = _np.array(run["sources"], dtype=object)[dyad]
    columns_out["target"] = _np.array(run["targets"], dtype=object)[dyad]
    if run["classes"]:
        columns_out["class"] = _np.array(run["classes"], dtype=object)[dyad]
    value = run["value"]
    columns_out["value"] = value.astype(_np.int64) if run["values_are_counts"] else value
    columns_out["events"] = run["events"]
    if run["with_totals"]:
        columns_out["total_events"] = run["total_events"]
    if _pandas is None:
        table = Table(columns_out)
    else:
        table = _pandas.DataFrame(columns_out)
    table.attrs["status"] = lines
    return table


def inspect(events, *, format="auto", actors="code", columns=None, where=(), from_=None, to=None,
            weight_column=None, delimiter=None, header=None, skip_bad_rows=False, scale=None, top=None):
    """What event files hold, read as tally() reads them: ``tallymill-cli inspect --json`` as a
    dict (dates as ISO text). Raises Refused when a file cannot be read, TypeError or ValueError
    naming the argument for a bad one. The files are read without the interpreter's lock; Ctrl-C
    stops the read."""
    args = _paths("events", events)
    if not args:
        raise ValueError("events: no event file given")
    _reading_args(args, format, actors, columns, where, from_, to, weight_column, delimiter, header,
                  skip_bad_rows)
    if scale is not None:
        args += ["--scale", _path("scale", scale)]
    if top is not None:
        args += ["--top", _whole("top", top)]
    args.append("--json")
    status, out, err = _tallymill.inspect_args(args)
    err = err.decode("utf-8", "replace").rstrip("\n")
    if status == 2:
        first = err.splitlines()[0] if err else "usage error"
        first = first.removeprefix("tallymill-cli: ")
        match = _re.search(r"--[a-z][a-z-]*", first)
        raise _usage_error(first, match.group(0) if match else "")
    if status != 0:
        raise Refused(err, err.splitlines())
    return _json.loads(out.decode("utf-8"))
