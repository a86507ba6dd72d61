// The page's scheduler, with no DOM in it: it starts the workers, hands each started one a chunk
// of numerators at a time, puts the chunks' lines back in order and reports them, with the
// progress, a worker that could not start or failed, and the end. A worker is anything with
// postMessage, terminate, onmessage and onerror, as a Web Worker has, so that tests give it fakes.
//
// The worker's side of the conversation:
//   { words }               -> { ready: true }, or { failed: reason } where the module would not
//                              load, or { message } where the words are not a question
//   { index, first, last }  -> { index, first, last, lines, matches }, last being the last
//                              numerator searched

// How many chunks each started worker may have done and waiting for one before them: the memory
// held is bounded, and a slow chunk does not stall the others at once.
export const CHUNKS_WAITING_A_WORKER = 4;

// Searches the numerators first .. last of the question whose command words are words, in the
// chunks that begin at chunkStarts (ascending, from first, and last + 1 after the last chunk), on
// count workers made by makeWorker(). The reports:
//   onLines(lines, matches, last)  a chunk's lines, in order: every numerator up to last is written
//   onProgress(numerators)         how many numerators are searched, written or not
//   onWorkerFailed(reason, left)   a worker that could not start or failed, and how many are left
//   onEnd({ how, last, message })  how is 'done', 'stopped' or 'failed' (no worker left, or the
//                                  words refused, with the message); last is the last numerator
//                                  written, first - 1 where none was
// Returns { stop, started, searchedWith }: stop() ends the search, keeping what was written, and
// reports its end; started() is how many workers are searching; searchedWith(), once the search has
// ended, how many were searching then (0 before), for a note that says what the search went on with.
export function startSearch({ words, first, last, chunkStarts, count, makeWorker, onLines, onProgress, onWorkerFailed, onEnd }) {
  const chunks = chunkStarts.length - 1;
  const live = new Set(); // the workers made and not failed
  const ready = new Set(); // those that loaded the module and took the question
  let searchedWith = 0; // how many of them were searching when the search ended
  const idle = [];
  const inHand = new Map(); // worker -> the chunk it searches
  const returned = []; // chunks of failed workers, to hand out again first
  const done = new Map(); // index -> result, waiting for the chunks before it
  let nextHanded = 0, nextWritten = 0, written = first - 1, searched = 0, ended = false;
  let lastReason = '';

  const chunkAt = (index) => ({ index, first: chunkStarts[index], last: chunkStarts[index + 1] - 1 });

  function end(how, message) {
    if (ended) return;
    ended = true;
    searchedWith = ready.size;
    for (const worker of live) worker.terminate();
    live.clear();
    ready.clear();
    onEnd({ how, last: written, message });
  }

  // The next chunk to hand out, or null where there is none or the window is full.
  function nextChunk() {
    if (returned.length > 0) return returned.shift();
    if (nextHanded >= chunks || nextHanded >= nextWritten + CHUNKS_WAITING_A_WORKER * ready.size) return null;
    return chunkAt(nextHanded++);
  }

  function handOut(worker) {
    const next = nextChunk();
    if (!next) {
      idle.push(worker);
      return;
    }
    inHand.set(worker, next);
    worker.postMessage(next);
  }

  function handOutToIdle() {
    for (const worker of idle.splice(0)) if (live.has(worker)) handOut(worker);
  }

  function fail(worker, reason) {
    if (ended || !live.has(worker)) return;
    lastReason = reason;
    live.delete(worker);
    ready.delete(worker);
    worker.terminate();
    const chunkInHand = inHand.get(worker);
    inHand.delete(worker);
    if (chunkInHand) returned.push(chunkInHand);
    returned.sort((a, b) => a.index - b.index);
    onWorkerFailed(reason, live.size);
    if (live.size === 0) {
      end('failed', `no worker is left to search: ${reason}`);
      return;
    }
    handOutToIdle();
  }

  function writeInOrder() {
    while (done.has(nextWritten)) {
      const result = done.get(nextWritten);
      done.delete(nextWritten);
      ++nextWritten;
      written = result.last;
      onLines(result.lines, result.matches, result.last);
    }
  }

  function onMessage(worker, data) {
    if (ended || !live.has(worker)) return;
    if (data.failed !== undefined) {
      fail(worker, data.failed);
      return;
    }
    if (data.message !== undefined) {
      end('failed', data.message);
      return;
    }
    if (data.ready) {
      ready.add(worker);
      handOut(worker);
      handOutToIdle(); // the window grew
      return;
    }
    inHand.delete(worker);
    done.set(data.index, data);
    searched += data.last - data.first + 1;
    onProgress(searched);
    writeInOrder();
    if (written === last) {
      end('done');
      return;
    }
    handOut(worker);
    handOutToIdle();
  }

  for (let k = 0; k < Math.min(count, chunks); ++k) {
    let worker;
    try {
      worker = makeWorker();
    } catch (error) {
      lastReason = `a worker could not be made: ${error.message}`;
      onWorkerFailed(lastReason, live.size);
      continue;
    }
    live.add(worker);
    worker.onmessage = ({ data }) => onMessage(worker, data);
    worker.onerror = (event) => {
      event.preventDefault?.();
      fail(worker, `a worker failed: ${event.message || 'its script did not load'}`);
    };
    worker.postMessage({ words });
  }
  if (chunks <= 0) end('done');
  else if (live.size === 0) end('failed', `no worker is left to search: ${lastReason}`);

  return { stop: () => end('stopped'), started: () => ready.size, searchedWith: () => searchedWith };
}
