#!/usr/bin/env python3
"""Deterministic generator of GDELT 2.0-like event files for the feed benchmark.

  bench/gen_gdelt.py --events 10000000 --seed 42 --out events.tsv --dyads dyads.txt
                     [--sample PATH] [--zip events.zip]

Every row is one of the 100 rows of the real GDELT 2.0 sample (61 tab-separated fields, LF line
ends) with its dates and actors varied, so the shapes and lengths of real rows are kept: the same
fields are blank, the event code, its base and root codes, QuadClass and GoldsteinScale stay
together as GDELT codes them, and the geography and source URL are the sample's own.

- GLOBALEVENTID counts up; DATEADDED (field 60) walks forward from 2015-02-18 by about 100,000
  rows a day in 15-minute steps, as the updates do, and SQLDATE (field 2) is the day added or, for three rows in ten,
  a day up to a year earlier, as in the real sample; MonthYear, Year and FractionDate follow it.
- A row whose sample row names an actor gets an actor drawn by popularity (Zipf-like) from 50
  country codes, each alone or with one of 12 role codes (USA, USAGOV, CHNMIL, ...), and 12 role
  codes alone (GOV, BUS, ...), with its name and country code; a blank actor stays blank.
- The dyad list is 20 directed dyads of the busiest codes: 12 pairs, 4 CODE->All, 3 All->CODE and
  All->All, written as Save Dyad List writes them.
- --zip also writes a zip file of the rows as one member named as GDELT names them.
- --vary-sources draws NumSources (field 33) anew for every row, from a random generator of its
  own (every other byte stays that of the run without it): 1 for 60 rows in 100, 2 for 15, 3 to
  10 for 20, 11 to 50 for 5. The sample's root events all have one source, so a filter on
  NumSources needs it.
- --part K makes file K of a series, as the updates follow each other: the actors of --seed, rows
  drawn anew, ids and days going on from where file K-1 (of the same --events) stopped.

Everything is drawn from random.Random(seed), so the same arguments give the same bytes.
"""

import argparse
import datetime
import random
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SAMPLE = (ROOT / ".." / "shared" / "data" / "real" / "original" / "gdelt" / "gdelt2.events.sample.tsv").resolve()

COUNTRIES = [
    ("USA", "UNITED STATES"), ("CHN", "CHINA"), ("RUS", "RUSSIA"), ("GBR", "UNITED KINGDOM"), ("IND", "INDIA"),
    ("FRA", "FRANCE"), ("DEU", "GERMANY"), ("ISR", "ISRAEL"), ("PSE", "PALESTINE"), ("IRN", "IRAN"),
    ("SYR", "SYRIA"), ("TUR", "TURKEY"), ("UKR", "UKRAINE"), ("JPN", "JAPAN"), ("PAK", "PAKISTAN"),
    ("AFG", "AFGHANISTAN"), ("IRQ", "IRAQ"), ("SAU", "SAUDI ARABIA"), ("EGY", "EGYPT"), ("NGA", "NIGERIA"),
    ("ZAF", "SOUTH AFRICA"), ("AUS", "AUSTRALIA"), ("CAN", "CANADA"), ("MEX", "MEXICO"), ("BRA", "BRAZIL"),
    ("KOR", "SOUTH KOREA"), ("PRK", "NORTH KOREA"), ("ITA", "ITALY"), ("ESP", "SPAIN"), ("POL", "POLAND"),
    ("GRC", "GREECE"), ("LBY", "LIBYA"), ("YEM", "YEMEN"), ("LBN", "LEBANON"), ("JOR", "JORDAN"),
    ("KEN", "KENYA"), ("ETH", "ETHIOPIA"), ("SDN", "SUDAN"), ("SOM", "SOMALIA"), ("VNM", "VIETNAM"),
    ("PHL", "PHILIPPINES"), ("IDN", "INDONESIA"), ("THA", "THAILAND"), ("MMR", "MYANMAR"), ("BGD", "BANGLADESH"),
    ("NZL", "NEW ZEALAND"), ("ARG", "ARGENTINA"), ("VEN", "VENEZUELA"), ("COL", "COLOMBIA"), ("CUB", "CUBA"),
]
ROLES = [
    ("GOV", "GOVERNMENT"), ("MIL", "MILITARY"), ("BUS", "BUSINESS"), ("OPP", "OPPOSITION"), ("CVL", "CIVILIAN"),
    ("MED", "MEDIA"), ("JUD", "COURT"), ("LEG", "PARLIAMENT"), ("REB", "REBEL"), ("COP", "POLICE"),
    ("EDU", "SCHOOL"), ("HLH", "HOSPITAL"),
]


