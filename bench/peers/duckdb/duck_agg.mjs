// DuckDB peer: per-dyad sums of scaled events per weekly / N-day period, through DuckDB's Node
// package (which brings its own library):
//
//   node duck_agg.mjs EVENTS SCALE DYADS OUT [--exact]                 weekly table into OUT
//   node duck_agg.mjs EVENTS SCALE DYADS STEM --range 1 60 [--exact]   "STEM  N Days.txt"
//
// The same inputs, rules, rows and output as datatable_agg.R beside it: EVENTS YYMMDD,SRC,TGT,CODE
// (two-digit years 30-99 are 19xx, 00-29 20xx); SCALE CODE,VALUE (the last record of a code wins,
// an unlisted code weighs 0); DYADS "SRC","TGT" with All on a side matching any actor. Periods
// start at the first event's date and step by N days. The query: read_csv typed once; scale
// values by a join with the scale as a table; events summed by (src, tgt, day), then joined with
// the dyads (All matches anything) and summed by (dyad, (day - first) // N). Scale values are
// rounded to single precision and summed in double precision, each cell rounded once to single
// precision and printed like %.7g. With --exact, the values are decimals summed exactly and
// printed in full, to compare with tallymill-cli --sums exact. Dates m/d/yyyy; CR LF.
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync, writeFileSync } from 'node:fs';

const args = process.argv.slice(2);
const exact = args.includes('--exact');
let range = null;
const r = args.indexOf('--range');
if (r >= 0) range = [Number(args[r + 1]), Number(args[r + 2])];
const [eventsPath, scalePath, dyadsPath, outPath] = args.filter((a, i) => !a.startsWith('--') &&
  !(r >= 0 && (i === r + 1 || i === r + 2)));
if (!outPath) throw new Error('usage: duck_agg.mjs EVENTS SCALE DYADS OUT [--range MIN MAX] [--exact]');

const csvLines = p => readFileSync(p, 'utf8').split(/\r?\n/).filter(Boolean)
  .map(l => l.split(',').map(s => s.trim().replace(/^"|"$/g, '')));
// The scale's last record of each code wins (codes match by value, 011 is 11).
const scale = new Map();
let decimals = 0;
for (const [code, value] of csvLines(scalePath)) {
  scale.set(Number(code), value);
  const dot = value.indexOf('.');
  if (dot >= 0) decimals = Math.max(decimals, value.length - dot - 1);
}
const valueType = exact ? `DECIMAL(18, ${decimals})` : 'FLOAT';
const scaleRows = [...scale].map(([c, v]) => `(${c}, ${v}::${valueType})`).join(', ');
const dyads = csvLines(dyadsPath);
const esc = s => s.replace(/'/g, "''");
const dyadRows = dyads.map(([s, t], i) => `(${i}, '${esc(s)}', '${esc(t)}')`).join(', ');
const sum = exact ? 'sum(v)' : 'sum(v::DOUBLE)';

const inst = await DuckDBInstance.create(':memory:');
const con = await inst.connect();
await con.run(`
CREATE TEMP TABLE daily AS
WITH ev AS (
  SELECT date_diff('day', DATE '1970-01-01',
           make_date((c1 // 10000) + CASE WHEN c1 // 10000 >= 30 THEN 1900 ELSE 2000 END,
                     (c1 // 100) % 100, c1 % 100)) AS day, c2 AS src, c3 AS tgt, c4 AS code
  FROM read_csv('${esc(eventsPath)}', delim = ',', header = false, quote = '"', auto_detect = false,
                columns = {'c1': 'INTEGER', 'c2': 'VARCHAR', 'c3': 'VARCHAR', 'c4': 'INTEGER'})),
sc(code, value) AS (VALUES ${scaleRows}),
agg AS (SELECT src, tgt, day, ${sum.replace('v', 'coalesce(sc.value, 0)')} AS v
        FROM ev LEFT JOIN sc USING (code) GROUP BY ALL),
d(col, src, tgt) AS (VALUES ${dyadRows})
SELECT d.col, a.day, sum(a.v) AS v
FROM agg a, d
WHERE (d.src = 'All' OR a.src = d.src) AND (d.tgt = 'All' OR a.tgt = d.tgt)
GROUP BY ALL`);
const span = (await con.runAndReadAll('SELECT min(day), max(day) FROM daily')).getRows()[0].map(Number);
const [first, last] = span;

const fmt = exact
  ? v => {
    let s = v.toString();
    if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
    return s === '-0' ? '0' : s;
  }
  : v => { const f = Math.fround(Number(v)); return f === 0 ? '0' : String(Number(f.toPrecision(7))); };
const header = '"Date",' + dyads.map(([s, t]) => `"${s}--${t}"`).join(',');
async function writeTable(path, n, nrows) {
  const rows = (await con.runAndReadAll(
    `SELECT col, (day - ${first}) // ${n} AS p, sum(v) AS v FROM daily GROUP BY ALL`)).getRows();
  const m = Array.from({ length: nrows }, () => new Array(dyads.length).fill(0));
  for (const [col, p, v] of rows) m[Number(p)][Number(col)] = v;
  const out = [header];
  for (let i = 0; i < nrows; i++) {
    const dt = new Date((first + n * i) * 86400000);
    out.push(`${dt.getUTCMonth() + 1}/${dt.getUTCDate()}/${dt.getUTCFullYear()},` + m[i].map(fmt).join(','));
  }
  writeFileSync(path, out.join('\r\n') + '\r\n');
}

const div = (a, b) => Math.floor(a / b);
const d = last - first;
if (!range) {
  const w = div(last + 4, 7) - div(first + 4, 7);
  const e = (((first + 4) % 7) !== 0) + (((last + 4) % 7) !== 6);
  await writeTable(outPath, 7, Math.max(w + e, div(d, 7) + 1));
} else {
  for (let n = range[0]; n <= range[1]; n++) await writeTable(`${outPath}  ${n} Days.txt`, n, div(d, n) + 1);
}
