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
const { band, figurePoints } = await load('figure.js');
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
  // Past 2^p the format's integers are rounded: 2049 is 2048 in binary16, whose quotient by 6142 to
  // 6146 (all 6144) is q, and 2049/6149 is a miss whose exact quotient lies in the band.
  ['-f', 'binary16', '-n', '2049:2400', '1/3'],
  ['-f', 'bfloat16', '-b', '3000', '1/3'],
  ['-f', 'binary16', '-n', '60000:65519', '5/3'],
  ['-f', 'HALF', '--bits', '-b', '2000', '3C01'],
  ['-f', 'binary16', '-b', '1000', '0.1'],
  ['-f', 'binary16', '--bits', '0400'],
  ['-f', 'binary16', '1/20000'],
  ['-f', 'bfloat16', '-b', '100000', '1/3'],
  ['-f', 'bfloat16', '-b', '2147483647', '-n', '2147483000:2147483647', '1/3'],
  ['-f', 'bfloat16', '-b', '100000', '-n', '5000:100000', '3/7'],
];
// The format's integers next to J, one of them: above, J plus its spacing; below, J less the
// spacing below it, half that above at a power of two past 2^p.
const spacingAt = (n, p) => 2n ** BigInt(Math.max(0, n.toString(2).length - p));
const nextInFormat = (J, p) => J + spacingAt(J, p);
const previousInFormat = (J, p) => J - spacingAt(J - 1n, p);

// (I/J - q) / h as num / den, den > 0, and whether |I/J - q| is at most |I/K - q|, exactly.
const unitsOf = (v, I, J) => [(I * v.qd - J * v.qn) * v.hd, J * v.qd * v.hn];
const abs = (n) => (n < 0n ? -n : n);
const notFarther = (v, I, J, K) => abs(I * v.qd - J * v.qn) * K <= abs(I * v.qd - K * v.qn) * J;

// The format's integer whose quotient with I is nearest q: among the format's integers around
// floor(I / q) and the one past it, and their neighbours, the nearest.
function nearestInFormat(v, I, p) {
  const floor = (I * v.qd) / v.qn;
  const around = [floor, floor + 1n].filter((n) => n >= 1n).map((n) => inFormat(n, p));
  const candidates = around.flatMap((J) => [previousInFormat(J, p), J, nextInFormat(J, p)]).filter((J) => J >= 1n);
  return candidates.reduce((best, J) => (notFarther(v, I, J, best) && (J < best || !notFarther(v, I, best, J)) ? J : best));
}

for (const words of cases) {
  check(words.join(' '), () => {
    const { parsed, format, matches, last } = matchesOf(words);
    const shown = figurePoints(parsed.value, parsed.format, matches, parsed.bound, parsed.first, last);
    if (matches.length === 0) {
      assert.equal(shown, null);
      return;
    }
    const v = exact(parsed.value, format);
    const { p } = format;
    const { from, to, range, rounded, points, fractions } = shown;
    assert.ok(from >= parsed.first && to <= last && from <= to, `window ${from} to ${to}`);
    const inWindow = matches.filter(([i]) => i >= from && i <= to);
    assert.ok(inWindow.length >= Math.min(8, matches.length) || to - from >= 20000, `${inWindow.length} matches in the window`);
    // Every match of the window, once, and no other point a match.
    const drawnMatches = points.filter((point) => point.match);
    assert.deepEqual(drawnMatches.map(({ i, j }) => [i, j]).sort((a, b) => a[0] - b[0] || a[1] - b[1]), inWindow, 'the matches drawn');
    const withMatches = new Set(inWindow.map(([i]) => i));
    const missesOf = new Set();
    for (const point of points) {
      const { i, j, u } = point;
      assert.ok(i >= from && i <= to && j >= 1 && j <= parsed.bound, `${i}/${j}`);
      // Placed by the format's quotient: that of i and j in the format.
      const I = inFormat(i, p), J = inFormat(j, p);
      assert.deepEqual([point.I, point.J], [I, J], `${i}/${j} in the format`);
      // u against (I/J - q) / h, exactly up to the last bits of a double.
      const [num, den] = unitsOf(v, I, J);
      const scale = 10n ** 15n;
      const expected = Number((num * scale) / den) / 1e15;
      assert.ok(Math.abs(u - expected) <= 1e-9 * Math.max(1, Math.abs(expected)), `${i}/${j}: ${u} against ${expected}`);
      // Inside the band exactly where it is a match: the band is the quotients that round to q.
      assert.equal(roundsTo(v, I, J), point.match, `${i}/${j} (${I}/${J}) rounds to q`);
      if (point.match) continue;
      // A miss: one a numerator, of a numerator with no match, its denominator the format's
      // integer nearest, within the range.
      assert.ok(!withMatches.has(i) && !missesOf.has(i), `the miss ${i}/${j}`);
      missesOf.add(i);
      assert.equal(J, nearestInFormat(v, I, p), `${i}/${j}: the nearest denominator`);
      assert.ok(Math.abs(u) <= range);
    }
    assert.equal(rounded, points.some((point) => point.I !== BigInt(point.i) || point.J !== BigInt(point.j)), 'rounded');
    // Every numerator of the window without a match whose nearest denominator is within the bound,
    // does not round to q, and is within the range, drawn as a miss.
    const leftOut = (within) => {
      for (let i = from; i <= to; ++i) {
        if (withMatches.has(i) || missesOf.has(i)) continue;
        const I = inFormat(i, p), J = nearestInFormat(v, I, p);
        const [num, den] = unitsOf(v, I, J);
        if (J <= BigInt(parsed.bound) && !roundsTo(v, I, J) && abs(num) <= BigInt(within) * den) return i;
      }
      return null;
    };
    assert.equal(leftOut(range), null, 'a numerator left out');
    const misses = points.filter((point) => !point.match).length;
    assert.ok(misses >= 12 || range === 2 ** p || leftOut(2 ** p) === null, `${misses} misses within ${range}`);
    assert.ok(range === 2 || points.filter((point) => !point.match && Math.abs(point.u) <= range / 2).length < 12, 'the range is the smallest');
    // The fractions: in lowest terms, the quotients I/J of the matches, counting every match, each
    // a fraction whose own quotient in the format is q (its terms divide the format's integers, and
    // are the format's too).
    assert.equal(fractions.reduce((sum, f) => sum + f.count, 0), drawnMatches.length);
    for (const [k, f] of fractions.entries()) {
      assert.equal(gcd(f.p, f.q), 1);
      assert.ok(inFormat(f.p, p) === BigInt(f.p) && inFormat(f.q, p) === BigInt(f.q) && roundsTo(v, f.p, f.q), `${f.p}/${f.q} rounds to q`);
      const ofIt = drawnMatches.filter((point) => point.I * BigInt(f.q) === point.J * BigInt(f.p));
      assert.equal(ofIt.length, f.count, `${f.p}/${f.q}`);
      assert.ok(ofIt.every((point) => point.fraction === k));
    }
  });
}

