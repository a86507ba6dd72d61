// The page's module as its workers use it (site/question.js), under Node: its lines against exact
// arithmetic worked out here in BigInt, for every form of value and a table of values and bounds,
// searched whole and in the page's chunks, with lowest terms, in every format; its description
// against the command's; and its checks, with the command's messages.
//   node module_test.mjs SITE_FOLDER
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { argv } from 'node:process';
import { check, finish } from './checks.mjs';
import { FORMATS, exact, inFormat, matchesIn, sideOf } from './exact.mjs';

const site = argv[2];
// As source, so that Node takes it for the module it is, with no package.json beside it.
const { commandWords, loadModule } = await import(
  'data:text/javascript,' + encodeURIComponent(await readFile(join(site, 'question.js'), 'utf8')));
const question = await loadModule(await readFile(join(site, 'float-fractions.wasm')));

// The positive normal binary32 value with these bits as M * 2^e, and the interval that rounds to
// it in units of 2^(e-2): (4M - 2, 4M + 2), or 4M - 1 below a power of two, both ends in where M is
// even.
function interval(bits) {
  const M = BigInt((bits & 0x7fffff) | 0x800000), e = (bits >>> 23) - 150;
  const lower = 4n * M - ((bits & 0x7fffff) === 0 ? 1n : 2n), upper = 4n * M + 2n;
  return { M, e, lower, upper, closed: M % 2n === 0n };
}

