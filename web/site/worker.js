// A worker of the page: its own instance of the module, one question, and the chunks of numerators
// the page hands it, one at a time. Each chunk's lines go back with its index, for the page to put
// in order.
import { loadModule } from './question.js';

const loaded = loadModule(new URL('float-fractions.wasm', import.meta.url));
let question = null;

self.onmessage = async ({ data }) => {
  question ??= await loaded;
  if (data.words) {
    const parsed = question.parse(data.words);
    if (parsed.message) self.postMessage({ message: parsed.message });
    return;
  }
  const { index, first, last } = data;
  const found = question.search(first, last);
  self.postMessage({ index, first, last: found.last, lines: found.lines, matches: found.matches });
};
