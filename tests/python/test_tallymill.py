"""The Python module against tallymill-cli: the same long table, cell for cell, the same lines,
refusals and usage errors as exceptions, and a run that Ctrl-C stops.

Run by ctest with TALLYMILL_CLI (the built program), TALLYMILL_REAL_DATA, TALLYMILL_FORMATS and
PYTHONPATH (the build tree's package) set.
"""

import csv
import datetime
import gzip
import io
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
import warnings

import numpy as np

import tallymill

CLI = os.environ["TALLYMILL_CLI"]
REAL = os.environ["TALLYMILL_REAL_DATA"]
FORMATS = os.environ["TALLYMILL_FORMATS"]
GULF = os.path.join(REAL, "gulf.weis.csv")
WEIS = os.path.join(REAL, "weis.goldstein.csv")
LEVANT = os.path.join(REAL, "levant.cameo.csv")


def run_cli(args):
    return subprocess.run([CLI, *args, "--layout", "long", "--out", "-"], capture_output=True, text=True)


def cli_table(args):
    """The CLI's long table parsed as a reader of the file gets it, and its status lines."""
    done = run_cli(args)
    if done.returncode != 0:
        raise AssertionError(f"tallymill-cli {args} exited with {done.returncode}: {done.stderr}")
    rows = list(csv.reader(io.StringIO(done.stdout, newline="")))
    return rows[0], rows[1:], done.stderr.splitlines()


def bits(x):
    return struct.pack("<d", x)


