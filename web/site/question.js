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

// The page's field beside which a message of the module's is shown, by what it is about: the value,
// the bound, the numerators, the jobs; the kernel and the options, which have no field, beside the
// value; the format, beside its chooser.
const FIELD_OF_SUBJECT = ['value', 'bound', 'numerators', 'jobs', 'value', 'value', 'format'];

export const DEFAULT_FORMAT = 'binary32';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Question {
  constructor(exports) {
    this.exports = exports;
  }

  // The output of the module's last call, as text. memory.buffer is read after every call of the
  // module's, which may have grown the memory: a buffer read before is detached by the growth.
  output() {
    const { memory, ff_output, ff_output_size } = this.exports;
    const at = ff_output(), size = ff_output_size();
    return decoder.decode(new Uint8Array(memory.buffer, at, size));
  }

  // The bytes as the module's input, in room it makes (growing its memory for a long value).
  input(bytes) {
    const { memory, ff_input } = this.exports;
    const at = ff_input(bytes.length);
    if (at === 0) throw new Error(this.output());
    new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
  }

  // A call's answer, or the module's reason for refusing it as an Error, where refused says so.
  checked(answer, refused) {
    if (refused(answer)) throw new Error(this.output());
    return answer;
  }

  // The command's arguments, checked as the command checks them: { message, field } where they are
  // not valid, else the question they ask, its value exact (a double holds every format's).
  parse(words) {
    const bytes = encoder.encode(words.map((word) => word + '\0').join(''));
    this.input(bytes);
    if (this.exports.ff_parse(bytes.length) !== 0) return { message: this.output(), field: FIELD_OF_SUBJECT[this.exports.ff_subject()] };
    const e = this.exports;
    return {
      value: e.ff_value(),
      format: this.format(),
      bound: e.ff_bound(),
      first: e.ff_first(),
      last: e.ff_last(),
      jobs: e.ff_jobs(),
      lowestTerms: e.ff_lowest_terms() === 1,
    };
  }

  // The parsed question's format, as the module has it: its name, and what the figure needs of it,
  // p (the significand's bits with the hidden one) and the exponent of the smallest normal value.
  format() {
    const e = this.exports;
    e.ff_format_name();
    return { name: this.output(), precision: e.ff_format_precision(), minExponent: e.ff_format_min_exponent() };
  }

  // The largest term a simplest fraction may have in the question's format, up to which every
  // integer is exact in it: 2^24 in binary32, 256 in bfloat16.
  simplestMaxTerm() {
    return this.exports.ff_simplest_max_term();
  }

  // What --describe prints for the question's value.
  describe() {
    this.checked(this.exports.ff_describe(), (answer) => answer !== 0);
    return this.output();
  }

  // The lines of the numerators first .. last, the command's bytes, and how many.
  search(first, last) {
    const lastSearched = this.checked(this.exports.ff_search(first, last), (answer) => answer < 0);
    return { last: lastSearched, lines: this.output(), matches: this.exports.ff_matches() };
  }

  // The command that searches the numerators first .. last of the question parsed last, as
  // float-fractions prints it when interrupted.
  resume(first, last) {
    this.checked(this.exports.ff_resume(first, last), (answer) => answer !== 0);
    return this.output();
  }

  // Where each chunk of the question's numerators begins, for so many workers, as float-fractions
  // cuts them, and last + 1 after the last chunk.
  chunkStarts(workers) {
    const { ff_chunks, ff_chunk_first, ff_last } = this.exports;
    this.checked(ff_chunks(workers), (answer) => answer !== 0);
    const starts = [];
    for (let index = 0; ; ++index) {
      starts.push(this.checked(ff_chunk_first(index), (answer) => answer < 0));
      if (starts.at(-1) > ff_last()) return starts;
    }
  }

  // The simplest fraction that has the question's value, "P/Q", or null where none with both terms
  // up to simplestMaxTerm() has it.
  simplest() {
    return this.checked(this.exports.ff_simplest(), (answer) => answer !== 0 && answer !== 1) === 1 ? this.output() : null;
  }

  // Text as the command quotes what it echoes in a message: on one line, inert.
  quoted(text) {
    const bytes = encoder.encode(text);
    this.input(bytes);
    this.checked(this.exports.ff_quote(bytes.length), (answer) => answer !== 0);
    return this.output();
  }
}

// The words that ask for the format: none for binary32, so that every question asked before there
// was a choice has the same words.
export function formatWords(format) {
  return format === undefined || format === DEFAULT_FORMAT ? [] : ['--format', format];
}

// The question's words as the command takes them, from the fields of the page or a link.
export function commandWords({ value, format, bits, bound, numerators, jobs, lowestTerms }) {
  const words = [...formatWords(format)];
  if (bound !== '') words.push('--bound', bound);
  if (numerators !== '') words.push('--numerators', numerators);
  if (jobs !== '') words.push('--jobs', jobs);
  if (lowestTerms) words.push('--lowest-terms');
  if (bits) words.push('--bits');
  words.push('--', value);
  return words;
}

