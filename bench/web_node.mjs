// Times the page's module under Node on one question, as one worker searches: the module loaded
// once and warmed up, then the whole range searched, several times. Prints each run's wall seconds.
//   node bench/web_node.mjs SITE_FOLDER RUNS WORD...   (the words as float-fractions takes them)
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { argv } from 'node:process';

const [site, runs, ...words] = argv.slice(2);
// As source, so that Node takes it for the module it is, with no package.json beside it.
const { loadModule } = await import(
  'data:text/javascript,' + encodeURIComponent(await readFile(join(site, 'question.js'), 'utf8')));
const question = await loadModule(await readFile(join(site, 'float-fractions.wasm')));
const parsed = question.parse(words);
if (parsed.message) throw new Error(parsed.message);
// The engine compiles the kernel in tiers: a first search lets it reach the optimised one.
question.search(parsed.first, Math.min(parsed.last, parsed.first + 999));
for (let run = 0; run < Number(runs); ++run) {
  const start = performance.now();
  question.search(parsed.first, parsed.last);
  console.log(((performance.now() - start) / 1000).toFixed(4));
}
