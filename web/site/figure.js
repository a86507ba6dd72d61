// The figure: the fractions around the value, each numerator i with its nearest denominator j, at
// its distance from q in units of half the spacing of binary32 values above q, and the band of
// distances that round to q. The distances are worked out exactly, in integers (BigInt), and only
// the point's place on the screen is rounded.

const WIDTH = 640, HEIGHT = 360, LEFT = 70, RIGHT = 620, TOP = 30, BOTTOM = 300;
const RANGE = 2; // units shown above and below q
const NS = 'http://www.w3.org/2000/svg';

// q = M * 2^e, from its bits.
function dyadic(bits) {
  const field = bits & 0x7fffff, biased = bits >>> 23;
  return biased === 0 ? { M: BigInt(field), e: -149 } : { M: BigInt(field | 0x800000), e: biased - 150 };
}

// (i / j - q) / 2^(e-1), as a Number: (i * 2^(1-e) - 2 j M) / j where e <= 1, else
// (i - j M 2^e) / (j 2^(e-1)).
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

function element(name, attributes, text) {
  const node = document.createElementNS(NS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

// Draws into svg the matches (pairs [i, j], in order) around the value with these bits.
export function drawFigure(svg, bits, matches, bound, valueText) {
  svg.replaceChildren();
  svg.setAttribute('viewBox', `0 0 ${WIDTH} ${HEIGHT}`);
  if (matches.length === 0) return false;
  const q = dyadic(bits);
  const found = new Set(matches.map(([i, j]) => `${i} ${j}`));
  // The window: the first matches' numerators, and a fifth as much again either side.
  const firstNumerator = matches[0][0];
  let lastNumerator = firstNumerator;
  for (const [i] of matches) if (i - firstNumerator <= 300) lastNumerator = i;
  const pad = Math.max(5, Math.round((lastNumerator - firstNumerator) / 5));
  const from = Math.max(1, firstNumerator - pad), to = Math.min(bound, lastNumerator + pad);
  const x = (i) => LEFT + ((RIGHT - LEFT) * (i - from)) / Math.max(1, to - from);
  const y = (u) => (TOP + BOTTOM) / 2 - ((BOTTOM - TOP) / 2) * (u / RANGE);
  const halvedBelow = (bits & 0x7fffff) === 0 && bits >>> 23 > 1;
  const closed = (bits & 1) === 0;
  const lower = halvedBelow ? -0.5 : -1;
  const band = `${closed ? '[' : '('}${halvedBelow ? '-1/2' : '-1'}, 1${closed ? ']' : ')'}`;

  svg.append(
    element('title', {}, `i/j - q for numerators ${from} to ${to}, each with its nearest denominator, in units of half the spacing above q: those inside ${band} round to q`),
    element('rect', { class: 'band', x: LEFT, y: y(1), width: RIGHT - LEFT, height: y(lower) - y(1) }),
    element('text', { class: 'band-label', x: RIGHT - 6, y: y(1) + 15, 'text-anchor': 'end' }, `rounds to q: ${band}`),
    element('line', { class: 'q', x1: LEFT, y1: y(0), x2: RIGHT, y2: y(0) }),
    element('text', { class: 'band-label', x: LEFT + 6, y: y(0) - 5 }, `q = ${valueText} in binary32`),
    element('path', { class: 'axis', d: `M${LEFT},${TOP} V${BOTTOM} H${RIGHT}` }),
  );
  for (let k = 0; k <= 4; ++k) {
    const i = Math.round(from + ((to - from) * k) / 4);
    svg.append(
      element('line', { class: 'axis', x1: x(i), y1: BOTTOM, x2: x(i), y2: BOTTOM + 5 }),
      element('text', { x: x(i), y: BOTTOM + 19, 'text-anchor': 'middle' }, String(i)),
    );
  }
  for (let u = -RANGE; u <= RANGE; ++u)
    svg.append(
      element('line', { class: 'axis', x1: LEFT - 5, y1: y(u), x2: LEFT, y2: y(u) }),
      element('text', { x: LEFT - 9, y: y(u) + 4, 'text-anchor': 'end' }, String(u)),
    );
  svg.append(
    element('text', { x: (LEFT + RIGHT) / 2, y: HEIGHT - 12, 'text-anchor': 'middle' }, 'numerator i (with its nearest denominator j)'),
    element('text', { transform: `translate(18 ${y(0)}) rotate(-90)`, 'text-anchor': 'middle' }, `i/j - q, in units of 2^${q.e - 1}`),
  );
  for (let i = from; i <= to; ++i) {
    const j = nearestDenominator(i, q);
    if (j > bound) continue;
    const u = units(i, j, q);
    if (Math.abs(u) > RANGE) continue;
    const match = found.has(`${i} ${j}`);
    svg.append(element('circle', { class: match ? 'match' : 'miss', cx: x(i).toFixed(2), cy: y(u).toFixed(2), r: 1.8 }));
  }
  return true;
}
