// The figure's choice of what to draw (site/figure.js, figurePoints) under Node, against exact
// rational arithmetic worked out here in BigInt: each point's denominator is the nearest, its
// distance is i/j - q, it is a match exactly where i/j rounds to q, no numerator of the window
// within the range is left out, the window holds enough matches (or is the widest), the range
// enough near misses (or is the widest), and the fractions in lowest terms are those the matches
// are multiples of. Values dense, sparse, with every match the same fraction, and above 2^24; in
// every format, the matches being those of the format's arithmetic (i and j rounded to it, then
// their quotient), and binary64's distances far below a Number's precision.
//   node figure_test.mjs SITE_FOLDER
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { argv } from 'node:process';
import { check, finish } from './checks.mjs';
import { FORMATS, exact, inFormat, matchesIn, roundsTo } from './exact.mjs';

const site = argv[2];
const load = async (file) => import('data:text/javascript,' + encodeURIComponent(await readFile(join(site, file), 'utf8')));
const { figurePoints } = await load('figure.js');
const { loadModule } = await load('question.js');
const module = await loadModule(await readFile(join(site, 'float-fractions.wasm')));

// |i - j q| * qd, exactly, to compare denominators.
const distance = (v, i, j) => {
  const d = BigInt(i) * v.qd - BigInt(j) * v.qn;
  return d < 0n ? -d : d;
};

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// The first 2000 matches, as the page keeps them.
function matchesOf(words) {
  const parsed = module.parse(words);
  assert.equal(parsed.message, undefined, words.join(' '));
  const format = FORMATS[parsed.format.name];
  assert.deepEqual([parsed.format.precision, parsed.format.minExponent], [format.p, format.emin], parsed.format.name);
  const v = exact(parsed.value, format);
  const matches = [];
  for (const [i, j] of matchesIn(v, format, parsed.bound, parsed.first, parsed.last)) {
    if (matches.length === 2000) break;
    matches.push([i, j]);
  }
  // As the page does, the last numerator is left out where its matches were cut at 2000.
  const last = matches.length < 2000 ? parsed.last : matches.at(-1)[0] - 1;
  return { parsed, format, matches, last };
}

