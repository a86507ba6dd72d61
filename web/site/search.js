// The page's scheduler, with no DOM in it: it starts the workers, hands each started one a piece
// of numerators at a time, puts the pieces' lines back in order and reports them, with the
// progress, a worker that could not start or failed, and the end. A worker is anything with
// postMessage, terminate, onmessage and onerror, as a Web Worker has, so that tests give it fakes.
//
// The worker's side of the conversation:
//   { words }               -> { ready: true }, or { failed: reason } where the module would not
//                              load, or { message } where the words are not a question
//   { index, first, last }  -> { index, first, last, lines, matches }, last being the last
//                              numerator searched: below the one asked where the lines reached
//                              the module's budget a call, first - 1 where the first numerator's
//                              lines alone pass it
// A piece is a chunk, or the rest of one whose lines reached the budget: its numerators after the
// last searched, handed out again before any new chunk.

// How many chunks each started worker may have done and waiting for one before them: the memory
// held is bounded, and a slow chunk does not stall the others at once.
export const CHUNKS_WAITING_A_WORKER = 4;

// The most bytes of lines the page holds: past them the answer is cut at a whole numerator, and
// the command that resumes it gives the rest. A tab holds a few times this (the lines, their
// download, the pieces waiting) where it would run out of memory for the gigabytes of a large
// answer.
export const PAGE_HOLDS = 64 * 2 ** 20;

// Of the lines of whole numerators, in order, longer than room bytes, those that fit in it and end
// before the numerator of the first line that does not: { lines, matches, last }, last being the
// numerator before that one.
export function linesWithin(lines, room) {
  const cut = room <= 0 ? 0 : lines.lastIndexOf('\n', room - 1) + 1;
  // Every line of the numerator cut goes: from its first line, the first that begins with it.
  const numerator = Number(lines.slice(cut, lines.indexOf(' ', cut)));
  const start = lines.startsWith(`${numerator} `) ? 0 : lines.indexOf(`\n${numerator} `) + 1;
  const kept = lines.slice(0, start);
  return { lines: kept, matches: countLines(kept), last: numerator - 1 };
}

function countLines(text) {
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) ++count;
  return count;
}

// Searches the numerators first .. last of the question whose command words are words, in the
// chunks that begin at chunkStarts (ascending, from first, and last + 1 after the last chunk), on
// count workers made by makeWorker(), holding at most holds bytes of lines. The reports:
//   onLines(lines, matches, last)  a piece's lines, in order: every numerator up to last is written
//   onProgress(numerators)         how many numerators are searched, written or not
//   onWorkerFailed(reason, left)   a worker that could not start or failed, and how many are left
//   onEnd({ how, last, message, numerator })
//                                  how is 'done', 'stopped', 'full' (the lines up to last are all
//                                  the page holds: past holds bytes, or numerator's lines alone
//                                  passing the module's budget) or 'failed' (no worker left, or the
//                                  words refused, with the message); last is the last numerator
//                                  written, first - 1 where none was
// Returns { stop, started, searchedWith }: stop() ends the search, keeping what was written, and
// reports its end; started() is how many workers are searching; searchedWith(), once the search has
// ended, how many were searching then (0 before), for a note that says what the search went on with.
export function startSearch({ words, first, last, chunkStarts, count, makeWorker, onLines, onProgress, onWorkerFailed, onEnd,
                              holds = PAGE_HOLDS }) {
  const chunks = chunkStarts.length - 1;
  const live = new Set(); // the workers made and not failed
  const ready = new Set(); // those that loaded the module and took the question
  let searchedWith = 0; // how many of them were searching when the search ended
  const idle = [];
  const inHand = new Map(); // worker -> the piece it searches
  const returned = []; // pieces to hand out again first, in order: failed workers' and chunks' rests
  const done = new Map(); // first numerator -> result, waiting for the pieces before it
  let nextHanded = 0, nextWritten = 0, written = first - 1, searched = 0, ended = false;
  let writtenBytes = 0, waitingBytes = 0;
  // The first numerator whose lines alone pass the module's budget: nothing from it on is written.
  let tooLarge = Infinity;
  let lastReason = '';

  const chunkAt = (index) => ({ index, first: chunkStarts[index], last: chunkStarts[index + 1] - 1 });

  function end(how, message, numerator) {
    if (ended) return;
    ended = true;
    searchedWith = ready.size;
    for (const worker of live) worker.terminate();
    live.clear();
    ready.clear();
    onEnd(how === 'full' ? { how, last: written, message, numerator } : { how, last: written, message });
  }

  // The next piece to hand out, or null where there is none, the window is full, or the lines
  // held are the page's most: the piece that is written next goes whatever is held, so that the
  // search goes on until the lines written reach the most.
  function nextPiece() {
    const candidate = returned.length > 0 ? returned[0] : nextHanded < chunks ? chunkAt(nextHanded) : null;
    if (!candidate || candidate.first >= tooLarge) return null;
    if (candidate.first !== written + 1 && writtenBytes + waitingBytes >= holds) return null;
    if (returned.length > 0) return returned.shift();
    if (nextHanded >= nextWritten + CHUNKS_WAITING_A_WORKER * ready.size) return null;
    return chunkAt(nextHanded++);
  }

  function handOut(worker) {
    const next = nextPiece();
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
    returned.sort((a, b) => a.first - b.first);
    onWorkerFailed(reason, live.size);
    if (live.size === 0) {
      end('failed', `no worker is left to search: ${reason}`);
      return;
    }
    handOutToIdle();
  }

  // Writes the pieces that follow what is written, up to the most the page holds, where the
  // answer ends.
  function writeInOrder() {
    while (!ended && done.has(written + 1)) {
      const result = done.get(written + 1);
      done.delete(written + 1);
      waitingBytes -= result.lines.length;
      if (result.last < result.first) {
        end('full', undefined, result.first);
        return;
      }
      if (writtenBytes + result.lines.length > holds) {
        const kept = linesWithin(result.lines, holds - writtenBytes);
        if (kept.last >= result.first) {
          written = kept.last;
          onLines(kept.lines, kept.matches, kept.last);
        }
        end('full');
        return;
      }
      writtenBytes += result.lines.length;
      written = result.last;
      while (nextWritten < chunks && chunkStarts[nextWritten + 1] <= written + 1) ++nextWritten;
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
    const piece = inHand.get(worker);
    inHand.delete(worker);
    if (!piece) return;
    const { lines, matches } = data;
    // The numerators searched, which the lines of a call reaching the budget end before the last.
    const reached = Math.min(data.last, piece.last);
    done.set(piece.first, { first: piece.first, last: reached, lines, matches });
    waitingBytes += lines.length;
    if (reached < piece.first) tooLarge = Math.min(tooLarge, piece.first);
    else if (reached < piece.last) {
      returned.push({ index: piece.index, first: reached + 1, last: piece.last });
      returned.sort((a, b) => a.first - b.first);
    }
    searched += Math.max(0, reached - piece.first + 1);
    onProgress(searched);
    writeInOrder();
    if (!ended && written === last) end('done');
    if (ended) return;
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