class SameAsTheCli(unittest.TestCase):
    def check(self, cli_args, **kwargs):
        header, rows, lines = cli_table(cli_args)
        with warnings.catch_warnings(record=True):
            warnings.simplefilter("always")
            df = tallymill.tally(**kwargs)
        self.assertEqual(list(df.columns), header)
        self.assertEqual(len(df), len(rows))
        self.assertEqual(df.attrs["status"],
                         ["Table Handed Over as Columns." if line == "Table Written to Standard Output." else line
                          for line in lines])
        self.assertEqual(str(df["period_start"].dtype), "datetime64[ns]")
        self.assertEqual(str(df["period_end"].dtype), "datetime64[ns]")
        self.assertEqual(df["events"].dtype, np.int64)
        counts = "--statistic" in cli_args and cli_args[cli_args.index("--statistic") + 1] == "count"
        self.assertEqual(df["value"].dtype, np.int64 if counts else np.float64)
        columns = {name: df[name].tolist() for name in header}
        for r, row in enumerate(rows):
            for c, name in enumerate(header):
                got, text = columns[name][r], row[c]
                if name in ("period_start", "period_end"):
                    ok = got.date().isoformat() == text
                elif name == "value":
                    want = float(text) if text else math.nan
                    ok = (math.isnan(got) and math.isnan(want)) if math.isnan(want) else bits(float(got)) == bits(want)
                elif name in ("events", "total_events", "days"):
                    ok = got == int(text)
                else:
                    ok = got == text
                if not ok:
                    self.fail(f"row {r + 1}, {name}: {got!r} against the CLI's {text!r}")
        return df

    def test_option_families(self):
        gulf = ["--events", GULF, "--scale", WEIS, "--dyad", "USA", "IRQ", "--dyad", "All", "IRQ"]
        base = dict(events=GULF, scale=WEIS, dyads=[("USA", "IRQ"), ("All", "IRQ")])
        cases = [
            # (the CLI's arguments, the keyword arguments)
            (gulf + ["--period", "1 Week"], dict(base, period="1 Week")),
            (gulf + ["--period", "1 Month", "--sums", "single"], dict(base, period="1 Month", sums="single")),
            (gulf + ["--period", "Quarterly", "--statistic", "mean"], dict(base, period="Quarterly", statistic="mean")),
            (gulf + ["--period", "Yearly", "--statistic", "count"], dict(base, period="Yearly", statistic="count")),
            (gulf + ["--period", "Custom", "--days", "10", "--fill", "events", "--total-events"],
             dict(base, period="Custom", days=10, fill="events", total_events=True)),
            (gulf + ["--period", "Range", "--min", "1", "--max", "4"], dict(base, period="Range", min=1, max=4)),
            (gulf + ["--period", "1 Week", "--from", "1990-08-01", "--to", "1991-03-31", "--one-a-day"],
             dict(base, period="1 Week", from_=datetime.date(1990, 8, 1), to="1991-03-31", one_a_day=True)),
            (gulf + ["--period", "2 Weeks", "--align", "calendar", "--week-start", "sunday", "--undirected"],
             dict(base, period="2 Weeks", align="calendar", week_start="sunday", undirected=True)),
            (["--events", LEVANT, "--scale", "cameo-goldstein-keds", "--panel", "pairs", "--fill", "events",
              "--period", "Yearly", "--statistic", "mean"],
             dict(events=LEVANT, scale="cameo-goldstein-keds", panel="pairs", fill="events", period="Yearly",
                  statistic="mean")),
            (["--events", os.path.join(REAL, "balkans.weis.csv"), "--events", os.path.join(REAL, "casia.weis.csv"),
              "--scale", "weis-goldstein", "--dyads", DYADS, "--format", "classic", "--period", "Semi-annually"],
             dict(events=[os.path.join(REAL, "balkans.weis.csv"), os.path.join(REAL, "casia.weis.csv")],
                  scale="weis-goldstein", dyads=DYADS, format="classic", period="Semi-annually")),
            (["--events", GZIPPED, "--scale", WEIS, "--dyad", "All", "All", "--period", "1 Day", "--sums", "exact"],
             dict(events=GZIPPED, scale=WEIS, dyads=[("All", "All")], period="1 Day", sums="exact")),
            (["--events", COLUMNS, "--format", "columns", "--columns", "Datum,Quelle,Ziel,Code,Gewicht",
              "--dyad", "USA", "AFG", "--dyad", "AFG", "All", "--period", "1 Day", "--where", "Code!=172"],
             dict(events=COLUMNS, format="columns", columns=["Datum", "Quelle", "Ziel", "Code", "Gewicht"],
                  dyads=[("USA", "AFG"), ("AFG", "All")], period="1 Day", where="Code!=172")),
            (["--events", GDELT, "--weight-column", "goldstein", "--actors", "country", "--panel", "sources",
              "--period", "Yearly"],
             dict(events=GDELT, weight_column="goldstein", actors="country", panel="sources", period="Yearly")),
            (["--events", GDELT, "--weight-column", "goldstein", "--actors", "country", "--panel", "pairs",
              "--period", "Yearly", "--by-column", "30"],
             dict(events=GDELT, weight_column="goldstein", actors="country", panel="pairs", period="Yearly",
                  by_column=30)),
        ]
        for cli_args, kwargs in cases:
            with self.subTest(" ".join(cli_args[2:])):
                self.check(cli_args, **kwargs)

    def test_readme_example(self):
        df = self.check(["--events", GULF, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period", "1 Week"],
                        events=GULF, scale="weis-goldstein", dyads=[("USA", "IRQ")], period="1 Week")
        self.assertEqual(len(df.head()), 5)

    def test_a_file_named_like_an_option_is_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            cwd = os.getcwd()
            os.chdir(folder)
            try:
                for name in ("--help", "-"):
                    with open(name, "w") as f:
                        f.write("900102,USA,IRQ,010\n900103,USA,IRQ,010\n")
                    df = tallymill.tally(name, dyads=[("USA", "IRQ")], period="1 Year", statistic="count")
                    self.assertEqual(list(df["events"]), [2], name)
            finally:
                os.chdir(cwd)

    def test_a_mean_without_events_is_nan(self):
        df = tallymill.tally(GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="1 Week", statistic="mean")
        empty = df["events"] == 0
        self.assertTrue(empty.any() and (~empty).any())
        self.assertTrue(df["value"][empty].isna().all())
        self.assertFalse(df["value"][~empty].isna().any())


class StatusRefusalsAndErrors(unittest.TestCase):
    def test_warning_lines_are_warnings(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            df = tallymill.tally(GULF, scale=WEIS, dyads=[("usa", "IRQ"), ("USA", "IRQ")], period="Yearly")
        said = [str(w.message) for w in caught if issubclass(w.category, tallymill.TallymillWarning)]
        self.assertEqual(said, ["usa: No Such Actor; Did You Mean USA?", "Dyad usa--IRQ Matches No Event."])
        for line in said:
            self.assertIn(line, df.attrs["status"])
        self.assertEqual(df.attrs["status"][-1], "Table Handed Over as Columns.")

    def test_refusals_raise_refused_with_the_cli_line(self):
        cases = [
            dict(events=os.path.join(REAL, "no-such-file.csv"), scale=WEIS, dyads=[("USA", "IRQ")], period="1 Week"),
            dict(events=GULF, scale="no-such-table", dyads=[("USA", "IRQ")], period="1 Week"),
            dict(events=GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="Range", min=9, max=3),
            dict(events=GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="1 Week", from_="1991-01-01",
                 to="1990-01-01"),
        ]
        for kwargs in cases:
            with self.subTest(kwargs):
                with self.assertRaises(tallymill.Refused) as raised:
                    tallymill.tally(**kwargs)
                self.assertIsInstance(raised.exception, ValueError)
                message = str(raised.exception)
                self.assertTrue(message)
                args = ["--events", kwargs["events"], "--scale", kwargs["scale"], "--dyad", "USA", "IRQ",
                        "--period", kwargs["period"]]
                for name, option in (("min", "--min"), ("max", "--max"), ("from_", "--from"), ("to", "--to")):
                    if name in kwargs:
                        args += [option, str(kwargs[name])]
                done = run_cli(args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr.splitlines())
                self.assertIn(message, raised.exception.status)

    def test_wrong_types_raise_type_error_naming_the_argument(self):
        base = dict(events=GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="1 Week")
        cases = [
            ("events", dict(base, events=3)),
            ("dyads", dict(base, dyads=[("USA",)])),
            ("dyads", dict(base, dyads=42)),
            ("days", dict(base, period="Custom", days="7")),
            ("days", dict(base, period="Custom", days=True)),
            ("one_a_day", dict(base, one_a_day="yes")),
            ("from_", dict(base, from_=19900101)),
            ("where", dict(base, where=5)),
        ]
        for name, kwargs in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, rf"^{name}\b"):
                    tallymill.tally(**kwargs)

    def test_values_the_cli_refuses_raise_value_error_naming_the_argument(self):
        base = dict(events=GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="1 Week")
        cases = [
            ("period", dict(base, period="Fortnightly")),
            ("statistic", dict(base, statistic="median")),
            ("week_start", dict(base, week_start="sunday")),
            ("days", dict(base, days=7)),
            ("dyads", dict(base, dyads=None)),
            ("sums", dict(base, sums="double")),
            ("panel", dict(base, panel="pairs")),
            ("weight_column", dict(base, scale=None, weight_column="5")),
        ]
        for name, kwargs in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    tallymill.tally(**kwargs)
                self.assertNotIsInstance(raised.exception, tallymill.Refused)
                self.assertRegex(str(raised.exception), rf"^{name}\b")
                self.assertNotIn("--", str(raised.exception))

    @unittest.skipUnless("--by " in subprocess.run([CLI, "--help"], capture_output=True, text=True).stdout,
                         "this tallymill-cli has no --by")
    def test_by_is_passed_through(self):
        header, rows, _ = cli_table(["--events", GULF, "--scale", WEIS, "--dyad", "USA", "IRQ", "--period",
                                     "Yearly", "--by", "root"])
        df = tallymill.tally(GULF, scale=WEIS, dyads=[("USA", "IRQ")], period="Yearly", by="root")
        self.assertEqual(list(df.columns), header)
        self.assertEqual(len(df), len(rows))


class Inspect(unittest.TestCase):
    def test_the_summary_is_the_cli_json(self):
        done = subprocess.run([CLI, "inspect", GULF, "--top", "3", "--json"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(tallymill.inspect(GULF, top=3), json.loads(done.stdout))

    def test_refusals_and_errors(self):
        with self.assertRaises(tallymill.Refused):
            tallymill.inspect(os.path.join(REAL, "no-such-file.csv"))
        with self.assertRaisesRegex(ValueError, r"^format\b"):
            tallymill.inspect(GULF, format="nonsense")
        with self.assertRaisesRegex(TypeError, r"^top\b"):
            tallymill.inspect(GULF, top="3")


def run_python(code):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env)


class WithoutPandas(unittest.TestCase):
    def test_a_dict_of_numpy_arrays(self):
        done = run_python(f"""
            import sys
            sys.modules["pandas"] = None  # import pandas fails
            import numpy as np, tallymill
            t = tallymill.tally({GULF!r}, scale={WEIS!r}, dyads=[("USA", "IRQ")], period="Yearly",
                                statistic="count")
            assert isinstance(t, dict), type(t)
            print(list(t))
            print(t["period_start"].dtype, t["value"].dtype, t["events"].dtype, t["source"].dtype)
            print(bool((t["value"] == t["events"]).all()), t.attrs["status"][-1])
            head = t.head(3)
            print(type(head).__name__, len(head["events"]), head.attrs == t.attrs,
                  bool((head["events"] == t["events"][:3]).all()))
        """)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "['period_start', 'period_end', 'source', 'target', 'value', 'events']",
            "datetime64[ns] int64 int64 object",
            "True Table Handed Over as Columns.",
            "Table 3 True True",
        ])