const cases = [
  ['-b', '100000', '14277/99938'],
  ['-b', '100000', '-n', '1:30000', '355/113'],
  ['-b', '2000', '0.1'],
  ['-b', '100000', '7/22'],
  ['-b', '100000', '-n', '5000:100000', '3/7'],
  ['-b', '2147483647', '-n', '2147483600:2147483647', '1'],
  ['-b', '2147483647', '-n', '2147483000:2147483647', '1/3'],
  ['-b', '16777216', '-n', '16777000:16777216', '5/3'],
  ['--bits', '-b', '1000', '00000001'],
  ['-f', 'binary64', '-b', '100000', '14277/99938'],
  ['--format', 'double', '-b', '100000', '-n', '1:30000', '355/113'],
  ['-f', 'binary64', '-b', '2147483647', '-n', '2147483600:2147483647', '1'],
  ['-f', 'float64', '-b', '100000', '1/3'],
  ['-f', 'binary64', '-b', '3000', '0.1'],
  ['-f', 'binary64', '--bits', '-b', '1000', '0000000000000001'],
  ['-f', 'half', '1/3'],
  ['-f', 'binary16', '-n', '60000:65519', '5/3'],
  ['-f', 'HALF', '--bits', '-b', '2000', '3C01'],
  ['-f', 'binary16', '-b', '1000', '0.1'],
  ['-f', 'binary16', '--bits', '0400'],
  ['-f', 'binary16', '1/20000'],
  ['-f', 'bfloat16', '-b', '100000', '1/3'],
  ['-f', 'bfloat16', '-b', '2147483647', '-n', '2147483000:2147483647', '1/3'],
  ['-f', 'bfloat16', '-b', '100000', '-n', '5000:100000', '3/7'],
];
for (const words of cases) {
  check(words.join(' '), () => {
    const { parsed, format, matches, last } = matchesOf(words);
    const shown = figurePoints(parsed.value, parsed.format, matches, parsed.bound, parsed.first, last);
    if (matches.length === 0) {
      assert.equal(shown, null);
      return;
    }
    const v = exact(parsed.value, format);
    const exactIn = (n) => inFormat(n, format.p) === BigInt(n);
    const { from, to, range, points, fractions } = shown;
    assert.ok(from >= parsed.first && to <= last && from <= to, `window ${from} to ${to}`);
    const numerators = new Set(points.map((p) => p.i));
    assert.equal(numerators.size, points.length, 'one point a numerator');
    const inWindow = matches.filter(([i]) => i >= from && i <= to);
    assert.ok(inWindow.length >= Math.min(8, matches.length) || to - from >= 20000, `${inWindow.length} matches in the window`);
    for (const point of points) {
      const { i, j, u } = point;
      assert.ok(j >= 1 && j <= parsed.bound);
      for (const other of [j - 1, j + 1])
        if (other >= 1) assert.ok(distance(v, i, j) <= distance(v, i, other), `${i}/${j} against ${i}/${other}`);
      // u against (i/j - q) / h, exactly up to the last bits of a double.
      const num = (BigInt(i) * v.qd - BigInt(j) * v.qn) * v.hd, den = BigInt(j) * v.qd * v.hn;
      const scale = 10n ** 15n;
      const expected = Number((num * scale) / den) / 1e15;
      assert.ok(Math.abs(u - expected) <= 1e-9 * Math.max(1, Math.abs(expected)), `${i}/${j}: ${u} against ${expected}`);
      assert.equal(point.match, roundsTo(v, inFormat(i, format.p), inFormat(j, format.p)) && matches.some(([a, b]) => a === i && b === j),
                   `${i}/${j} a match`);
      assert.ok(point.match || Math.abs(u) <= range);
    }
    // Every numerator of the window whose nearest denominator is within the bound and the range.
    const leftOut = (within) => {
      for (let i = from; i <= to; ++i) {
        if (numerators.has(i)) continue;
        const near = Number((2n * BigInt(i) * v.qd + v.qn) / (2n * v.qn));
        for (const j of [near - 1, near, near + 1]) {
          if (j < 1 || j > parsed.bound) continue;
          const num = (BigInt(i) * v.qd - BigInt(j) * v.qn) * v.hd, den = BigInt(j) * v.qd * v.hn;
          const abs = num < 0n ? -num : num;
          const nearest = [j - 1, j + 1].every((o) => o < 1 || distance(v, i, j) <= distance(v, i, o));
          if (nearest && abs <= BigInt(within) * den) return i;
        }
      }
      return null;
    };
    assert.equal(leftOut(range), null, 'a numerator left out');
    const misses = points.filter((p) => !p.match).length;
    assert.ok(misses >= 12 || range === 2 ** format.p || leftOut(2 ** format.p) === null, `${misses} misses within ${range}`);
    assert.ok(range === 2 || points.filter((p) => !p.match && Math.abs(p.u) <= range / 2).length < 12, 'the range is the smallest');
    // The fractions: each in lowest terms, counting the matches that are its multiples, and
    // rounding to q where one of them is i/j itself in the format (where i or j is rounded, i/j
    // may round elsewhere).
    const drawnMatches = points.filter((p) => p.match);
    assert.equal(fractions.reduce((sum, f) => sum + f.count, 0), drawnMatches.length);
    for (const [k, f] of fractions.entries()) {
      assert.equal(gcd(f.p, f.q), 1);
      const multiples = drawnMatches.filter((p) => p.i * f.q === p.j * f.p);
      if (multiples.some((p) => exactIn(p.i) && exactIn(p.j))) assert.ok(roundsTo(v, f.p, f.q), `${f.p}/${f.q} rounds to q`);
      assert.equal(multiples.length, f.count, `${f.p}/${f.q}`);
      assert.ok(multiples.every((p) => p.fraction === k));
    }
  });
}

check('nothing to draw', () => assert.equal(figurePoints(1 / 3, module.parse(['1/3']).format, [], 1000, 1, 1000), null));

finish();
