// The page: reads the question from its fields or its link, checks and describes it with the
// module, hands chunks of numerators to its workers, puts their lines back in order, and draws.
import { chunkNumerators, commandWords, loadModule, resumeCommand } from './question.js';
import { drawFigure } from './figure.js';

const SHOWN_LINES = 2000;
const FIELDS = ['value', 'bound', 'numerators', 'jobs'];
const FLAGS = ['bits', 'lowest-terms'];
const $ = (id) => document.getElementById(id);
const checker = await loadModule(new URL('float-fractions.wasm', import.meta.url));

let search = null; // the search running or last run
let asked = false; // whether a search was asked for, so that an empty value is an error

function setState(state) {
  document.body.dataset.state = state;
  $('stop').disabled = state !== 'searching';
}

function readFields() {
  return {
    value: $('value').value.trim(),
    bits: $('bits').checked,
    bound: $('bound').value.trim(),
    numerators: $('numerators').value.trim(),
    jobs: $('jobs').value.trim(),
    lowestTerms: $('lowest-terms').checked,
  };
}

// The field a message of the command's is about.
function fieldOf(message) {
  for (const field of ['bound', 'numerators', 'jobs']) if (message.startsWith(`invalid ${field}`)) return field;
  return 'value';
}

function showError(message) {
  for (const field of FIELDS) {
    $(`${field}-error`).textContent = '';
    $(field).removeAttribute('aria-invalid');
  }
  $('error').textContent = message ? `float-fractions: ${message}` : '';
  if (!message) return;
  const field = fieldOf(message);
  $(`${field}-error`).textContent = message;
  $(field).setAttribute('aria-invalid', 'true');
}

function describe(text) {
  const list = $('described');
  list.replaceChildren();
  for (const line of text.split('\n').filter(Boolean)) {
    const [term, ...rest] = line.split(': ');
    const dt = document.createElement('dt');
    const dd = document.createElement('dd');
    dt.textContent = term;
    dd.textContent = rest.join(': ');
    list.append(dt, dd);
  }
}

// The question in the fields, checked as the command checks it; null, with its message shown,
// where it is not valid.
function check() {
  const fields = readFields();
  if (fields.value === '' && !asked) {
    showError('');
    describe('');
    return null;
  }
  const question = checker.parse(commandWords(fields));
  showError(question.message ?? '');
  if (question.message) {
    describe('');
    return null;
  }
  describe(checker.describe());
  return { fields, question };
}

// The link repeats the question: parameters named as the command's long options.
function updateLink() {
  const fields = readFields();
  const parameters = new URLSearchParams();
  for (const field of FIELDS) if (fields[field] !== '') parameters.set(field, fields[field]);
  if (fields.bits) parameters.set('bits', '');
  if (fields.lowestTerms) parameters.set('lowest-terms', '');
  const query = parameters.toString().replaceAll('=&', '&').replace(/=$/, '');
  history.replaceState(null, '', query ? `?${query}` : location.pathname);
}

function readLink() {
  const parameters = new URLSearchParams(location.search);
  for (const field of FIELDS) if (parameters.has(field)) $(field).value = parameters.get(field);
  for (const flag of FLAGS) $(flag).checked = parameters.has(flag);
  return parameters.has('value');
}

