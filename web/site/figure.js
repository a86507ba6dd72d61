// The figure: the fractions around the value, each numerator i with its matches, or where it has
// none its nearest denominator j, at the distance of the format's quotient from q in units of half
// the spacing of the format's values above q, and the band of distances that round to q. The
// format's quotient is that of i' by j', i and j in the format: they are i and j up to 2^p, and
// rounded past it (2049 is 2048 in binary16), where the exact i/j would put a match outside the
// band and a miss inside it. The distances are worked out exactly, in integers (BigInt), and only
// the point's place on the screen is rounded. figurePoints chooses what to draw and has no DOM in
// it, so that tests hold it to exact arithmetic under Node.

const WIDTH = 640, LEFT = 74, RIGHT = 620, TOP = 30, BOTTOM = 300;
const NS = 'http://www.w3.org/2000/svg';
// The window grows from the first match until it holds this many matches, up to as many
// numerators as are cheap to scan; the vertical range, from the band, until this many near misses
// show, up to 2^p units for a format of p bits (the value itself, as far as the band goes).
const MATCHES_WANTED = 8, WIDEST_WINDOW = 20000, MISSES_WANTED = 12;
// Past this range the axis is linear within the band and logarithmic outside it, the band a
// quarter of each half: drawn linearly, a band of 1 in 2^25 is a line.
const LINEAR_RANGE = 4, BAND_SHARE = 1 / 4;
const FRACTIONS_COLOURED = 5;
const CHARACTER_WIDTH = 7.5; // of the axis labels' 12 px font, a little over, for digits

// q = M * 2^e with M the format's significand, p bits where q is normal (fewer below), from q's
// binary64 bits, which hold every format's value exactly. Also whether the spacing below q is half
// that above (q a power of two above the smallest normal: at the smallest normal the subnormals
// below are spaced as the normals above), and whether q's significand is even (the ends of the
// band then round to it).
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

// The band of distances, in units, whose quotients round to q: from -1 (-1/2 where the spacing
// below q is half) to 1, both ends in where q's significand is even; as the figure labels it, in
// the brackets float-fractions --describe gives the interval.
export function band(q, format) {
  const { halvedBelow, closed } = dyadic(q, format);
  const lower = halvedBelow ? -0.5 : -1;
  return { lower, upper: 1, closed, text: `${closed ? '[' : '('}${halvedBelow ? '-1/2' : '-1'}, 1${closed ? ']' : ')'}` };
}

// The integer n in a format of p bits, rounded to nearest with ties to even: n itself up to 2^p.
function inFormat(n, precision) {
  const N = BigInt(n);
  const shift = N.toString(2).length - precision;
  if (shift <= 0) return N;
  const unit = 1n << BigInt(shift), half = unit >> 1n;
  const below = (N >> BigInt(shift)) << BigInt(shift), rest = N - below;
  return rest > half || (rest === half && (below >> BigInt(shift)) % 2n === 1n) ? below + unit : below;
}

// (I / J - q) / 2^(e-1) as the fraction num / den, den > 0, for the format's integers I and J:
// (I * 2^(1-e) - 2 J M) / J where e <= 1, else (I - J M 2^e) / (J 2^(e-1)).
function unitsFraction(I, J, { M, e }) {
  if (e <= 1) return [I * 2n ** BigInt(1 - e) - 2n * J * M, J];
  return [I - J * M * 2n ** BigInt(e), J * 2n ** BigInt(e - 1)];
}

// The same as a Number. A figure has a match, so q is at least 2^-53 (1 over the largest bound)
// and the terms within a Number's range, in binary64 too.
function units(I, J, value) {
  const [num, den] = unitsFraction(I, J, value);
  return Number(num) / Number(den);
}

// Whether I / J rounds to q: inside the band, its ends in where they round to q.
function inBand(I, J, value) {
  const [num, den] = unitsFraction(I, J, value);
  const twice = 2n * num, lower = value.halvedBelow ? -den : -2n * den, upper = 2n * den;
  return value.closed ? twice >= lower && twice <= upper : twice > lower && twice < upper;
}

