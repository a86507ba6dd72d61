// The figure: the fractions around the value, each numerator i with its nearest denominator j, at
// its distance from q in units of half the spacing of the format's values above q, and the band of
// distances that round to q. The distances are worked out exactly, in integers (BigInt), and only
// the point's place on the screen is rounded. figurePoints chooses what to draw and has no DOM in
// it, so that tests hold it to exact arithmetic under Node.

const WIDTH = 640, HEIGHT = 380, LEFT = 74, RIGHT = 620, TOP = 30, BOTTOM = 300;
const NS = 'http://www.w3.org/2000/svg';
// The window grows from the first match until it holds this many matches, up to as many
// numerators as are cheap to scan; the vertical range, from the band, until this many near misses
// show, up to 2^p units for a format of p bits (the value itself, as far as the band goes).
const MATCHES_WANTED = 8, WIDEST_WINDOW = 20000, MISSES_WANTED = 12;
const FRACTIONS_COLOURED = 5;
const CHARACTER_WIDTH = 7.5; // of the axis labels' 12 px font, a little over, for digits

// q = M * 2^e with M the format's significand, p bits where q is normal (fewer below), from q's
// binary64 bits, which hold every format's value exactly. Also whether the spacing below q is half
// that above (q a power of two above the smallest normal), and whether q's significand is even
// (the ends of the band then round to it).
function dyadic(value, { precision, minExponent }) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  const biased = Number(bits >> 52n), field = bits & (2n ** 52n - 1n);
  const [M53, e53] = biased === 0 ? [field, -1074] : [field | 2n ** 52n, biased - 1075];
  const exponent = Math.max(minExponent, e53 + M53.toString(2).length - 1);
  const e = exponent - (precision - 1);
  const M = e >= e53 ? M53 >> BigInt(e - e53) : M53 << BigInt(e53 - e);
  return { M, e, halvedBelow: M === 2n ** BigInt(precision - 1) && exponent > minExponent, closed: M % 2n === 0n };
}

// (i / j - q) / 2^(e-1), as a Number: (i * 2^(1-e) - 2 j M) / j where e <= 1, else
// (i - j M 2^e) / (j 2^(e-1)). A figure has a match, so q is at least 2^-31 and i * 2^(1-e) within
// a Number's range, in binary64 too.
function units(i, j, { M, e }) {
  const I = BigInt(i), J = BigInt(j);
  if (e <= 1) return Number(I * 2n ** BigInt(1 - e) - 2n * J * M) / Number(J);
  return Number(I - J * M * 2n ** BigInt(e)) / Number(J * 2n ** BigInt(e - 1));
}