class Interrupt(unittest.TestCase):
    # A long Range over the real file: many seconds of summing (about 70 cpu seconds), in one call.
    LONG_RUN = f"""tallymill.tally({GULF!r}, scale={WEIS!r}, dyads=[("All", "All"), ("USA", "IRQ")],
                                    period="Range", min=1, max=300000)"""

    def test_the_lock_is_released_and_ctrl_c_stops_the_run(self):
        child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
            import sys, threading, time, tallymill
            ticks = 0
            def count():
                global ticks
                while True:
                    ticks += 1
                    time.sleep(0.001)
            threading.Thread(target=count, daemon=True).start()
            print("started", flush=True)
            start = time.monotonic()
            try:
                {self.LONG_RUN}
            except KeyboardInterrupt:
                print("interrupted", round(time.monotonic() - start, 2), ticks > 50, flush=True)
                sys.exit(0)
            print("finished", round(time.monotonic() - start, 2), flush=True)
        """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(child.stdout.readline().strip(), "started")
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            out, err = child.communicate(timeout=60)
        finally:
            child.kill()
            child.communicate()
        waited = time.monotonic() - sent
        words = out.split()
        self.assertEqual(words[:1], ["interrupted"], out + err)
        # Other threads ran while it summed; it stopped well before the run's end.
        self.assertEqual(words[2], "True")
        self.assertLess(waited, 2.0)

    def test_ctrl_c_stops_a_read(self):
        # Events from a pipe that never ends: only the stop ends the read, of a run or an inspect.
        calls = {
            "tally": f"tallymill.tally(fifo, scale={WEIS!r}, dyads=[('USA', 'IRQ')], period='1 Week')",
            "inspect": "tallymill.inspect(fifo)",
        }
        for name, call in calls.items():
            with self.subTest(name):
                child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
                    import os, sys, threading, time, tallymill
                    fifo = os.path.join(sys.argv[1], sys.argv[2] + ".fifo")
                    os.mkfifo(fifo)
                    def feed():
                        with open(fifo, "w") as out:
                            while True:
                                out.write("900101,USA,IRQ,010\\n" * 2000)
                                out.flush()
                                time.sleep(0.01)
                    threading.Thread(target=feed, daemon=True).start()
                    print("started", flush=True)
                    try:
                        {call}
                    except KeyboardInterrupt:
                        print("interrupted", flush=True)
                        os._exit(0)
                    print("finished", flush=True)
                """), FOLDER, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(child.stdout.readline().strip(), "started")
                time.sleep(0.5)
                child.send_signal(signal.SIGINT)
                try:
                    out, err = child.communicate(timeout=10)
                finally:
                    child.kill()
                    child.communicate()
                self.assertEqual(out.strip(), "interrupted", err)


def setUpModule():
    global FOLDER, DYADS, GZIPPED, COLUMNS, GDELT
    FOLDER = tempfile.mkdtemp(prefix="tallymill-python-")
    DYADS = os.path.join(FOLDER, "dyads.txt")
    with open(DYADS, "w") as out:
        out.write('"YUG","KSV"\n"All","AFG"\n"PAK","All"\n')
    GZIPPED = os.path.join(FOLDER, "gulf.weis.csv.gz")
    with open(GULF, "rb") as source, gzip.open(GZIPPED, "wb") as out:
        shutil.copyfileobj(source, out)
    COLUMNS = os.path.join(FORMATS, "columns_semicolon_header.csv")
    GDELT = os.path.join(FORMATS, "gdelt2_export.CSV.zip")


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
