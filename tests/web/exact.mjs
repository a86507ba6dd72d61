// Exact arithmetic in BigInt for the Node tests: a format's value as a fraction, its integers, and
// whether a quotient rounds to the value, worked out apart from the module and the page.
import assert from 'node:assert/strict';

// Each format's significand bits p, with the hidden one, the exponent of its smallest normal, and
// the largest bound it takes: binary16's integers from 65520 on, halfway to 2^16 and past it, are
// infinite in it; the others take every integer a JavaScript number holds exactly.
export const FORMATS = {
  binary16: { p: 11, emin: -14, largestBound: 65519 },
  bfloat16: { p: 8, emin: -126, largestBound: 2 ** 53 - 1 },
  binary32: { p: 24, emin: -126, largestBound: 2 ** 53 - 1 },
  binary64: { p: 53, emin: -1022, largestBound: 2 ** 53 - 1 },
};

// q as the exact fraction qn / qd, with q = M * 2^e, M the format's significand, and half its
// spacing above, h = hn / hd. Worked out from the Number by scaling it by powers of two, which is
// exact, and checked to be a value of the format.
export function exact(value, { p, emin }) {
  let top = Math.floor(Math.log2(value));
  while (2 ** top > value) --top;
  while (2 ** (top + 1) <= value) ++top;
  const e = Math.max(top, emin) - (p - 1);
  // 2^-e in two steps, as 2^1074 is past a Number.
  const half = Math.trunc(-e / 2);
  const significand = value * 2 ** half * 2 ** (-e - half);
  assert.ok(Number.isInteger(significand) && significand < 2 ** p && (significand >= 2 ** (p - 1) || top < emin),
            `${value} is a value of a format of ${p} bits`);
  const M = BigInt(significand), power = (k) => 2n ** BigInt(k);
  const halvedBelow = M === power(p - 1) && top > emin;
  return e >= 0 ? { qn: M * power(e), qd: 1n, hn: e >= 1 ? power(e - 1) : 1n, hd: e >= 1 ? 1n : 2n, M, e, halvedBelow }
                : { qn: M, qd: power(-e), hn: 1n, hd: power(1 - e), M, e, halvedBelow };
}

// The integer n in a format of p bits: rounded to nearest, ties to even.
export function inFormat(n, p) {
  const N = BigInt(n), shift = BigInt(Math.max(0, N.toString(2).length - p));
  if (shift === 0n) return N;
  let kept = N >> shift;
  const rest = N - (kept << shift), half = 1n << (shift - 1n);
  if (rest > half || (rest === half && kept % 2n === 1n)) ++kept;
  return kept << shift;
}

// Whether i / j rounds to q: strictly inside (q - h, q + h) (q - h/2 below a power of two), ends
// in where q's significand is even.
export function roundsTo(v, i, j) {
  const I = BigInt(i), J = BigInt(j);
  // (i/j - q) / h as the fraction num / den, den > 0.
  const num = (I * v.qd - J * v.qn) * v.hd, den = J * v.qd * v.hn;
  const lower = v.halvedBelow ? -1n : -2n; // in halves of h
  const twice = 2n * num;
  return v.M % 2n === 0n ? twice >= lower * den && twice <= 2n * den : twice > lower * den && twice < 2n * den;
}

// Where the format's quotient of i by j lies against q: 0 where it is q, else the side of q its
// exact quotient i'/j' (i and j in the format) is on, 1 above and -1 below, which the rounding
// keeps, q being a value of the format.
export function sideOf(v, p, i, j) {
  const I = inFormat(i, p), J = inFormat(j, p);
  if (roundsTo(v, I, J)) return 0;
  return I * v.qd > J * v.qn ? 1 : -1;
}

// The pairs [i, j], numerators first .. last and denominators up to bound, whose quotient in the
// format (i and j rounded to it, their quotient rounded to it) is q, in order: for each i, in the
// format i', the j whose j' lies from i' / (q + h) to i' / (q - h), the only ones whose quotient
// can round to q (j' is within 2^(1-p) of j).
export function* matchesIn(v, { p }, bound, first, last) {
  for (let i = first; i <= last; ++i) {
    const I = inFormat(i, p);
    const scaled = I * v.qd * v.hd;
    const low = Number(scaled / (v.qn * v.hd + v.hn * v.qd));
    const high = Number(scaled / (v.qn * v.hd - v.hn * v.qd)) + 1;
    const slack = Math.ceil(high / 2 ** (p - 1)) + 1;
    for (let j = Math.max(1, low - slack); j <= Math.min(bound, high + slack); ++j)
      if (roundsTo(v, I, inFormat(j, p))) yield [i, j];
  }
}