// The denominator nearest i / q: round(i * 2^-e / M), at least 1.
function nearestDenominator(i, { M, e }) {
  const [num, den] = e <= 0 ? [BigInt(i) * 2n ** BigInt(-e), M] : [BigInt(i), M * 2n ** BigInt(e)];
  const j = (2n * num + den) / (2n * den);
  return j < 1n ? 1 : Number(j);
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// What the figure of these matches (pairs [i, j], in order) shows, for the value in the format
// ({ precision, minExponent }) and the search up to bound, where matches holds every match of the numerators first .. last
// (the window stays within them: past them a numerator's match is not known): null where there is
// nothing to draw, else
//   { from, to }      the numerators of the window
//   range             the units shown above and below q
//   points            [{ i, j, u, match, fraction }] for each numerator in the window whose nearest
//                     denominator is within the bound and within range of q, fraction being the
//                     match's index in fractions
//   fractions         [{ p, q, count }], the distinct fractions in lowest terms of the matches in
//                     the window, most matches first
export function figurePoints(q, format, allMatches, bound, first, last) {
  const matches = allMatches.filter(([i]) => i <= last);
  if (matches.length === 0) return null;
  const value = dyadic(q, format);
  const widestRange = 2 ** format.precision;
  const firstNumerator = matches[0][0];
  let width = 300, lastNumerator = firstNumerator;
  for (;;) {
    let inside = 0;
    for (const [i] of matches) if (i - firstNumerator <= width) (lastNumerator = i), ++inside;
    if (inside >= MATCHES_WANTED || inside === matches.length || width >= WIDEST_WINDOW) break;
    width = Math.min(WIDEST_WINDOW, width * 2);
  }
  const pad = Math.max(5, Math.round((lastNumerator - firstNumerator) / 5));
  const from = Math.max(first, firstNumerator - pad), to = Math.min(last, lastNumerator + pad);

  const found = new Set(matches.map(([i, j]) => `${i} ${j}`));
  const candidates = [];
  for (let i = from; i <= to; ++i) {
    const j = nearestDenominator(i, value);
    if (j > bound) continue;
    candidates.push({ i, j, u: units(i, j, value), match: found.has(`${i} ${j}`) });
  }
  let range = 2;
  const misses = (r) => candidates.filter((c) => !c.match && Math.abs(c.u) <= r).length;
  // Where no miss is near (every numerator a match), the band alone.
  const wanted = Math.min(MISSES_WANTED, misses(widestRange));
  while (range < widestRange && misses(range) < wanted) range *= 2;
  const points = candidates.filter((c) => Math.abs(c.u) <= range || c.match);

  const byFraction = new Map();
  for (const point of points.filter((p) => p.match)) {
    const d = gcd(point.i, point.j);
    const key = `${point.i / d}/${point.j / d}`;
    if (!byFraction.has(key)) byFraction.set(key, { p: point.i / d, q: point.j / d, count: 0 });
    ++byFraction.get(key).count;
    point.key = key;
  }
  const fractions = [...byFraction.values()].sort((a, b) => b.count - a.count || a.q - b.q);
  const index = new Map(fractions.map((f, k) => [`${f.p}/${f.q}`, k]));
  for (const point of points) {
    if (point.match) point.fraction = index.get(point.key);
    delete point.key;
  }
  return { from, to, range, points, fractions };
}

function element(name, attributes, text) {
  const node = document.createElementNS(NS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

// A count of units as the axis says it: whole up to 2^10, a power of two past it.
const unitsText = (u) => (Math.abs(u) < 1024 ? String(u) : `${u < 0 ? '-' : ''}2^${Math.log2(Math.abs(u))}`);

// Draws into svg the matches (pairs [i, j], in order, every one of first .. last) around the
// value q in the format; returns whether there was anything to draw (the svg is left empty where
// not).
export function drawFigure(svg, q, format, matches, bound, first, last, valueText) {
  svg.replaceChildren();
  const shown = figurePoints(q, format, matches, bound, first, last);
  if (!shown) return false;
  const { from, to, range, points, fractions } = shown;
  svg.setAttribute('viewBox', `0 0 ${WIDTH} ${HEIGHT}`);
  const { e, halvedBelow, closed } = dyadic(q, format);
  const x = (i) => LEFT + ((RIGHT - LEFT) * (i - from)) / Math.max(1, to - from);
  const y = (u) => (TOP + BOTTOM) / 2 - ((BOTTOM - TOP) / 2) * (u / range);
  const lower = halvedBelow ? -0.5 : -1;
  const band = `${closed ? '[' : '('}${halvedBelow ? '-1/2' : '-1'}, 1${closed ? ']' : ')'}`;
  // The band stays visible however far out the misses make the range.
  const bandTop = Math.min(y(1), y(0) - 1.5), bandBottom = Math.max(y(lower), y(0) + 1.5);

  svg.append(
    element('title', {}, `i/j - q for numerators ${from} to ${to}, each with its nearest denominator, in units of half the spacing above q: those inside ${band} round to q`),
    element('rect', { class: 'band', x: LEFT, y: bandTop, width: RIGHT - LEFT, height: bandBottom - bandTop }),
    element('text', { class: 'band-label', x: RIGHT - 6, y: bandTop - 5, 'text-anchor': 'end' }, `rounds to q: ${band}`),
    element('line', { class: 'q', x1: LEFT, y1: y(0), x2: RIGHT, y2: y(0) }),
    element('text', { class: 'band-label', x: LEFT + 6, y: TOP - 10 }, `q = ${valueText} in ${format.name}`),
    element('path', { class: 'axis', d: `M${LEFT},${TOP} V${BOTTOM} H${RIGHT}` }),
  );
  // As many numerators on the axis as fit, the first and last kept inside the figure.
  const labelWidth = String(to).length * CHARACTER_WIDTH + 16;
  const ticks = Math.max(1, Math.min(4, Math.floor((RIGHT - LEFT) / labelWidth) - 1, to - from));
  for (let k = 0; k <= ticks; ++k) {
    const i = Math.round(from + ((to - from) * k) / ticks);
    const anchor = k === 0 ? 'start' : k === ticks ? 'end' : 'middle';
    const at = k === 0 ? x(i) - 4 : k === ticks ? x(i) + 4 : x(i);
    svg.append(
      element('line', { class: 'axis', x1: x(i), y1: BOTTOM, x2: x(i), y2: BOTTOM + 5 }),
      element('text', { class: 'tick', x: at, y: BOTTOM + 19, 'text-anchor': anchor }, String(i)),
    );
  }
  for (const u of [-range, -range / 2, 0, range / 2, range])
    svg.append(
      element('line', { class: 'axis', x1: LEFT - 5, y1: y(u), x2: LEFT, y2: y(u) }),
      element('text', { class: 'tick', x: LEFT - 9, y: y(u) + 4, 'text-anchor': 'end' }, unitsText(u)),
    );
  svg.append(
    element('text', { x: (LEFT + RIGHT) / 2, y: BOTTOM + 40, 'text-anchor': 'middle' }, 'numerator i (with its nearest denominator j)'),
    element('text', { transform: `translate(16 ${y(0)}) rotate(-90)`, 'text-anchor': 'middle' }, `i/j - q, in units of 2^${e - 1}`),
  );
  for (const point of points) {
    const colour = point.match ? ` f${Math.min(point.fraction, FRACTIONS_COLOURED)}` : '';
    const lowest = point.match && gcd(point.i, point.j) === 1 ? ' lowest' : '';
    const circle = element('circle', { class: `${point.match ? 'match' : 'miss'}${colour}${lowest}`, cx: x(point.i).toFixed(2), cy: y(point.u).toFixed(2), r: lowest ? 3.2 : 1.8 });
    circle.append(element('title', {}, `${point.i}/${point.j}`));
    svg.append(circle);
  }
  // The distinct fractions the matches are multiples of, each in its colour, as many as fit with
  // room left for how many more there are.
  const widthOf = (text) => 24 + text.length * CHARACTER_WIDTH;
  // The first FRACTIONS_COLOURED have colours of their own, and the rest share the last one.
  const named = fractions.length <= FRACTIONS_COLOURED + 1 ? fractions : fractions.slice(0, FRACTIONS_COLOURED);
  const entries = named.map((fraction) => `${fraction.p}/${fraction.q} ×${fraction.count}`);
  const more = (count) => (count < fractions.length ? `${fractions.length - count} more` : '');
  let listed = entries.length;
  const fits = (n) => entries.slice(0, n).reduce((width, text) => width + widthOf(text), LEFT) + (more(n) ? widthOf(more(n)) : 0) <= RIGHT;
  while (listed > 0 && !fits(listed)) --listed;
  const legendY = HEIGHT - 8;
  let at = LEFT;
  entries.slice(0, listed).forEach((text, k) => {
    svg.append(
      element('circle', { class: `key f${k}`, cx: at + 4, cy: legendY - 4, r: 3.2 }),
      element('text', { class: 'legend', x: at + 11, y: legendY }, text),
    );
    at += widthOf(text);
  });
  if (more(listed)) svg.append(element('text', { class: 'legend', x: at, y: legendY }, more(listed)));
  return true;
}