def actor_pool(rng):
    """(code, name, country code) of every actor, most popular first, and their weights."""
    actors = []
    for code, name in COUNTRIES:
        actors.append((code, name, code))
        for role, role_name in ROLES:
            actors.append((code + role, name + " " + role_name, code))
    for role, role_name in ROLES:
        actors.append((role, role_name, ""))
    rng.shuffle(actors)
    weights = [1.0 / (rank + 2) ** 1.1 for rank in range(len(actors))]
    return actors, weights


def fraction_date(day):
    start = datetime.date(day.year, 1, 1)
    return f"{day.year + (day - start).days / 365.0:.4f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("--events", type=int, required=True)
    ap.add_argument("--seed", type=int, default=42)
    ap.add_argument("--out", type=Path, required=True)
    ap.add_argument("--dyads", type=Path)
    ap.add_argument("--zip", type=Path)
    ap.add_argument("--sample", type=Path, default=SAMPLE)
    ap.add_argument("--vary-sources", action="store_true", help="draw NumSources anew for every row")
    ap.add_argument("--part", type=int, default=0,
                    help="file K of a series: the same actors, its own rows, ids and days following file K-1's")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    templates = [line.split("\t") for line in args.sample.read_text(encoding="utf-8").splitlines()]
    if any(len(t) != 61 for t in templates):
        sys.exit(f"{args.sample}: every row must have the 61 fields of GDELT 2.0")
    # The fields that stay as the sample row has them, joined once.
    kept = [("\t".join(t[8:15]), "\t".join(t[18:59]), t[60]) for t in templates]
    # With --vary-sources the fields around NumSources (index 32), joined once.
    around = [("\t".join(t[18:32]), "\t".join(t[33:59])) for t in templates]
    sources_rng = random.Random(args.seed * 7919 + args.part + 1)

    def num_sources():
        r = sources_rng.random()
        if r < 0.60:
            return 1
        if r < 0.75:
            return 2
        if r < 0.95:
            return sources_rng.randint(3, 10)
        return sources_rng.randint(11, 50)
    actors, weights = actor_pool(rng)
    cumulative = []
    total = 0.0
    for w in weights:
        total += w
        cumulative.append(total)

    # About 100,000 rows a day, in 15-minute updates.
    span_seconds = max(1, args.events // 100000) * 86400
    first = datetime.datetime(2015, 2, 18, 0, 0, 0) + datetime.timedelta(seconds=args.part * span_seconds)
    first_id = 410412347 + args.part * args.events
    if args.part:
        rng = random.Random(args.seed * 100003 + args.part)  # the actor pool above stays the seed's
    counts = {}
    n = args.events
    block = []
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        for i in range(n):
            idx = rng.randrange(len(templates))
            t = templates[idx]
            k = kept[idx]
            added = first + datetime.timedelta(seconds=(i * span_seconds // max(n, 1)) // 900 * 900)
            day = added.date()
            if rng.random() < 0.3:
                day -= datetime.timedelta(days=rng.randrange(1, 366))
            a1 = rng.choices(actors, cum_weights=cumulative)[0] if t[5] else ("", "", "")
            a2 = rng.choices(actors, cum_weights=cumulative)[0] if t[15] else ("", "", "")
            if a1[0] and a2[0]:
                counts[(a1[0], a2[0])] = counts.get((a1[0], a2[0]), 0) + 1
            middle = k[1]
            if args.vary_sources:
                middle = f"{around[idx][0]}\t{num_sources()}\t{around[idx][1]}"
            block.append(
                f"{first_id + i}\t{day:%Y%m%d}\t{day:%Y%m}\t{day.year}\t{fraction_date(day)}\t"
                f"{a1[0]}\t{a1[1]}\t{a1[2]}\t{k[0]}\t{a2[0]}\t{a2[1]}\t{a2[2]}\t{middle}\t"
                f"{added:%Y%m%d%H%M%S}\t{k[2]}\n")
            if len(block) == 100000:
                out.write("".join(block))
                block.clear()
        out.write("".join(block))

    if args.dyads:
        pairs = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
        busiest = [p for p, _ in pairs]
        sources = []
        for s, _ in busiest:
            if s not in sources:
                sources.append(s)
        dyads = busiest[:12] + [(s, "All") for s in sources[:4]] + [("All", s) for s in sources[4:7]] + [("All", "All")]
        with open(args.dyads, "w", encoding="utf-8", newline="") as f:
            for s, t in dyads:
                f.write(f'"{s}","{t}"\r\n')

    if args.zip:
        member = f"{first:%Y%m%d%H%M%S}.export.CSV"
        if shutil.which("zip"):
            staged = args.zip.parent / member
            if staged.exists():
                staged.unlink()
            staged.hardlink_to(args.out)
            if args.zip.exists():
                args.zip.unlink()
            subprocess.run(["zip", "-q", "-j", str(args.zip), str(staged)], check=True)
            staged.unlink()
        else:
            with zipfile.ZipFile(args.zip, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
                z.write(args.out, member)


if __name__ == "__main__":
    main()