// The format's integer nearest I / q, at least 1: of the two around I / q, the nearer quotient.
function nearestDenominator(I, value, precision) {
  const { M, e } = value;
  const [num, den] = e <= 0 ? [I * 2n ** BigInt(-e), M] : [I, M * 2n ** BigInt(e)];
  const floor = num / den;
  // The format's integers around floor(I / q): floor with its low bits cleared, and the next.
  const shift = BigInt(Math.max(0, floor.toString(2).length - precision));
  const below = (floor >> shift) << shift, above = below + (1n << shift);
  if (below < 1n) return above;
  const distance = (J) => {
    const [n, d] = unitsFraction(I, J, value);
    return [n < 0n ? -n : n, d];
  };
  const [nb, db] = distance(below), [na, da] = distance(above);
  return nb * da <= na * db ? below : above;
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// What the figure of these matches (pairs [i, j], in order) shows, for the value in the format
// ({ precision, minExponent }) and the search up to bound, where matches holds every match of the
// numerators first .. last (the window stays within them: past them a numerator's match is not
// known): null where there is nothing to draw, else
//   { from, to }      the numerators of the window
//   range             the units shown above and below q
//   rounded           whether a term of a point is rounded in the format (past 2^p)
//   points            [{ i, j, I, J, u, match, fraction }]: every match of the window, and for each
//                     numerator of it without one, its nearest denominator where that is within
//                     the bound, does not round to q (where a match was left out of the lines, as
//                     --lowest-terms leaves out multiples, nothing is drawn) and is within range
//                     of q; I and J are i and j in the format, u is (I/J - q) in units, fraction
//                     the match's index in fractions
//   fractions         [{ p, q, count }], the distinct fractions in lowest terms of the matches'
//                     quotients I/J in the window, most matches first, count the matches
export function figurePoints(q, format, allMatches, bound, first, last) {
  const matches = allMatches.filter(([i]) => i <= last);
  if (matches.length === 0) return null;
  const { precision } = format;
  const value = dyadic(q, format);
  const widestRange = 2 ** precision;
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

  const matchesOf = new Map();
  for (const [i, j] of matches) {
    if (i < from || i > to) continue;
    if (!matchesOf.has(i)) matchesOf.set(i, []);
    matchesOf.get(i).push(j);
  }
  const matchPoints = [], misses = [];
  for (let i = from; i <= to; ++i) {
    const I = inFormat(i, precision);
    if (matchesOf.has(i)) {
      for (const j of matchesOf.get(i)) {
        const J = inFormat(j, precision);
        matchPoints.push({ i, j, I, J, u: units(I, J, value), match: true });
      }
      continue;
    }
    const J = nearestDenominator(I, value, precision);
    if (J > BigInt(bound) || inBand(I, J, value)) continue;
    misses.push({ i, j: Number(J), I, J, u: units(I, J, value), match: false });
  }
  let range = 2;
  const missesWithin = (r) => misses.filter((c) => Math.abs(c.u) <= r).length;
  // Where no miss is near (every numerator a match), the band alone.
  const wanted = Math.min(MISSES_WANTED, missesWithin(widestRange));
  while (range < widestRange && missesWithin(range) < wanted) range *= 2;
  const points = [...matchPoints, ...misses.filter((c) => Math.abs(c.u) <= range)].sort((a, b) => a.i - b.i || a.j - b.j);

  const byFraction = new Map();
  for (const point of matchPoints) {
    const d = gcd(point.I, point.J);
    const key = `${point.I / d}/${point.J / d}`;
    if (!byFraction.has(key)) byFraction.set(key, { p: Number(point.I / d), q: Number(point.J / d), count: 0 });
    ++byFraction.get(key).count;
    point.key = key;
  }
  const fractions = [...byFraction.values()].sort((a, b) => b.count - a.count || a.q - b.q);
  const index = new Map(fractions.map((f, k) => [`${f.p}/${f.q}`, k]));
  for (const point of matchPoints) {
    point.fraction = index.get(point.key);
    delete point.key;
  }
  const rounded = points.some((p) => p.I !== BigInt(p.i) || p.J !== BigInt(p.j));
  return { from, to, range, rounded, points, fractions };
}

function element(name, attributes, text) {
  const node = document.createElementNS(NS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

// A count of units as the axis says it: whole up to 2^10, a power of two past it.
const unitsText = (u) => (Math.abs(u) < 1024 ? String(u) : `${u < 0 ? '-' : ''}2^${Math.log2(Math.abs(u))}`);

// Where a distance of u units lies on the vertical axis, from -1 (the bottom, -range) to 1 (the
// top): linearly up to a range of LINEAR_RANGE; past it linearly within the band, which takes
// BAND_SHARE of each half, and logarithmically outside it.
function axisPlace(u, range) {
  if (range <= LINEAR_RANGE) return u / range;
  const size = Math.abs(u);
  const place = size <= 1 ? BAND_SHARE * size : BAND_SHARE + ((1 - BAND_SHARE) * Math.log2(size)) / Math.log2(range);
  return Math.sign(u) * Math.min(place, 1);
}

// The distances the axis is marked at: the ends, halves and zero where it is linear; else zero, the
// band's ends, the ends of the axis and two powers of two between.
function axisMarks(range) {
  if (range <= LINEAR_RANGE) return [-range, -range / 2, 0, range / 2, range];
  const top = Math.log2(range);
  const between = [Math.round(top / 3), Math.round((2 * top) / 3)].filter((k) => k > 0 && k < top);
  const marks = [1, ...new Set(between.map((k) => 2 ** k)), range];
  return [...marks.map((u) => -u).reverse(), 0, ...marks];
}

// Draws into svg the matches (pairs [i, j], in order, every one of first .. last) around the
// value q in the format; returns whether there was anything to draw (the svg is left empty where
// not).
export function drawFigure(svg, q, format, matches, bound, first, last, valueText) {
  svg.replaceChildren();
  const shown = figurePoints(q, format, matches, bound, first, last);
  if (!shown) return false;
  const { from, to, range, rounded, points, fractions } = shown;
  // A line more for the caption where the terms are rounded.
  const height = rounded ? 400 : 380;
  svg.setAttribute('viewBox', `0 0 ${WIDTH} ${height}`);
  const { e } = dyadic(q, format);
  const rounds = band(q, format);
  const x = (i) => LEFT + ((RIGHT - LEFT) * (i - from)) / Math.max(1, to - from);
  const y = (u) => (TOP + BOTTOM) / 2 - ((BOTTOM - TOP) / 2) * axisPlace(u, range);
  // The band stays visible however far out the misses make the range.
  const bandTop = Math.min(y(rounds.upper), y(0) - 1.5), bandBottom = Math.max(y(rounds.lower), y(0) + 1.5);
  const quotient = rounded ? "i'/j'" : 'i/j';
  const exactUpTo = 2 ** format.precision;
  const caption = `i', j': i and j in ${format.name}, whose quotient the search rounds: the same up to ${exactUpTo}, rounded past it`;
  const scale = range > LINEAR_RANGE ? '; the axis logarithmic outside the band' : '';

  svg.append(
    element('title', {}, `${quotient} - q for numerators ${from} to ${to}, each with its matches or its nearest denominator, ` +
                         `in units of half the spacing above q${scale}: those inside ${rounds.text} round to q` +
                         (rounded ? `. ${caption}` : '')),
    element('rect', { class: 'band', x: LEFT, y: bandTop, width: RIGHT - LEFT, height: bandBottom - bandTop }),
    element('text', { class: 'band-label', x: RIGHT - 6, y: bandTop - 5, 'text-anchor': 'end' }, `rounds to q: ${rounds.text}`),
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
  for (const u of axisMarks(range))
    svg.append(
      element('line', { class: 'axis', x1: LEFT - 5, y1: y(u), x2: LEFT, y2: y(u) }),
      element('text', { class: 'tick units', x: LEFT - 9, y: y(u) + 4, 'text-anchor': 'end' }, unitsText(u)),
    );
  svg.append(
    element('text', { x: (LEFT + RIGHT) / 2, y: BOTTOM + 40, 'text-anchor': 'middle' }, 'numerator i (with its matches, or its nearest denominator j)'),
    element('text', { transform: `translate(16 ${y(0)}) rotate(-90)`, 'text-anchor': 'middle' }, `${quotient} - q, in units of 2^${e - 1}${range > LINEAR_RANGE ? ' (log outside the band)' : ''}`),
  );
  if (rounded) svg.append(element('text', { class: 'caption', x: (LEFT + RIGHT) / 2, y: BOTTOM + 60, 'text-anchor': 'middle' }, caption));

  // A colour for each of the first fractions with more than one match, as many as the legend has
  // room for; the rest, each with one match or past the colours, share the accent, so that a dense
  // figure is in colour, not grey. The legend gives each coloured fraction with its matches, then
  // the rest and theirs, so that the counts add up to every match drawn.
  const widthOf = (text) => 24 + text.length * CHARACTER_WIDTH;
  const entryOf = (f, k) => ({ colour: `f${k}`, text: `${f.p}/${f.q} ×${f.count}` });
  const restOf = (named) => {
    const rest = fractions.slice(named);
    const count = rest.reduce((sum, f) => sum + f.count, 0);
    const noun = rest.length === 1 ? 'fraction' : 'fractions';
    return rest.length === 0 ? [] : [{ colour: 'others', text: `${rest.length} ${named > 0 ? 'other ' : ''}${noun} ×${count}` }];
  };
  const legendOf = (named) => [...fractions.slice(0, named).map(entryOf), ...restOf(named)];
  let coloured = fractions.slice(0, FRACTIONS_COLOURED).filter((f) => f.count > 1).length;
  while (coloured > 0 && legendOf(coloured).reduce((width, entry) => width + widthOf(entry.text), LEFT) > RIGHT) --coloured;
  const colourOf = (fraction) => (fraction < coloured ? `f${fraction}` : 'others');

  // The misses first, then the matches, the first fractions' last, so that none is hidden.
  const order = (point) => (point.match ? (point.fraction < coloured ? 2 + coloured - point.fraction : 1) : 0);
  for (const point of [...points].sort((a, b) => order(a) - order(b))) {
    const fraction = point.match ? fractions[point.fraction] : null;
    // The fraction itself rather than one of its multiples (or a pair rounded to it).
    const itself = fraction !== null && point.i === fraction.p && point.j === fraction.q;
    const classes = point.match ? `match ${colourOf(point.fraction)}${itself ? ' lowest' : ''}` : 'miss';
    const inFormatText = point.I !== BigInt(point.i) || point.J !== BigInt(point.j) ? ` (${point.I}/${point.J} in ${format.name})` : '';
    const circle = element('circle', { class: classes, cx: x(point.i).toFixed(2), cy: y(point.u).toFixed(2), r: itself ? 3.2 : 2.2 });
    if (fraction) circle.dataset.fraction = `${fraction.p}/${fraction.q}`;
    circle.append(element('title', {}, `${point.i}/${point.j}${inFormatText}`));
    svg.append(circle);
  }
  const legendY = height - 8;
  let at = LEFT;
  for (const entry of legendOf(coloured)) {
    svg.append(
      element('circle', { class: `key ${entry.colour}`, cx: at + 4, cy: legendY - 4, r: 3.2 }),
      element('text', { class: 'legend', x: at + 11, y: legendY }, entry.text),
    );
    at += widthOf(entry.text);
  }
  return true;
}