// The band against the interval float-fractions --describe gives (the module's description): its
// ends, (lower - q) / h and (upper - q) / h worked out exactly from the decimals, are the band's,
// and its brackets say whether they are in. Odd and even significands, powers of two (the spacing
// below halved), the smallest normal (where it is not: the subnormals below are spaced as the
// normals above), the power of two above it, subnormals and the largest finite value, in every
// format.
const decimal = (text) => {
  const [whole, fraction = ''] = text.split('.');
  return [BigInt(whole + fraction), 10n ** BigInt(fraction.length)];
};
const bandValues = ['1/3', '0.1', '1', '2', '0.75', '5/3'];
// The smallest normal and the power of two above it, the first value above the smallest normal,
// the largest subnormal, the largest finite value, 1 and the value after it; and the first two
// subnormals.
const bitsOfFormat = {
  binary16: ['0400', '0800', '0401', '03FF', '7BFF', '3C00', '3C01'],
  bfloat16: ['0080', '0100', '0081', '007F', '7F7F', '3F80', '3F81'],
  binary32: ['00800000', '01000000', '00800001', '007FFFFF', '7F7FFFFF', '3F800000', '3F800001'],
  binary64: ['0010000000000000', '0020000000000000', '0010000000000001', '000FFFFFFFFFFFFF', '7FEFFFFFFFFFFFFF',
             '3FF0000000000000', '3FF0000000000001'],
};
for (const name of Object.keys(FORMATS)) {
  // Every digit of the format's width, as --bits takes it.
  const subnormals = ['1', '2'].map((last) => last.padStart(bitsOfFormat[name][0].length, '0'));
  const asked = [...bandValues.map((value) => [value]), ...[...bitsOfFormat[name], ...subnormals].map((bits) => ['--bits', bits])];
  check(`the band in ${name}`, () => {
    for (const words of asked) {
      const parsed = module.parse(['-f', name, ...words]);
      assert.equal(parsed.message, undefined, words.join(' '));
      const said = module.describe().split('\n').find((line) => line.startsWith('rounded from: ')).slice('rounded from: '.length);
      const [, open, lowText, highText, close] = said.match(/^([[(])(\S+), (\S+)([\])])$/);
      const v = exact(parsed.value, FORMATS[name]);
      // (end - q) / h for end = en / ed, in quarters, which it must be a whole number of.
      const inUnits = ([en, ed]) => {
        const num = (en * v.qd - ed * v.qn) * v.hd * 4n, den = ed * v.qd * v.hn;
        return num % den === 0n ? Number(num / den) / 4 : NaN;
      };
      const drawn = band(parsed.value, parsed.format);
      const what = `${words.join(' ')}: ${said} against ${drawn.text}`;
      assert.deepEqual([inUnits(decimal(lowText)), inUnits(decimal(highText))], [drawn.lower, drawn.upper], what);
      assert.equal(drawn.closed, open === '[' && close === ']', what);
      assert.ok(open === '[' ? close === ']' : close === ')', what);
      assert.equal(drawn.text, `${open}${drawn.lower === -0.5 ? '-1/2' : '-1'}, 1${close}`, what);
    }
  });
}

check('nothing to draw', () => assert.equal(figurePoints(1 / 3, module.parse(['1/3']).format, [], 1000, 1, 1000), null));

finish();