function duration(seconds) {
  const whole = Math.round(seconds);
  const two = (n) => String(n).padStart(2, '0');
  return whole >= 3600
    ? `${Math.floor(whole / 3600)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`
    : `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

function showProgress() {
  const { question, pairsDone, started } = search;
  const total = (question.last - question.first + 1) * question.bound;
  const done = pairsDone / total;
  const seconds = (performance.now() - started) / 1000;
  $('progress').value = done;
  $('status').textContent =
    `${(100 * done).toFixed(1)} %, ${(seconds > 0 ? pairsDone / seconds : 0).toPrecision(3)} pairs/s, ` +
    `${done > 0 ? duration((seconds * (1 - done)) / done) : '--:--'} left`;
}

function stopWorkers() {
  for (const worker of search?.workers ?? []) worker.terminate();
}

// The lines so far, as a file to download, byte for byte the command's output.
function offerDownload() {
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob(search.parts, { type: 'text/plain' }));
  link.hidden = false;
}

function shownMatches() {
  return $('lines')
    .textContent.split('\n')
    .filter(Boolean)
    .map((line) => line.split(' ').map(Number));
}

function finish() {
  const { question, fields, count, started } = search;
  stopWorkers();
  offerDownload();
  const seconds = ((performance.now() - started) / 1000).toFixed(2);
  $('progress').hidden = true;
  $('status').textContent = `Done: every pair of ${question.last - question.first + 1} numerators up to ${question.bound} searched in ${seconds} s.`;
  if (count === 0) {
    const simplest = checker.describe().match(/simplest fraction: (.*)/)[1];
    $('status').textContent += ` No fraction searched has the value; the simplest fraction that has it: ${simplest}.`;
  }
  drawFigure($('figure'), question.bits, shownMatches(), question.bound, fields.value);
  setState('done');
}

function stop() {
  if (!search || document.body.dataset.state !== 'searching') return;
  stopWorkers();
  offerDownload();
  const { question, fields, written } = search;
  const command = resumeCommand(fields, question, written + 1, question.last);
  const done = written < question.first ? 'before any numerator was searched' : `after the numerators ${question.first} to ${written}`;
  const resume = $('resume');
  resume.replaceChildren(`Stopped ${done}; resume with: `);
  const code = document.createElement('code');
  code.textContent = command;
  const link = document.createElement('a');
  const parameters = new URLSearchParams(location.search);
  parameters.set('numerators', `${written + 1}:${question.last}`);
  link.href = `?${parameters.toString().replaceAll('=&', '&').replace(/=$/, '')}`;
  link.textContent = 'or here';
  resume.append(code, ' ', link);
  resume.hidden = false;
  $('progress').hidden = true;
  $('status').textContent = `Stopped ${done}.`;
  drawFigure($('figure'), question.bits, shownMatches(), question.bound, fields.value);
  setState('done');
}

// Writes, in order, every chunk that is done and has none before it waiting.
function writeInOrder() {
  while (search.results.has(search.nextIndex)) {
    const result = search.results.get(search.nextIndex);
    search.results.delete(search.nextIndex);
    search.parts.push(result.lines);
    search.count += result.matches;
    search.written = result.last;
    if (search.shown < SHOWN_LINES && result.lines) {
      const lines = result.lines.split('\n').slice(0, SHOWN_LINES - search.shown);
      const kept = lines.filter(Boolean);
      search.shown += kept.length;
      $('lines').append(kept.map((line) => line + '\n').join(''));
    }
    ++search.nextIndex;
  }
  $('count').textContent = String(search.count);
}

// The chunk of this index, or null past the last.
function chunkAt(index) {
  const { question, chunk } = search;
  const first = question.first + index * chunk;
  return first > question.last ? null : { index, first, last: Math.min(question.last, first + chunk - 1) };
}

// Hands the worker the next chunk, unless too many are done and waiting for one before them.
function handOut(worker) {
  const most = 4 * search.workers.length;
  const next = search.nextHanded < search.nextIndex + most ? chunkAt(search.nextHanded) : null;
  if (!next) {
    search.idle.push(worker);
    return;
  }
  ++search.nextHanded;
  worker.postMessage(next);
}

function onResult(worker, { data }) {
  if (search.workers.indexOf(worker) < 0) return;
  if (data.message) {
    showError(data.message);
    stopWorkers();
    setState('error');
    return;
  }
  search.results.set(data.index, data);
  search.pairsDone += (data.last - data.first + 1) * search.question.bound;
  writeInOrder();
  if (search.written === search.question.last) {
    finish();
    return;
  }
  handOut(worker);
  for (const waiting of search.idle.splice(0)) handOut(waiting);
  const now = performance.now();
  if (now - search.drawn > 100) {
    search.drawn = now;
    showProgress();
  }
}

function run() {
  asked = true;
  if (search) stopWorkers();
  const checked = check();
  $('lines').textContent = '';
  $('count').textContent = '0';
  $('download').hidden = true;
  $('resume').hidden = true;
  $('status').textContent = '';
  $('figure').replaceChildren();
  if (!checked) {
    search = null;
    setState('error');
    return;
  }
  const { fields, question } = checked;
  const workers = Math.max(1, question.jobs || navigator.hardwareConcurrency || 4);
  search = {
    fields,
    question,
    chunk: chunkNumerators(question, workers),
    workers: [],
    idle: [],
    results: new Map(),
    nextIndex: 0,
    nextHanded: 0,
    written: question.first - 1,
    parts: [],
    shown: 0,
    count: 0,
    pairsDone: 0,
    started: performance.now(),
    drawn: 0,
  };
  setState('searching');
  if (question.first > question.last) {
    finish();
    return;
  }
  $('progress').hidden = false;
  showProgress();
  const words = commandWords(fields);
  const chunks = Math.ceil((question.last - question.first + 1) / search.chunk);
  for (let k = 0; k < Math.min(workers, chunks); ++k) {
    const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = (event) => onResult(worker, event);
    worker.onerror = (event) => {
      showError(`the worker failed: ${event.message}`);
      stopWorkers();
      setState('error');
    };
    search.workers.push(worker);
    worker.postMessage({ words });
    handOut(worker);
  }
}

$('question').addEventListener('submit', (event) => {
  event.preventDefault();
  updateLink();
  run();
});
$('stop').addEventListener('click', stop);
for (const id of [...FIELDS, ...FLAGS])
  $(id).addEventListener('input', () => {
    updateLink();
    if (document.body.dataset.state !== 'searching') setState(check() || !asked ? 'idle' : 'error');
  });
$('jobs').placeholder = String(navigator.hardwareConcurrency || 4);
if (readLink()) run();
else check();
