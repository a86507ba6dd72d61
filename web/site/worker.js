// A worker of the page: its own instance of the module, one question, and the chunks of numerators
// the page hands it, one at a time. Each chunk's lines go back with its index, for the page to put
// in order. A module that will not load (a browser out of memory for one more instance refuses
// it) is said to the page, which searches with the workers that did start.
import { loadModule } from './question.js';

let question = null;

self.onmessage = async ({ data }) => {
  if (data.words) {
    try {
      question = await loadModule(new URL('float-fractions.wasm', import.meta.url));
    } catch (error) {
      self.postMessage({ failed: `its module did not load: ${error.message}` });
      return;
    }
    let parsed;
    try {
      parsed = question.parse(data.words);
    } catch (error) {
      // An exception here would be lost in this async handler, and the page would wait for ever.
      self.postMessage({ failed: `it could not take the question: ${error.message}` });
      return;
    }
    self.postMessage(parsed.message ? { message: parsed.message } : { ready: true });
    return;
  }
  const { index, first, last } = data;
  try {
    const found = question.search(first, last);
    self.postMessage({ index, first, last: found.last, lines: found.lines, matches: found.matches });
  } catch (error) {
    // The module's memory could not grow for the chunk's lines: the page gives the chunk to another.
    self.postMessage({ failed: `it failed on the numerators ${first} to ${last}: ${error.message}` });
  }
};
