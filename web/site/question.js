// float-fractions' module, loaded for one question: the page checks and describes the question with
// it, and each worker searches its chunks. The same file runs in a browser and under Node.

// What the module asks of WASI: only its C library's stderr, for a message it never writes. The
// calls fail as a closed descriptor does.
const kBadDescriptor = 8;
const wasiStubs = {
  fd_close: () => kBadDescriptor,
  fd_seek: () => kBadDescriptor,
  fd_write: () => kBadDescriptor,
};

// The module from its URL (the page and its workers) or its bytes (Node).
export async function loadModule(source) {
  const imports = { wasi_snapshot_preview1: wasiStubs };
  const { instance } =
    source instanceof URL
      ? await WebAssembly.instantiateStreaming(fetch(source), imports)
      : await WebAssembly.instantiate(source, imports);
  instance.exports._initialize();
  return new Question(instance.exports);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Question {
  constructor(exports) {
    this.exports = exports;
  }

  // The output of the module's last call, as text.
  output() {
    const { memory, ff_output, ff_output_size } = this.exports;
    return decoder.decode(new Uint8Array(memory.buffer, ff_output(), ff_output_size()));
  }

  // The command's arguments, checked as the command checks them: { message } where they are not
  // valid, else the question they ask.
  parse(words) {
    const bytes = encoder.encode(words.map((word) => word + '\0').join(''));
    const { memory, ff_input, ff_parse } = this.exports;
    new Uint8Array(memory.buffer, ff_input(bytes.length), bytes.length).set(bytes);
    if (ff_parse(bytes.length) !== 0) return { message: this.output() };
    const e = this.exports;
    const value = new Float32Array([e.ff_value()]);
    return {
      bits: new Uint32Array(value.buffer)[0],
      bound: e.ff_bound(),
      first: e.ff_first(),
      last: e.ff_last(),
      jobs: e.ff_jobs(),
      lowestTerms: e.ff_lowest_terms() === 1,
    };
  }

  // What --describe prints for the question's value.
  describe() {
    this.exports.ff_describe();
    return this.output();
  }

  // The lines of the numerators first .. last, the command's bytes, and how many.
  search(first, last) {
    const lastSearched = this.exports.ff_search(first, last);
    return { last: lastSearched, lines: this.output(), matches: this.exports.ff_matches() };
  }
}

// The question's words as the command takes them, from the fields of the page or a link.
export function commandWords({ value, bits, bound, numerators, jobs, lowestTerms }) {
  const words = [];
  if (bound !== '') words.push('--bound', bound);
  if (numerators !== '') words.push('--numerators', numerators);
  if (jobs !== '') words.push('--jobs', jobs);
  if (lowestTerms) words.push('--lowest-terms');
  if (bits) words.push('--bits');
  words.push('--', value);
  return words;
}

// A word as a POSIX shell takes it back.
export function shellWord(word) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(word) ? word : "'" + word.replaceAll("'", "'\\''") + "'";
}

// The command that searches the numerators first .. last of the question, as float-fractions
// prints it when interrupted.
export function resumeCommand(fields, question, first, last) {
  let command = `float-fractions --bound ${question.bound}`;
  if (question.lowestTerms) command += ' --lowest-terms';
  command += ` --numerators ${first}:${last}`;
  if (fields.bits) command += ' --bits';
  return command + ' ' + shellWord(fields.value);
}

// The chunks' size, as float-fractions chooses it: a few blocks of numerators, or fewer where the
// range is small, so that every worker has several and Stop or the progress waits for little;
// where the range is smaller still, one chunk a worker, of whole vectors of numerators for the
// screen (its blocks are the chunk's numerators, and smaller ones spread each tile's fixed cost
// over fewer pairs) and of single numerators above 2^24, where rows are long.
export function chunkNumerators(question, workers) {
  const numerators = question.last - question.first + 1;
  const eightAWorker = Math.ceil(numerators / (workers * 8));
  const oneAWorker = Math.ceil(numerators / workers);
  const smallest = question.bound <= 2 ** 24 ? Math.min(1024, Math.ceil(oneAWorker / 8) * 8) : 1;
  return Math.min(Math.max(eightAWorker, smallest), 16384);
}
