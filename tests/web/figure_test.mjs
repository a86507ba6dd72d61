// The figure's choice of what to draw (site/figure.js, figurePoints) under Node, against exact
// rational arithmetic worked out here in BigInt: each point's denominator is the nearest, its
// distance is i/j - q, it is a match exactly where i/j rounds to q, no numerator of the window
// within the range is left out, the window holds enough matches (or is the widest), the range
// enough near misses (or is the widest), and the fractions in lowest terms are those the matches
// are multiples of. Values dense, sparse, with every match the same fraction, and above 2^24.
//   node figure_test.mjs SITE_FOLDER
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { argv } from 'node:process';
import { check, finish } from './checks.mjs';

const site = argv[2];
const load = async (file) => import('data:text/javascript,' + encodeURIComponent(await readFile(join(site, file), 'utf8')));
const { figurePoints } = await load('figure.js');
const { loadModule } = await load('question.js');
const module = await loadModule(await readFile(join(site, 'float-fractions.wasm')));

// q as the exact fraction qn / qd, from its bits (normal or not), and half its spacing above, h.
function exact(bits) {
  const field = BigInt(bits & 0x7fffff), biased = bits >>> 23;
  const M = biased === 0 ? field : field | 0x800000n, e = biased === 0 ? -149 : biased - 150;
  const power = (k) => 2n ** BigInt(k);
  return e >= 0 ? { qn: M * power(e), qd: 1n, hn: e >= 1 ? power(e - 1) : 1n, hd: e >= 1 ? 1n : 2n, M, e }
                : { qn: M, qd: power(-e), hn: 1n, hd: power(1 - e), M, e };
}

// |i - j q| * qd, exactly, to compare denominators.
const distance = (v, i, j) => {
  const d = BigInt(i) * v.qd - BigInt(j) * v.qn;
  return d < 0n ? -d : d;
};

// Whether i / j rounds to q: strictly inside (q - h, q + h) (q - h/2 below a power of two), ends
// in where q's significand is even.
function roundsTo(v, i, j) {
  const I = BigInt(i), J = BigInt(j);
  // (i/j - q) / h as the fraction num / den, den > 0.
  const num = (I * v.qd - J * v.qn) * v.hd, den = J * v.qd * v.hn;
  const lower = (v.M & 0x7fffffn) === 0n && v.e > -149 ? -1n : -2n; // in halves of h
  const twice = 2n * num;
  return v.M % 2n === 0n ? twice >= lower * den && twice <= 2n * den : twice > lower * den && twice < 2n * den;
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// The first 2000 matches, as the page keeps them: for each numerator, the denominators from
// i / (q + h) to i / (q - h), the only ones whose quotient can round to q.
function matchesOf(words) {
  const parsed = module.parse(words);
  assert.equal(parsed.message, undefined, words.join(' '));
  const v = exact(parsed.bits);
  const matches = [];
  let last = parsed.first - 1;
  for (let i = parsed.first; i <= parsed.last && matches.length < 2000; ++i) {
    last = i;
    const scaled = BigInt(i) * v.qd * v.hd;
    const low = Number(scaled / (v.qn * v.hd + v.hn * v.qd));
    const high = Number(scaled / (v.qn * v.hd - v.hn * v.qd)) + 1;
    for (let j = Math.max(1, low); j <= Math.min(parsed.bound, high); ++j)
      if (roundsTo(v, i, j)) matches.push([i, j]);
  }
  // As the page does, the last numerator is left out where its matches were cut at 2000.
  if (matches.length >= 2000) last = matches.at(-1)[0] - 1;
  return { parsed, matches: matches.slice(0, 2000), last };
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
];
for (const words of cases) {
  check(words.join(' '), () => {
    const { parsed, matches, last } = matchesOf(words);
    const shown = figurePoints(parsed.bits, matches, parsed.bound, parsed.first, last);
    if (matches.length === 0) {
      assert.equal(shown, null);
      return;
    }
    const v = exact(parsed.bits);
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
      assert.equal(point.match, roundsTo(v, i, j) && matches.some(([a, b]) => a === i && b === j), `${i}/${j} a match`);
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
    assert.ok(misses >= 12 || range === 2 ** 24 || leftOut(2 ** 24) === null, `${misses} misses within ${range}`);
    assert.ok(range === 2 || points.filter((p) => !p.match && Math.abs(p.u) <= range / 2).length < 12, 'the range is the smallest');
    // The fractions: each in lowest terms, rounding to q, counting the matches that are its multiples.
    const drawnMatches = points.filter((p) => p.match);
    assert.equal(fractions.reduce((sum, f) => sum + f.count, 0), drawnMatches.length);
    for (const [k, f] of fractions.entries()) {
      assert.equal(gcd(f.p, f.q), 1);
      assert.ok(roundsTo(v, f.p, f.q), `${f.p}/${f.q} rounds to q`);
      const multiples = drawnMatches.filter((p) => p.i * f.q === p.j * f.p);
      assert.equal(multiples.length, f.count, `${f.p}/${f.q}`);
      assert.ok(multiples.every((p) => p.fraction === k));
    }
  });
}

check('nothing to draw', () => assert.equal(figurePoints(0x3eaaaaab, [], 1000, 1, 1000), null));

finish();