// Whether i / j rounds to the value: i * 2^(2-e) against the ends times j, exactly.
function roundsTo(iv, i, j) {
  let I = BigInt(i), J = BigInt(j);
  const shift = 2 - iv.e;
  if (shift >= 0) I <<= BigInt(shift);
  else J <<= BigInt(-shift);
  return iv.closed ? I >= iv.lower * J && I <= iv.upper * J : I > iv.lower * J && I < iv.upper * J;
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// The lines the command prints for the numerators first .. last, bound up to 2^24: for each i,
// the denominators near i / q, which are the only ones whose quotient can be q.
function expectedLines(bits, bound, first, last, lowestTerms = false) {
  const iv = interval(bits);
  const q = Number(iv.M) * 2 ** iv.e;
  let lines = '';
  for (let i = first; i <= last; ++i) {
    const near = Math.round(i / q);
    for (let j = Math.max(1, near - 3); j <= Math.min(bound, near + 3); ++j)
      if (roundsTo(iv, i, j) && (!lowestTerms || gcd(i, j) === 1)) lines += `${i} ${j}\n`;
  }
  return lines;
}

function bitsOf(value) {
  return new Uint32Array(new Float32Array([value]).buffer)[0];
}


// Every form of value, the bits it stands for known apart from the module.
const forms = [
  { words: ['-b', '3000', '1/3'], bits: bitsOf(1 / 3) },
  { words: ['--bound=2000', '0.1'], bits: 0x3dcccccd },
  { words: ['-b5000', '0x1.24930ap-3'], bits: 0x3e124985 },
  { words: ['--bits', '-b', '5000', '0x3E124985'], bits: 0x3e124985 },
  { words: ['-b', '4000', '2'], bits: 0x40000000 },
  { words: ['-b', '3000', '--bits', '3F800001'], bits: 0x3f800001 },
  { words: ['-b', '100000', '14277/99938'], bits: 0x3e124985 },
  { words: ['-b', '16777216', '-n', '8388600:8388620', '5/3'], bits: bitsOf(5 / 3) },
  { words: ['-b', '16777216', '-n', '16777200:16777216', '1'], bits: 0x3f800000 },
  { words: ['-b', '131072', '-n', '1:20000', '1/2'], bits: 0x3f000000 },
  { words: ['-b', '100000', '-n', '99000:100000', '355/113'], bits: bitsOf(355 / 113) },
  { words: ['-b', '1000000', '-n', '1:3000', '1/1000'], bits: bitsOf(1 / 1000) },
  { words: ['-b', '50000', '-n', '40000:50000', '1000'], bits: bitsOf(1000) },
];
for (const form of forms) {
  check(form.words.join(' '), () => {
    const parsed = question.parse(form.words);
    assert.equal(parsed.message, undefined);
    assert.equal(parsed.format.name, 'binary32');
    assert.equal(Math.fround(parsed.value), parsed.value, 'a binary32 value');
    assert.equal(bitsOf(parsed.value), form.bits);
    const expected = expectedLines(form.bits, parsed.bound, parsed.first, parsed.last);
    const whole = question.search(parsed.first, parsed.last);
    assert.equal(whole.last, parsed.last);
    assert.equal(whole.lines, expected);
    assert.equal(whole.matches, expected.split('\n').length - 1);
    // In the page's chunks for 3 and 8 workers, put together in order: the same bytes.
    for (const workers of [3, 8]) {
      const starts = question.chunkStarts(workers);
      assert.equal(starts[0], parsed.first);
      assert.equal(starts.at(-1), parsed.last + 1);
      let lines = '';
      for (let k = 0; k + 1 < starts.length; ++k) lines += question.search(starts[k], starts[k + 1] - 1).lines;
      assert.equal(lines, expected, `in the chunks from ${starts.join(', ')}`);
    }
  });
}

// Every format, as its arithmetic decides a pair (i and j rounded to it, then their quotient):
// where the integers are exact and where they are rounded (binary16 past 2048), a bit pattern, the
// names people type, lowest terms, binary16's subnormals, binary64's value far from binary32's,
// and its integers past 2^24, exact where binary32 rounds them.
const inFormats = [
  ['-f', 'binary16', '-n', '1:3000', '1/3'],
  ['-f', 'half', '-n', '60000:60100', '5/3'],
  ['--lowest-terms', '-f', 'half', '-n', '60000:60100', '5/3'],
  ['-f', 'Float16', '--bits', '-b', '5000', '3555'],
  ['-f', 'binary16', '-b', '65519', '-n', '65400:65519', '1'],
  ['-f', 'binary16', '1/20000'],
  ['-f', 'bfloat16', '-b', '100000', '-n', '1:300', '0.1'],
  ['-f', 'BFloat16', '-b', '30000', '-n', '29000:29100', '7/3'],
  ['-f', 'binary64', '-b', '100000', '-n', '14000:14500', '14277/99938'],
  ['-f', 'double', '-b', '16777300', '-n', '16777210:16777230', '1'],
  ['-f', 'float64', '-b', '3000', '0.1'],
  ['-f', 'binary64', '-b', '1000000', '-n', '1:2000', '0x1.5555555555555p-2'],
  ['-f', 'binary64', '--bits', '-b', '1000', '3FF0000000000001'],
  ['-f', 'FLOAT', '-b', '3000', '1/3'],
];
for (const words of inFormats) {
  check(words.join(' '), () => {
    const parsed = question.parse(words);
    assert.equal(parsed.message, undefined);
    const format = FORMATS[parsed.format.name];
    const lowestTerms = words.includes('--lowest-terms');
    assert.equal(parsed.lowestTerms, lowestTerms);
    let expected = '';
    for (const [i, j] of matchesIn(exact(parsed.value, format), format, parsed.bound, parsed.first, parsed.last))
      if (!lowestTerms || gcd(i, j) === 1) expected += `${i} ${j}\n`;
    assert.equal(question.search(parsed.first, parsed.last).lines, expected);
    const starts = question.chunkStarts(3);
    let lines = '';
    for (let k = 0; k + 1 < starts.length; ++k) lines += question.search(starts[k], starts[k + 1] - 1).lines;
    assert.equal(lines, expected, `in the chunks from ${starts.join(', ')}`);
  });
}

check('the formats', () => {
  for (const [name, format] of [['half', 'binary16'], ['FLOAT16', 'binary16'], ['binary16', 'binary16'],
                                ['bfloat16', 'bfloat16'], ['BFloat16', 'bfloat16'], ['Float', 'binary32'],
                                ['float32', 'binary32'], ['double', 'binary64'], ['Float64', 'binary64'],
                                ['BINARY64', 'binary64']])
    assert.equal(question.parse(['--format', name, '1']).format.name, format, name);
  assert.equal(question.parse(['1']).format.name, 'binary32');
  // Each message beside the field it is about: the format's, and a bound or value the format refuses.
  for (const [words, field, start] of [[['-f', 'quad', '1'], 'format', "invalid format 'quad': "],
                                       [['-f', '', '1'], 'format', "invalid format '': "],
                                       [['-f', 'half', '-b', '65520', '1'], 'bound', "invalid bound '65520': "],
                                       [['-f', 'half', '1e5'], 'value', "invalid value '1e5': "],
                                       [['-f', 'half', '--bits', '12345'], 'value', "invalid value '12345': "]]) {
    const { message, field: beside } = question.parse(words);
    assert.ok(message?.startsWith(start), `${words.join(' ')}: ${message}`);
    assert.equal(beside, field, words.join(' '));
  }
  assert.equal(question.parse(['-f', 'half', '-b', '65519', '1']).bound, 65519);
  assert.equal(question.parse(['-f', 'half', '1']).bound, 65519);
  // The command that resumes it says the format; binary32's says none, as before there was a choice.
  question.parse(['-f', 'half', '-b', '2000', '1/3']);
  assert.equal(question.resume(5, 2000), 'float-fractions --format binary16 --bound 2000 --numerators 5:2000 1/3');
  question.parse(['-f', 'float', '-b', '2000', '1/3']);
  assert.equal(question.resume(5, 2000), 'float-fractions --bound 2000 --numerators 5:2000 1/3');
  const fields = { value: '1/3', bits: false, bound: '', numerators: '', jobs: '', lowestTerms: false };
  assert.deepEqual(commandWords({ ...fields, format: 'binary64' }), ['--format', 'binary64', '--', '1/3']);
  assert.deepEqual(commandWords({ ...fields, format: 'binary32' }), ['--', '1/3']);
});

check('lowest terms', () => {
  for (const [words, bits] of [
    [['--lowest-terms', '-b', '20000', '5/3'], bitsOf(5 / 3)],
    [['--lowest-terms', '-b', '30000', '-n', '1500:2900', '0.1'], 0x3dcccccd],
  ]) {
    const parsed = question.parse(words);
    assert.equal(parsed.lowestTerms, true);
    assert.equal(question.search(parsed.first, parsed.last).lines,
                 expectedLines(bits, parsed.bound, parsed.first, parsed.last, true));
  }
});

check('the words of the page', () => {
  const words = commandWords({ value: '-1', bits: false, bound: '7', numerators: '', jobs: '2', lowestTerms: true });
  assert.deepEqual(words, ['--bound', '7', '--jobs', '2', '--lowest-terms', '--', '-1']);
  assert.equal(question.parse(words).message, "invalid value '-1': the value must be positive");
  assert.deepEqual(commandWords({ value: '3F800000', bits: true, bound: '', numerators: '5:9', jobs: '', lowestTerms: false }),
                   ['--numerators', '5:9', '--bits', '--', '3F800000']);
});

check('the description', () => {
  question.parse(['0.1']);
  assert.equal(question.describe(),
               'bits: 0x3DCCCCCD\n' +
               'exact value: 0.100000001490116119384765625\n' +
               'rounded from: (0.0999999977648258209228515625, 0.1000000052154064178466796875)\n' +
               'simplest fraction: 1/10\n');
});

check('the command’s messages', () => {
  const cases = [
    [['-b', '0', '1/3'], "invalid bound '0': out of range: must be from 1 to 9007199254740991"],
    [['--exhaustive', '-b', '2147483648', '1/3'],
     "invalid bound '2147483648': out of range for --exhaustive: must be from 1 to 2147483647, as the kernels count in 32 bits"],
    [['-n', '15', '1/3'], "invalid numerators '15': must be FIRST:LAST, two whole numbers"],
    [['-j', '5000', '1/3'], "invalid jobs '5000': out of range: must be from 1 to 4096"],
    [['1e-50'], "invalid value '1e-50': rounds to zero in binary32"],
    [['1e39'], "invalid value '1e39': too large for binary32"],
    [['0x1p128'], "invalid value '0x1p128': too large for binary32"],
    [['nan'], "invalid value 'nan': it is not a number; the value must be positive and finite"],
    [['1,5'], "invalid value '1,5': expected P/Q, a decimal or a hexadecimal number"],
    [[' 1'], "invalid value ' 1': expected P/Q, a decimal or a hexadecimal number"],
    [['--bits', '03F800000'], "invalid value '03F800000': --bits takes a binary32 bit pattern, eight hexadecimal digits"],
    [['1/0'], "invalid value '1/0': the denominator must be a whole number from 1 to 9007199254740991"],
    [[], 'missing VALUE'],
  ];
  for (const [words, message] of cases) assert.equal(question.parse(words).message, message, words.join(' '));
});

check('what the page asks the module instead of copying it', () => {
  // The resume command, as float-fractions prints it, for the question parsed last.
  question.parse(['--lowest-terms', '-c', '--bits', '-b', '5000', '-j', '3', '--', '3E124985']);
  assert.equal(question.resume(17, 5000),
               'float-fractions --bound 5000 --numerators 17:5000 --count --lowest-terms --bits 3E124985');
  question.parse(["it's"]);
  // The message's subject is the field it is shown beside.
  for (const [words, field] of [[['-b', 'x', '1'], 'bound'], [['-n', '5', '1'], 'numerators'], [['-j', '0', '1'], 'jobs'],
                                [['0'], 'value'], [['--kernel', 'none', '1'], 'value'], [['--frob', '1'], 'value']])
    assert.equal(question.parse(words).field, field, words.join(' '));
  // The simplest fraction, or none.
  question.parse(['0.1']);
  assert.equal(question.simplest(), '1/10');
  question.parse(['--bits', '00000001']);
  assert.equal(question.simplest(), null);
  // What is echoed, quoted on one line.
  assert.equal(question.quoted('2\0--bound\n'), "'2\\000--bound\\n'");
  // Chunks: the first small at a large bound, so that the first lines come soon: every pair of it
  // where each is searched, a few rows' worth by rows (whose chunks keep at most 2048 rows).
  question.parse(['--exhaustive', '-b', '16777216', '1']);
  const starts = question.chunkStarts(4);
  assert.ok((starts[1] - starts[0]) * 16777216 <= 2 ** 33, `the first chunk: ${starts[1] - starts[0]} numerators`);
  assert.equal(starts.at(-1), 16777217);
  question.parse(['-b', '16777216', '1']);
  const rows = question.chunkStarts(4);
  assert.ok(rows[1] - rows[0] <= 2048, `the first chunk by rows: ${rows[1] - rows[0]} numerators`);
  assert.equal(rows.at(-1), 16777217);
  // The scalar loops' chunks at the largest bound are single rows: one begins at the last numerator,
  // and the list still ends past it. Many workers get a chunk each.
  question.parse(['--exhaustive', '-b', '2147483647', '-n', '2147483644:2147483647', '1']);
  assert.deepEqual(question.chunkStarts(2), [2147483644, 2147483645, 2147483646, 2147483647, 2147483648]);
  // By rows, up to the largest bound, whose last numerator a double holds exactly.
  question.parse(['-b', '9007199254740991', '-n', '9007199254740988:9007199254740991', '1']);
  assert.deepEqual(question.chunkStarts(2),
                   [9007199254740988, 9007199254740989, 9007199254740990, 9007199254740991, 9007199254740992]);
  question.parse(['-b', '100000', '1']);
  assert.ok(question.chunkStarts(64).length - 1 >= 64, 'a chunk for each of 64 workers');
});

// A fresh instance, with no question parsed yet, as the page's console reaches it.
const freshModule = async () => loadModule(await readFile(join(site, 'float-fractions.wasm')));
// The words given to the module as the page gives them, by its exports alone.
const parseBytes = (e, text) => {
  const bytes = new TextEncoder().encode(text);
  const at = e.ff_input(bytes.length);
  new Uint8Array(e.memory.buffer, at, bytes.length).set(bytes);
  return e.ff_parse(bytes.length);
};

// Calls made wrongly, as from the page's console: each answered, with its reason as the output,
// and a question asked after it answered as before, as it would not be after a trap (the
// instance's stack and heap left where the trap was). [what, the calls, the last one's answer]: 2
// for a refusal, -1 where the call's numbers are never negative, 0 (null) for room not made.
const refusedParse = (e) => parseBytes(e, '0\0');
const misuses = [
  ['a negative input size', (e) => e.ff_input(-1), 0],
  ['a size past the input', (e) => (e.ff_input(4), e.ff_parse(1000)), 2],
  ['a negative size', (e) => (e.ff_input(4), e.ff_parse(-5)), 2],
  ['a quote past the input', (e) => (e.ff_input(4), e.ff_quote(5)), 2],
  ['a negative quote', (e) => e.ff_quote(-1), 2],
  ['a description before any question', (e) => e.ff_describe(), 2],
  ['a simplest fraction before any question', (e) => e.ff_simplest(), 2],
  ['a resume command before any question', (e) => e.ff_resume(1, 10), 2],
  ['chunks before any question', (e) => e.ff_chunks(4), 2],
  ['a chunk before any chunks', (e) => e.ff_chunk_first(0), -1],
  ['a search before any question', (e) => e.ff_search(1, 10), -1],
  ['a description after words refused', (e) => (refusedParse(e), e.ff_describe()), 2],
  ['a simplest fraction after words refused', (e) => (refusedParse(e), e.ff_simplest()), 2],
  ['a search after words refused', (e) => (refusedParse(e), e.ff_search(1, 10)), -1],
  ['chunks after words refused', (e) => (refusedParse(e), e.ff_chunks(2)), 2],
  ['no workers', (e) => (parseBytes(e, '1\0'), e.ff_chunks(0)), 2],
  ['negative workers', (e) => (parseBytes(e, '1\0'), e.ff_chunks(-3)), 2],
  ['a chunk after chunks refused', (e) => (parseBytes(e, '1\0'), e.ff_chunks(0), e.ff_chunk_first(0)), -1],
  ['a chunk of the question before', (e) => (parseBytes(e, '1\0'), e.ff_chunks(2), parseBytes(e, '2\0'), e.ff_chunk_first(0)), -1],
  // The numerators and indexes are whole numbers in doubles: a cast of NaN or of one past int64_t
  // is undefined.
  ['a chunk at NaN', (e) => (parseBytes(e, '1\0'), e.ff_chunks(2), e.ff_chunk_first(NaN)), -1],
  ['a chunk at 1.5', (e) => (parseBytes(e, '1\0'), e.ff_chunks(2), e.ff_chunk_first(1.5)), -1],
  ['a search from NaN', (e) => (parseBytes(e, '1\0'), e.ff_search(NaN, 10)), -1],
  ['a search to 2.5', (e) => (parseBytes(e, '1\0'), e.ff_search(1, 2.5)), -1],
  ['a search to infinity', (e) => (parseBytes(e, '1\0'), e.ff_search(1, Infinity)), -1],
  ['a search to 2^70', (e) => (parseBytes(e, '1\0'), e.ff_search(1, 2 ** 70)), -1],
  ['a resume command from NaN', (e) => (parseBytes(e, '1\0'), e.ff_resume(NaN, 10)), 2],
  ['a resume command to -infinity', (e) => (parseBytes(e, '1\0'), e.ff_resume(1, -Infinity)), 2],
  ['a row before any question', (e) => e.ff_row(1), -1],
  ['a row of NaN', (e) => (parseBytes(e, '1\0'), e.ff_row(NaN)), -1],
  ['a row of the numerator 0', (e) => (parseBytes(e, '1\0'), e.ff_row(0)), -1],
  ['a row past the bound', (e) => (parseBytes(e, '-b\x005\x001\x00'), e.ff_row(6)), -1],
  ['an integer before any question', (e) => e.ff_integer(1), -1],
  ['the integer 0', (e) => (parseBytes(e, '1\0'), e.ff_integer(0)), -1],
  ['an integer of 1.5', (e) => (parseBytes(e, '1\0'), e.ff_integer(1.5)), -1],
  ['an integer past binary16\'s largest bound', (e) => (parseBytes(e, '-f\0half\x001\0'), e.ff_integer(65520)), -1],
];
for (const [what, calls, answer] of misuses) {
  const fresh = await freshModule();
  check(`a call made wrongly: ${what}`, () => {
    assert.equal(calls(fresh.exports), answer);
    assert.match(fresh.output(), /^ff_[a-z_]+(\(-?\d+\))?: \S/, 'the reason');
    const parsed = fresh.parse(['-b', '3000', '1/3']);
    assert.equal(parsed.message, undefined, 'a question after it');
    assert.equal(fresh.search(parsed.first, parsed.last).lines, expectedLines(bitsOf(1 / 3), 3000, 1, 3000));
  });
}
{
  // Room the memory may not grow for: made, or refused with its reason, never a trap.
  const fresh = await freshModule();
  check('room for the largest input', () => {
    const at = fresh.exports.ff_input(2 ** 31 - 1);
    if (at === 0) assert.match(fresh.output(), /^ff_input\(2147483647\): \S/);
    assert.equal(fresh.parse(['-b', '3000', '1/3']).bound, 3000);
  });
  // Through question.js, a refusal is an Error with the module's reason, which a worker reports.
  const unasked = await freshModule();
  check('a refusal through question.js', () => {
    assert.throws(() => unasked.search(1, 10),
                  (error) => !(error instanceof WebAssembly.RuntimeError) && /^ff_search: /.test(error.message));
    assert.throws(() => unasked.describe(), { message: /^ff_describe: / });
    assert.throws(() => unasked.chunkStarts(2), { message: /^ff_chunks: / });
  });
}

check('the numerators the module searches', () => {
  // Those asked for, clipped to 1 .. bound as the command clips them: never 0, however the range
  // begins.
  for (const [range, first, last] of [['0:10', 1, 10], ['-5:3', 1, 3], ['0:0', 1, 0], ['90:200', 90, 100], ['1:1', 1, 1]]) {
    const parsed = question.parse(['-b', '100', '-n', range, '1']);
    assert.deepEqual([parsed.first, parsed.last], [first, last], range);
    if (first <= last) assert.equal(question.chunkStarts(3)[0], first, range);
  }
  // A search asked for more than the range parsed searches the range alone. At q = 1, i/j rounds
  // to q for j = i alone up to 2^12 (i/(i±1) is 2^-12 or more from 1), so the lines are "i i".
  const diagonal = (first, last) => Array.from({ length: Math.max(0, last - first + 1) }, (_, k) => `${first + k} ${first + k}\n`).join('');
  question.parse(['-b', '1000', '-n', '10:20', '1']);
  for (const [first, last, from, to] of [[1, 1000, 10, 20], [0, 1000, 10, 20], [15, 1000, 15, 20], [-7, 12, 10, 12],
                                         [12, 14, 12, 14], [0, 5, 10, 9], [25, 30, 25, 24]]) {
    const found = question.search(first, last);
    assert.deepEqual([found.lines, found.matches, found.last], [diagonal(from, to), Math.max(0, to - from + 1), to],
                     `search(${first}, ${last})`);
  }
});

check('the format’s integers and its largest bound', () => {
  // Exact up to 2^p, then rounded to nearest with ties to even, up to the largest bound, whatever
  // the question's own bound.
  for (const [name, { p, largestBound }] of Object.entries(FORMATS)) {
    question.parse(['-f', name, '-b', '5', '1']);
    assert.equal(question.largestBound(), largestBound, name);
    const exactUpTo = 2 ** p;
    for (const n of [1, 3, exactUpTo - 1, exactUpTo, exactUpTo + 1, exactUpTo + 2, exactUpTo + 3, 3 * exactUpTo - 1,
                     3 * exactUpTo + 2, largestBound - 1, largestBound].filter((n) => n <= largestBound))
      assert.equal(question.integer(n), inFormat(n, p), `${n} in ${name}`);
  }
});

check('the simplest fraction’s limit, the format’s', () => {
  for (const [name, { p }] of Object.entries(FORMATS)) {
    question.parse(['-f', name, '1']);
    assert.equal(question.simplestMaxTerm(), 2 ** p, name);
  }
  // 1000 in bfloat16 rounds from [998, 1002]: 1000/1 has it, and no fraction with both terms up to
  // 256 does.
  question.parse(['-f', 'bfloat16', '1000']);
  assert.deepEqual([question.simplest(), question.simplestMaxTerm()], [null, 256]);
});

{
  // A value far longer than the memory an instance starts with: its input grows the memory, and
  // every view of it is taken after the growth (a view of the buffer before is detached).
  const fresh = await freshModule();
  check('a value that grows the memory', () => {
    const before = fresh.exports.memory.buffer.byteLength;
    const value = '0.' + '3'.repeat(200000);
    assert.ok(value.length > before, `the value's ${value.length} bytes against the memory's ${before}`);
    const parsed = fresh.parse(['-b', '3000', value]);
    assert.equal(parsed.message, undefined);
    assert.equal(bitsOf(parsed.value), bitsOf(1 / 3));
    assert.equal(fresh.search(parsed.first, parsed.last).lines, expectedLines(bitsOf(1 / 3), 3000, 1, 3000));
    const text = 'x'.repeat(3 * fresh.exports.memory.buffer.byteLength);
    assert.equal(fresh.quoted(text), `'${text}'`);
    assert.match(fresh.parse(['-b', '0', value]).message, /^invalid bound '0': /);
  });
}

// The lines of a call within its budget: whole numerators, as many as fit, each numerator's lines
// those of its row, whose ends are checked by exact rounding of the quotients beside them. A row's
// lines are made here from its checked ends, up to a cap past which their bytes need not be known.
const gcdOf = (a, b) => {
  while (b) [a, b] = [b, a % b];
  return a;
};

function checkedRow(v, p, parsed, i) {
  const { first: a, last: b } = question.row(i);
  const at = `row ${i}: ${a} .. ${b}`;
  assert.ok(a === 1 || sideOf(v, p, i, a - 1) > 0, `${at}: ${a - 1} is above q`);
  assert.ok(b === parsed.bound || sideOf(v, p, i, b + 1) < 0, `${at}: ${b + 1} is below q`);
  if (a <= b) assert.ok(sideOf(v, p, i, a) === 0 && sideOf(v, p, i, b) === 0, `${at}: its ends are q`);
  return { a, b };
}

// The lines of the numerator i, or null where they pass cap bytes.
function rowLines(v, p, parsed, i, cap) {
  const { a, b } = checkedRow(v, p, parsed, i);
  let lines = '';
  for (let j = a; j <= b; ++j) {
    if (parsed.lowestTerms && gcdOf(i, j) !== 1) continue;
    lines += `${i} ${j}\n`;
    if (lines.length > cap) return null;
  }
  return lines;
}

// Searches the question's numerators a call at a time, as the page does, from each call's last on,
// and checks every call against the budget; returns how the calls ended.
function searchedByBudget(words) {
  const budget = question.searchBudget();
  const parsed = question.parse(words);
  assert.equal(parsed.message, undefined, words.join(' '));
  const format = FORMATS[parsed.format.name], v = exact(parsed.value, format);
  const ends = [];
  for (let from = parsed.first; from <= parsed.last;) {
    const found = question.search(from, parsed.last);
    const what = `${words.join(' ')}: from ${from} to ${found.last}`;
    ends.push(found.last);
    assert.ok(found.lines.length <= budget, `${what}: ${found.lines.length} bytes`);
    let expected = '';
    for (let i = from; i <= found.last; ++i) expected += rowLines(v, format.p, parsed, i, budget);
    assert.equal(found.lines, expected, what);
    assert.equal(found.matches, expected.split('\n').length - 1, what);
    if (found.last === parsed.last) break;
    // The next numerator's lines do not fit in what was left: in none where the call made none.
    assert.equal(rowLines(v, format.p, parsed, found.last + 1, budget - found.lines.length), null, `${what}: the next fits`);
    if (found.last < from) break;
    from = found.last + 1;
  }
  return { parsed, ends };
}

check('the lines of a call within its budget', () => {
  assert.equal(question.searchBudget(), 8 * 2 ** 20);
  // binary64 at 1 near 2^53: every integer below it is exact, and i/j rounds to 1 only where
  // |i - j| <= j 2^-53 < 1, so the lines are "i i\n", 34 bytes each: 246723 of them in 8 MiB.
  const top = 2 ** 53 - 1, first = top - 599999;
  question.parse(['-f', 'binary64', '-b', String(top), '-n', `${first}:${top}`, '1']);
  const ends = [];
  for (let from = first; from <= top;) {
    const found = question.search(from, top);
    let expected = '';
    for (let i = from; i <= found.last; ++i) expected += `${i} ${i}\n`;
    assert.equal(found.lines, expected, `from ${from}`);
    ends.push(found.last);
    from = found.last + 1;
  }
  assert.deepEqual(ends, [first + 246722, first + 2 * 246723 - 1, top]);
  // Denominators by the hundred a numerator, in runs of numerators that share them, by rows, in
  // lowest terms and by the kernels, and at the ends: several calls each.
  for (const words of [['-f', 'bfloat16', '-b', '65519', '-n', '40000:46000', '2/3'],
                       ['-f', 'bfloat16', '-b', '65519', '-n', '40000:46000', '--exhaustive', '2/3'],
                       ['-f', 'bfloat16', '-b', '65519', '-n', '40000:46000', '--lowest-terms', '2/3'],
                       ['-b', String(2 ** 33), '-n', `${2 ** 33 - 999}:${2 ** 33}`, '1']]) {
    const { ends: calls } = searchedByBudget(words);
    assert.ok(calls.length >= 2, `${words.join(' ')}: ${calls.length} calls`);
  }
  // In binary32 at 1, from 2^42 - 2^17 on every integer up to 2^42 + 2^18 rounds to 2^42 (halfway
  // points to its even significand): those 3 2^17 + 1 denominators, 28 bytes a line, are 11 MB,
  // which no call makes, and the numerator before, whose value is 2^42 - 2^18 and whose row has
  // 2^18 - 1, fits alone.
  const edge = 2 ** 42 - 2 ** 17;
  assert.ok(inFormat(edge, 24) === 2n ** 42n && inFormat(edge - 1, 24) === 2n ** 42n - 2n ** 18n);
  assert.deepEqual(searchedByBudget(['-b', String(2 ** 43), '-n', `${edge - 1}:${edge + 3}`, '1']).ends, [edge - 1, edge - 1]);
  // Near 2^53 every integer from 2^53 - 2^28 up rounds to 2^53 in binary32: 2^28 denominators or
  // more a numerator, in gigabytes of lines, none of which a call makes.
  const near = 2 ** 53 - 1000;
  assert.ok(inFormat(2 ** 53 - 2 ** 28, 24) === 2n ** 53n && inFormat(near, 24) === 2n ** 53n);
  for (const words of [['-b', String(top), '-n', `${near}:${near + 5}`, '1'],
                       ['--lowest-terms', '-b', String(top), '-n', `${near}:${near + 5}`, '1']]) {
    const { ends: calls } = searchedByBudget(words);
    assert.deepEqual(calls, [near - 1], words.join(' '));
    assert.deepEqual([question.search(near, near).lines, question.exports.ff_matches()], ['', 0]);
  }
});

finish();
