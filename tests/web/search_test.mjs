// The page's scheduler (site/search.js) under Node with fake workers, answered in an order the test
// chooses: chunks done out of order come out in order, never more chunks waiting than its window,
// Stop in the middle keeps a prefix and hears nothing after, and workers that cannot be made, do
// not load or fail mid-chunk are reported while the others finish, or the search ends with a
// message where none is left. A chunk's lines here are one line a numerator, so that the answer
// expected is known apart from the scheduler.
//   node search_test.mjs SITE_FOLDER
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { argv } from 'node:process';
import { check, finish } from './checks.mjs';

const site = argv[2];
const { startSearch, linesWithin, CHUNKS_WAITING_A_WORKER, PAGE_HOLDS } = await import(
  'data:text/javascript,' + encodeURIComponent(await readFile(join(site, 'search.js'), 'utf8')));

// The lines of the numerators first .. last, each with the denominators 1 .. each.
const linesOf = (first, last, each = 1) => {
  let lines = '';
  for (let i = first; i <= last; ++i) for (let j = 1; j <= each; ++j) lines += `${i} ${j}\n`;
  return lines;
};

// A worker whose messages wait in its inbox until the test answers them. As the module does, it
// searches at most perCall numerators a message (its budget), ends before the numerator alone
// whose lines alone pass that, and writes each numerator's lines, each of them.
class FakeWorker {
  constructor(startAs = 'ready', { perCall = Infinity, alone = Infinity, each = 1, onPost = null } = {}) {
    this.inbox = [];
    this.terminated = false;
    this.startAs = startAs;
    Object.assign(this, { perCall, alone, each, onPost });
  }
  postMessage(message) {
    assert.equal(this.terminated, false, 'a message to a terminated worker');
    if (message.index !== undefined) this.onPost?.(message);
    this.inbox.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  // Answers its oldest message as a worker would, or as told.
  answer() {
    const message = this.inbox.shift();
    if (message.words) {
      if (this.startAs === 'fails') this.onmessage({ data: { failed: 'its module did not load: out of memory' } });
      else if (this.startAs === 'error') this.onerror({ message: 'script error' });
      else this.onmessage({ data: { ready: true } });
      return message;
    }
    let reached = Math.min(message.last, message.first + this.perCall - 1);
    if (this.alone >= message.first && this.alone <= reached) reached = this.alone - 1;
    const lines = linesOf(message.first, reached, this.each);
    this.answered?.(lines);
    this.onmessage({ data: { ...message, last: reached, lines, matches: Math.max(0, reached - message.first + 1) * this.each } });
    return message;
  }
}

// Where the chunks of first .. last begin, chunk numerators each, and last + 1.
function startsOf(first, last, chunk) {
  const starts = [];
  for (let start = first; start <= last; start += chunk) starts.push(start);
  return [...starts, last + 1];
}

// A search of first .. last on these workers, with everything it reports kept.
function search({ first = 1, last, chunk, workers, holds }) {
  const made = [];
  const report = { lines: '', lastSeen: [], failures: [], ends: [], progress: 0 };
  const pool = [...workers];
  const handle = startSearch({
    words: ['--', '1'],
    first,
    last,
    chunkStarts: startsOf(first, last, chunk),
    count: workers.length,
    makeWorker: () => {
      const next = pool.shift();
      if (next === 'throws') throw new Error('too many workers');
      made.push(next);
      return next;
    },
    onLines: (lines, matches, lastWritten) => {
      assert.equal(report.ends.length, 0, 'lines after the end');
      assert.equal(matches, lines.split('\n').length - 1);
      report.lines += lines;
      report.lastSeen.push(lastWritten);
    },
    onProgress: (numerators) => (report.progress = numerators),
    onWorkerFailed: (reason, left) => report.failures.push({ reason, left }),
    onEnd: (end) => report.ends.push(end),
    holds,
  });
  return { made, report, handle };
}

// A small deterministic generator, so that an order of answers can be chosen again.
function generator(seed) {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
}

// Answers waiting messages in a random order until nothing waits, checking the window each time.
function answerAll(made, report, random, window) {
  for (;;) {
    const waiting = made.filter((worker) => !worker.terminated && worker.inbox.length > 0);
    if (waiting.length === 0) return;
    const worker = waiting[random(waiting.length)];
    worker.answer();
    if (window) {
      const handed = made.flatMap((w) => w.inbox).filter((m) => m.index !== undefined);
      const written = report.lastSeen.length;
      for (const m of handed) assert.ok(m.index < written + window, `chunk ${m.index} handed with ${written} written`);
    }
  }
}


check('chunks done out of order are written in order', () => {
  for (const [first, last, chunk, count, seed] of [[1, 100, 7, 3, 1], [5, 5, 1, 4, 2], [1000, 1999, 64, 8, 3], [1, 50, 50, 2, 4]]) {
    const workers = Array.from({ length: count }, () => new FakeWorker());
    const { made, report } = search({ first, last, chunk, workers });
    answerAll(made, report, generator(seed), CHUNKS_WAITING_A_WORKER * count);
    assert.equal(report.lines, linesOf(first, last), `${first}:${last} in chunks of ${chunk}`);
    assert.deepEqual(report.ends, [{ how: 'done', last, message: undefined }]);
    assert.deepEqual(report.lastSeen, [...report.lastSeen].sort((a, b) => a - b));
    assert.equal(report.progress, last - first + 1);
    // No more workers than chunks, and every one ended.
    assert.equal(made.length, Math.min(count, Math.ceil((last - first + 1) / chunk)));
    assert.ok(made.every((worker) => worker.terminated));
  }
});

check('a full window waits for the chunk before it', () => {
  const workers = [new FakeWorker(), new FakeWorker()];
  const { made, report } = search({ last: 40, chunk: 1, workers });
  for (const worker of made) worker.answer(); // both ready, each with its first chunk
  const slow = made.find((worker) => worker.inbox[0].index === 0);
  const other = made.find((worker) => worker !== slow);
  // The other worker does every chunk it is handed, while chunk 0 stays out.
  while (other.inbox.length > 0) other.answer();
  const handed = 1 + (CHUNKS_WAITING_A_WORKER * 2 - 1);
  assert.equal(report.lines, '');
  assert.equal(slow.inbox.length, 1);
  assert.equal(report.progress, handed - 1, 'chunks handed while the first is out');
  slow.answer();
  answerAll(made, report, generator(5), CHUNKS_WAITING_A_WORKER * 2);
  assert.equal(report.lines, linesOf(1, 40));
  assert.equal(report.ends[0].how, 'done');
});

check('Stop in the middle keeps what was written and hears nothing after', () => {
  const workers = [new FakeWorker(), new FakeWorker(), new FakeWorker()];
  const { made, report, handle } = search({ last: 90, chunk: 10, workers });
  for (const worker of made) worker.answer();
  // Chunk 1 done before chunk 0, then chunk 0: 1 .. 20 written; chunk 2 still out.
  const holding = (index) => made.find((worker) => worker.inbox.some((m) => m.index === index));
  holding(1).answer();
  holding(0).answer();
  assert.equal(report.lines, linesOf(1, 20));
  handle.stop();
  handle.stop();
  assert.deepEqual(report.ends, [{ how: 'stopped', last: 20, message: undefined }]);
  assert.ok(made.every((worker) => worker.terminated));
  // A worker's answer already on its way is not written.
  holding(2).onmessage({ data: { index: 2, first: 21, last: 30, lines: linesOf(21, 30), matches: 10 } });
  assert.equal(report.lines, linesOf(1, 20));
});

check('Stop before any chunk is written', () => {
  const { made, report, handle } = search({ first: 7, last: 90, chunk: 10, workers: [new FakeWorker()] });
  made[0].answer();
  handle.stop();
  assert.deepEqual(report.ends, [{ how: 'stopped', last: 6, message: undefined }]);
  assert.equal(report.lines, '');
});

check('workers that cannot start are reported and the others finish', () => {
  const workers = [new FakeWorker('fails'), 'throws', new FakeWorker(), new FakeWorker('error'), new FakeWorker()];
  const { made, report, handle } = search({ last: 200, chunk: 9, workers });
  answerAll(made, report, generator(6), 0);
  assert.equal(report.lines, linesOf(1, 200));
  assert.equal(report.ends[0].how, 'done');
  assert.equal(report.failures.length, 3);
  assert.match(report.failures.map((f) => f.reason).join('\n'), /too many workers[^]*out of memory[^]*script error|too many workers[^]*script error[^]*out of memory/);
  assert.equal(handle.started(), 0, 'none searching after the end');
  assert.equal(handle.searchedWith(), 2, 'the two that started searched to the end');
});

check('a worker that fails mid-chunk: its chunk is searched by another', () => {
  const workers = [new FakeWorker(), new FakeWorker()];
  const { made, report } = search({ last: 60, chunk: 6, workers });
  for (const worker of made) worker.answer();
  const failing = made.find((worker) => worker.inbox[0].index === 0);
  failing.inbox.shift();
  failing.onmessage({ data: { failed: 'it failed on the numerators 1 to 6: out of memory' } });
  assert.deepEqual(report.failures.map((f) => f.left), [1]);
  // Its answer, already on its way when it failed, is not taken: the chunk is another's now.
  failing.onmessage({ data: { index: 0, first: 1, last: 6, lines: linesOf(1, 6), matches: 6 } });
  assert.equal(report.progress, 0);
  answerAll(made, report, generator(7), 0);
  assert.equal(report.lines, linesOf(1, 60));
  assert.equal(report.ends[0].how, 'done');
});

check('a worker that fails while the others still load: they search', () => {
  const workers = [new FakeWorker('fails'), new FakeWorker()];
  const { made, report } = search({ last: 30, chunk: 5, workers });
  made[0].answer();
  answerAll(made, report, generator(9), 0);
  assert.equal(report.lines, linesOf(1, 30));
  assert.deepEqual(report.ends, [{ how: 'done', last: 30, message: undefined }]);
});

check('a worker that fails while it waits for the window is handed nothing', () => {
  const workers = [new FakeWorker(), new FakeWorker()];
  const { made, report } = search({ last: 40, chunk: 1, workers });
  for (const worker of made) worker.answer();
  const slow = made.find((worker) => worker.inbox[0].index === 0);
  const other = made.find((worker) => worker !== slow);
  while (other.inbox.length > 0) other.answer(); // the window is full, the other waits
  other.onerror({ message: 'lost' });
  answerAll(made, report, generator(10), 0);
  assert.equal(report.lines, linesOf(1, 40));
  assert.deepEqual(report.ends, [{ how: 'done', last: 40, message: undefined }]);
});

check('no chunk to search: done at once, with no worker made', () => {
  const { made, report } = search({ first: 5, last: 4, chunk: 1, workers: [new FakeWorker()] });
  assert.equal(made.length, 0);
  assert.deepEqual(report.ends, [{ how: 'done', last: 4, message: undefined }]);
});

check('no worker left: the search ends with a message, with what was written', () => {
  for (const workers of [[new FakeWorker('fails'), new FakeWorker('error'), 'throws'], ['throws']]) {
    const { made, report } = search({ last: 100, chunk: 10, workers });
    answerAll(made, report, generator(8), 0);
    assert.equal(report.ends.length, 1);
    assert.equal(report.ends[0].how, 'failed');
    assert.equal(report.ends[0].last, 0);
    assert.match(report.ends[0].message, /^no worker is left to search: /);
  }
  // One that starts, searches a chunk and then fails: the first chunk is kept.
  const worker = new FakeWorker();
  const { report } = search({ last: 100, chunk: 10, workers: [worker] });
  worker.answer();
  worker.answer();
  worker.onerror({ message: 'out of memory' });
  assert.equal(report.lines, linesOf(1, 10));
  assert.deepEqual(report.ends, [{ how: 'failed', last: 10, message: 'no worker is left to search: a worker failed: out of memory' }]);
});

check('a chunk cut short at the budget is searched on from the numerator after it', () => {
  // [first, last, chunk, workers, numerators a call, seed]
  for (const [first, last, chunk, count, perCall, seed] of [[1, 100, 10, 3, 3, 11], [1, 100, 10, 1, 1, 12],
                                                            [50, 300, 64, 4, 7, 13], [1, 20, 20, 2, 19, 14]]) {
    const workers = Array.from({ length: count }, () => new FakeWorker('ready', { perCall, each: 2 }));
    const { made, report } = search({ first, last, chunk, workers });
    answerAll(made, report, generator(seed), CHUNKS_WAITING_A_WORKER * count);
    const what = `${first}:${last} in chunks of ${chunk}, ${perCall} a call`;
    assert.equal(report.lines, linesOf(first, last, 2), what);
    assert.deepEqual(report.ends, [{ how: 'done', last, message: undefined }], what);
    assert.equal(report.progress, last - first + 1, what);
  }
});

// The last numerator whose lines, from first on, fit in holds bytes: worked out from the lines.
function lastWithin(first, last, each, holds) {
  let bytes = 0, i = first;
  while (i <= last && bytes + linesOf(i, i, each).length <= holds) bytes += linesOf(i, i, each).length, ++i;
  return i - 1;
}

check('the lines past what the page holds: whole numerators, the most that fit', () => {
  // [last, chunk, workers, numerators a call, lines a numerator, holds, seed]: 1 .. 9 take 4 bytes
  // a line, 10 .. 99 five, and on; a hold at a line's end, within a numerator's lines, and within
  // the first numerator's.
  for (const [last, chunk, count, perCall, each, holds, seed] of [[500, 10, 3, Infinity, 1, 1000, 21], [500, 7, 2, 3, 3, 1000, 22],
                                                                  [5000, 64, 4, 5, 2, 996, 23], [500, 50, 3, 2, 4, 1001, 24],
                                                                  [100, 10, 2, 3, 3, 11, 25], [100, 10, 1, 1, 1, 0, 26]]) {
    const what = `up to ${last}, ${each} lines a numerator, holding ${holds} bytes`;
    let answered = 0;
    const workers = Array.from({ length: count }, () => new FakeWorker('ready', { perCall, each }));
    const { made, report } = search({ last, chunk, workers, holds });
    // A piece handed out past what is held only where it is the next to be written: the lines
    // held, written and waiting, stay within the hold and a call's lines for each worker.
    for (const worker of workers) {
      worker.answered = (lines) => (answered += lines.length);
      worker.onPost = (message) => {
        const written = report.lastSeen.at(-1) ?? 0;
        assert.ok(answered < holds || message.first === written + 1, `${what}: ${answered} bytes held, handed ${message.first}`);
      };
    }
    answerAll(made, report, generator(seed), CHUNKS_WAITING_A_WORKER * count);
    const kept = lastWithin(1, last, each, holds);
    assert.equal(report.lines, linesOf(1, kept, each), what);
    assert.deepEqual(report.ends, [{ how: 'full', last: kept, message: undefined, numerator: undefined }], what);
    assert.ok(made.every((worker) => worker.terminated), what);
  }
  // An answer that fits whole is done, however close to the hold.
  const exact = linesOf(1, 30).length;
  const { made, report } = search({ last: 30, chunk: 4, workers: [new FakeWorker(), new FakeWorker()], holds: exact });
  answerAll(made, report, generator(27), 0);
  assert.deepEqual([report.lines, report.ends], [linesOf(1, 30), [{ how: 'done', last: 30, message: undefined }]]);
  assert.equal(PAGE_HOLDS, 64 * 2 ** 20);
});

check('a numerator whose lines alone pass the budget ends the answer before it', () => {
  // [first, last, chunk, workers, numerators a call, the numerator alone, seed]
  for (const [first, last, chunk, count, perCall, alone, seed] of [[1, 100, 10, 3, Infinity, 37, 31], [1, 100, 10, 3, 4, 37, 32],
                                                                  [5, 100, 10, 2, 3, 5, 33], [1, 100, 7, 2, 2, 100, 34]]) {
    const workers = Array.from({ length: count }, () => new FakeWorker('ready', { perCall, alone }));
    const { made, report } = search({ first, last, chunk, workers });
    answerAll(made, report, generator(seed), CHUNKS_WAITING_A_WORKER * count);
    assert.equal(report.lines, linesOf(first, alone - 1), `alone ${alone}`);
    assert.deepEqual(report.ends, [{ how: 'full', last: alone - 1, message: undefined, numerator: alone }]);
    assert.ok(made.every((worker) => worker.terminated));
  }
});

check('the lines within a room: whole numerators', () => {
  const lines = '8 1\n9 1\n9 2\n9 3\n10 1\n10 2\n';
  // [room, the lines kept, the last numerator kept]: within 9's lines, at their end, within 10's
  // first line, none at all.
  for (const [room, kept, last] of [[10, '8 1\n', 8], [16, '8 1\n9 1\n9 2\n9 3\n', 9], [20, '8 1\n9 1\n9 2\n9 3\n', 9],
                                    [3, '', 7], [0, '', 7]])
    assert.deepEqual(linesWithin(lines, room), { lines: kept, matches: kept.split('\n').length - 1, last }, `room ${room}`);
  // A numerator whose digits end another's, 19 after 9: its first line, not 9's.
  assert.deepEqual(linesWithin('9 1\n19 1\n19 2\n', 12), { lines: '9 1\n', matches: 1, last: 18 });
});

check('words the workers refuse end the search with their message', () => {
  const worker = new FakeWorker();
  const { report } = search({ last: 10, chunk: 5, workers: [worker] });
  worker.inbox.shift();
  worker.onmessage({ data: { message: "invalid value 'x': expected P/Q, a decimal or a hexadecimal number" } });
  assert.equal(report.ends[0].how, 'failed');
  assert.match(report.ends[0].message, /^invalid value 'x'/);
  assert.ok(worker.terminated);
});

finish();
