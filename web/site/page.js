// The page: reads the question from its fields or its link, checks and describes it with the
// module, has search.js search it on the workers, and draws the answer.
//
// One state, `page`: the fields are what is being edited; `page.searched` is the question whose
// answer is shown, kept as it was asked. Editing a field during a search leaves the search running
// and its answer marked with the question it answers (#asked), which says when the fields ask
// another; Search asks theirs. The link and command that resume a search are made from
// `page.searched`, never from the fields or the address.
import { DEFAULT_FORMAT, commandWords, formatWords, loadModule } from './question.js';
import { PAGE_HOLDS, startSearch } from './search.js';
import { drawFigure } from './figure.js';

const SHOWN_LINES = 2000;
// The most workers the page starts: each holds an instance of the module, and a browser refuses
// instances past a hundred or so ("Cannot allocate Wasm memory"), or the tab runs out of memory.
const MOST_WORKERS = 64;
const FIELDS = ['value', 'format', 'bound', 'numerators', 'jobs'];
const FLAGS = ['bits', 'lowest-terms'];
const NAMES = { value: 'the value', format: 'the format', bound: 'the bound', numerators: 'the numerators', jobs: 'the workers' };
const $ = (id) => document.getElementById(id);
const checker = await loadModule(new URL('float-fractions.wasm', import.meta.url));

const page = {
  phase: 'idle', // idle, searching, done or error: body[data-state]
  asked: false, // whether Search was asked, so that an empty value is an error
  searched: null, // { fields, question }: the question of the answer shown
  search: null, // the scheduler's handle while it runs
  answer: null, // what has come back: parts, count, written, searched, matches, failures, phase
  generation: 0, // the search the scheduler's reports are about; an earlier one's are dropped
  editedSince: false, // a field edited during the search, so that its end leaves the focus there
};

// The one place body[data-state] is written.
function setPhase(phase) {
  const wasSearching = page.phase === 'searching';
  page.phase = phase;
  document.body.dataset.state = phase;
  $('stop').disabled = phase !== 'searching';
  // Where Stop had the focus, or nothing had it, Search takes it, so that Enter searches again.
  if (wasSearching && phase !== 'searching' && !page.editedSince) $('search').focus();
}

function readFields() {
  return {
    value: $('value').value.trim(),
    format: $('format').value,
    bits: $('bits').checked,
    bound: $('bound').value.trim(),
    numerators: $('numerators').value.trim(),
    jobs: $('jobs').value.trim(),
    lowestTerms: $('lowest-terms').checked,
  };
}

// Each field's message, checked alone (so that every field's error shows at once), then the
// question of all of them: { errors: { field: message }, question }.
function checkFields(fields) {
  const errors = {};
  // The value and the bound are checked in the format where it is one: 1e6 is a value, and 70000 a
  // bound, in binary32 and not in binary16.
  const chosen = formatWords(fields.format);
  const inFormat = checker.parse([...chosen, '--', '1']).message === undefined ? chosen : [];
  const alone = {
    value: valueWords(fields, inFormat),
    format: [...chosen, '--', '1'],
    bound: [...inFormat, '--bound', fields.bound, '--', '1'],
    numerators: [...inFormat, '--numerators', fields.numerators, '--', '1'],
    jobs: ['--jobs', fields.jobs, '--', '1'],
  };
  for (const field of FIELDS) {
    const text = fields[field];
    // An empty format is none the chooser offers: only a link can ask it, and the command refuses it.
    if (text === '' && field !== 'value' && field !== 'format') continue;
    if (text === '' && !page.asked) continue;
    // The module takes its words ended by NUL bytes: a NUL would split one into more, and no
    // control character belongs in a value.
    if (/[\x00-\x1f\x7f]/.test(text)) {
      errors[field] = `invalid ${field} ${checker.quoted(text)}: a control character cannot be part of it`;
      continue;
    }
    const message = checker.parse(alone[field]).message;
    if (field === 'jobs') {
      // The page's own limit, in every message about the workers, never the command's.
      const limit = `from 1 to ${MOST_WORKERS}, the most workers the page starts`;
      if (message === undefined ? Number(text) > MOST_WORKERS : message.includes('out of range'))
        errors.jobs = `invalid jobs ${checker.quoted(text)}: out of range: must be ${limit}`;
      else if (message !== undefined) errors.jobs = `invalid jobs ${checker.quoted(text)}: must be a whole number ${limit}`;
      continue;
    }
    if (message !== undefined) errors[field] = message;
  }
  if (Object.keys(errors).length > 0 || (fields.value === '' && !page.asked)) return { errors, question: null };
  const question = checker.parse(commandWords(fields));
  if (question.message !== undefined) return { errors: { [question.field]: question.message }, question: null };
  return { errors, question };
}

// The words that ask for the value alone, in the format where it is one (else in binary32).
function valueWords(fields, inFormat) {
  return [...inFormat, ...(fields.bits ? ['--bits'] : []), '--', fields.value];
}

// The value's description where the value is one in the format, whatever the other fields say:
// a bound in error leaves the value valid. Empty where it is not.
function valueDescription(fields, errors) {
  if (fields.value === '' || errors.value || errors.format) return '';
  return checker.parse(valueWords(fields, formatWords(fields.format))).message === undefined ? checker.describe() : '';
}

function showErrors(errors) {
  for (const field of FIELDS) {
    $(`${field}-error`).textContent = errors[field] ?? '';
    if (errors[field]) $(field).setAttribute('aria-invalid', 'true');
    else $(field).removeAttribute('aria-invalid');
  }
  const named = FIELDS.filter((field) => errors[field]).map((field) => NAMES[field]);
  const list = named.length > 1 ? `${named.slice(0, -1).join(', ')} and ${named.at(-1)}` : named[0];
  $('error').textContent = named.length === 0 ? '' : `Nothing searched: correct ${list}, as said beside ${named.length > 1 ? 'each' : 'it'}.`;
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

// The fields checked, their errors and description shown: the question, or null.
function check() {
  const fields = readFields();
  const { errors, question } = checkFields(fields);
  showErrors(errors);
  describe(question ? checker.describe() : valueDescription(fields, errors));
  // Last, as it asks the module another question.
  showDefaultBound(fields);
  return question;
}

// The bound the command takes where none is given, which is the format's (65519 in binary16).
function showDefaultBound(fields) {
  const inFormat = checker.parse([...formatWords(fields.format), '--', '1']);
  if (inFormat.message === undefined) $('bound').placeholder = String(inFormat.bound);
}

// A link to the question in these fields, written as the README writes it: `/` and `:` as they
// are, a flag without `=`, every other character a parameter's value could be misread by escaped.
function linkTo(fields) {
  const parameters = [];
  const escaped = (text) => encodeURIComponent(text).replaceAll('%2F', '/').replaceAll('%3A', ':');
  // The format only where it is not binary32, as in the command's words.
  const given = (field) => (field === 'format' ? fields.format !== DEFAULT_FORMAT : fields[field] !== '');
  for (const field of FIELDS) if (given(field)) parameters.push(`${field}=${escaped(fields[field])}`);
  if (fields.bits) parameters.push('bits');
  if (fields.lowestTerms) parameters.push('lowest-terms');
  return parameters.length > 0 ? `?${parameters.join('&')}` : location.pathname;
}

// The link's parameters, read leniently: a `+` is a plus (no value here holds a space), a flag is
// on bare or with any value but no, 0, false or off. Returns whether it asks a value.
function readLink() {
  const parameters = new Map();
  for (const part of location.search.slice(1).split('&').filter(Boolean)) {
    const equals = part.indexOf('=');
    const [name, value] = equals < 0 ? [part, ''] : [part.slice(0, equals), part.slice(equals + 1)];
    const decode = (text) => {
      try {
        return decodeURIComponent(text);
      } catch {
        return text;
      }
    };
    parameters.set(decode(name), decode(value));
  }
  for (const field of FIELDS) if (field !== 'format' && parameters.has(field)) $(field).value = parameters.get(field);
  // An empty format is one the link asks, as the command takes --format '': refused beside the
  // chooser, not searched in binary32 without a word.
  chooseFormat(parameters.has('format') ? parameters.get('format').trim() : DEFAULT_FORMAT);
  for (const flag of FLAGS)
    $(flag).checked = parameters.has(flag) && !/^(no|0|false|off)$/i.test(parameters.get(flag).trim());
  return parameters.has('value');
}

// The chooser set to the format a link names, as the command takes it (an alias, any case) and
// shown by its own name. A name that is no format is kept as an option of its own, so that its
// message shows beside the chooser and nothing is searched.
function chooseFormat(text) {
  const chooser = $('format');
  const named = /[\x00-\x1f\x7f]/.test(text) ? null : checker.parse(['--format', text, '--', '1']);
  if (named && named.message === undefined) {
    chooser.value = named.format.name;
    return;
  }
  const option = document.createElement('option');
  option.value = text;
  option.textContent = text === '' ? '(none named)' : text;
  option.dataset.fromLink = '';
  chooser.append(option);
  chooser.value = text;
}

// The module holds one question at a time, the fields' as they are edited: what only the searched
// question can answer (its chunks, its simplest fraction, the command that resumes it) is asked
// with its words parsed again. Nothing else needs the fields' question back: check() parses them
// before it describes them.
function askSearched(ask) {
  checker.parse(commandWords(page.searched.fields));
  return ask(checker);
}

// The searched question's command for the numerators first .. last, and its link.
function commandFor(first, last) {
  return askSearched((asked) => asked.resume(first, last));
}

function linkFor({ fields }, first, last) {
  return linkTo({ ...fields, numerators: `${first}:${last}` });
}

function duration(seconds) {
  const whole = Math.round(seconds);
  const two = (n) => String(n).padStart(2, '0');
  return whole >= 3600
    ? `${Math.floor(whole / 3600)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`
    : `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

const numeratorsIn = ({ first, last }) => last - first + 1;

function showProgress() {
  const { question } = page.searched;
  const done = page.answer.searched / numeratorsIn(question);
  const pairs = page.answer.searched * question.bound;
  const seconds = (performance.now() - page.answer.started) / 1000;
  $('progress').value = done;
  $('status').textContent =
    `${(100 * done).toFixed(1)} %, ${(seconds > 0 ? pairs / seconds : 0).toPrecision(3)} pairs/s, ` +
    `${done > 0 ? duration((seconds * (1 - done)) / done) : '--:--'} left`;
}

// Says which question the answer is to, and whether the fields now ask another: one whose lines
// differ, whatever the words (0.1 and 1/10 ask the same).
function showAsked() {
  const { question } = page.searched;
  const now = checkFields(readFields()).question;
  const same = now !== null && now.format.name === question.format.name &&
    ['value', 'bound', 'first', 'last', 'lowestTerms'].every((key) => now[key] === question[key]);
  $('asked-command').textContent = commandFor(question.first, question.last);
  $('asked-changed').hidden = same;
  $('asked').hidden = false;
}

// A search that ends fast may end before every worker has said it could not start: the note
// counts those that said so, and, once the search has ended, says how many it went on with.
function showWorkerFailures(searchedWith) {
  const { failures } = page.answer;
  if (failures.length === 0) return;
  const asked = page.answer.workers;
  const rest = searchedWith === undefined ? `the search goes on with ${page.search?.started() ?? 0}`
                                           : `the search went on with ${searchedWith}`;
  $('note').textContent = `${failures.length} of the ${asked} workers asked for could not start or failed (${failures.at(-1)}); ${rest}.`;
}

// The lines so far, as a file to download, byte for byte the command's output.
function offerDownload() {
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob(page.answer.parts, { type: 'text/plain' }));
  link.hidden = false;
}

// The rows the figure asks the module for: those of the question searched at its format's largest
// bound, so that a nearest denominator past the bound is known to be, and left out. The module
// holds that question until the figure is drawn.
function figureRows() {
  const bound = askSearched((asked) => asked.largestBound());
  checker.parse(commandWords({ ...page.searched.fields, bound: String(bound) }));
  return { bound, row: (i) => checker.row(i), integer: (n) => checker.integer(n) };
}

function drawAnswer() {
  const { fields, question } = page.searched;
  // The matches kept are every one of the numerators written, or, where the lines shown were cut
  // at SHOWN_LINES, of those before the last one kept.
  const { matches, written, cut } = page.answer;
  const last = cut ? matches.at(-1)[0] - 1 : written;
  const drawn = drawFigure($('figure'), question.value, question.format, matches, question.bound, question.first, last,
                           figureRows(), fields.value);
  // An SVG element has no hidden property: the attribute, which the style sheet honours.
  $('figure').toggleAttribute('hidden', !drawn);
}

function onLines(lines, matches, last) {
  const answer = page.answer;
  answer.parts.push(lines);
  answer.count += matches;
  answer.written = last;
  // The lines shown, up to SHOWN_LINES, found in a piece of megabytes without splitting all of it.
  if (lines && !answer.cut) {
    let end = 0;
    for (let shown = answer.matches.length; shown < SHOWN_LINES && end < lines.length; ++shown) end = lines.indexOf('\n', end) + 1;
    if (end < lines.length) answer.cut = true;
    const shown = lines.slice(0, end);
    if (shown) {
      answer.matches.push(...shown.slice(0, -1).split('\n').map((line) => line.split(' ').map(Number)));
      $('lines').append(shown);
    }
  }
  $('count').textContent = String(answer.count);
}

function onProgress(numerators) {
  page.answer.searched = numerators;
  const now = performance.now();
  if (now - page.answer.drawn > 100) {
    page.answer.drawn = now;
    showProgress();
  }
}

function onWorkerFailed(reason) {
  page.answer.failures.push(reason);
  showWorkerFailures();
}

const mebibytes = (bytes) => `${bytes / 2 ** 20} MiB`;

// Where the answer is larger than the page holds: why, and what it keeps.
function fullText(last, numerator) {
  const { question } = page.searched;
  const why = numerator === undefined
    ? `${mebibytes(PAGE_HOLDS)} of lines`
    : `as the numerator ${numerator} alone has more than ${mebibytes(checker.searchBudget())} of lines`;
  const kept = last < question.first
    ? 'it keeps no line'
    : `it keeps the ${page.answer.count} lines of the numerators ${question.first} to ${last}`;
  return `Cut short: the answer is larger than the page holds, ${why}; ${kept}, and the command below gives the rest.`;
}

function onEnd({ how, last, message, numerator }) {
  const { question } = page.searched;
  const searchedWith = page.search?.searchedWith() ?? 0;
  page.search = null;
  offerDownload();
  $('progress').hidden = true;
  showWorkerFailures(searchedWith);
  if (how === 'done') {
    const seconds = ((performance.now() - page.answer.started) / 1000).toFixed(2);
    $('status').textContent =
      `Done: the numerators ${question.first} to ${question.last}, each against every denominator up to ${question.bound}, searched in ${seconds} s.`;
    if (page.answer.count === 0) {
      // The limit is the format's: past it the format's integers are not every integer.
      const [simplest, mostTerm] = askSearched((asked) => [asked.simplest(), asked.simplestMaxTerm()]);
      $('status').textContent += simplest
        ? ` No fraction searched has the value; the simplest fraction that has it: ${simplest}.`
        : ` No fraction searched has the value, nor any with both terms up to ${mostTerm}.`;
    }
  } else {
    const done = last < question.first ? 'before any numerator was searched' : `after the numerators ${question.first} to ${last}`;
    const resume = $('resume');
    // The status says where it stopped; this line, once, how to go on.
    resume.replaceChildren('Resume with: ');
    const code = document.createElement('code');
    code.textContent = commandFor(last + 1, question.last);
    const link = document.createElement('a');
    link.href = linkFor(page.searched, last + 1, question.last);
    link.textContent = 'or here';
    resume.append(code, ' ', link);
    resume.hidden = false;
    $('status').textContent = how === 'full' ? fullText(last, numerator) : `${how === 'stopped' ? 'Stopped' : 'Cut short'} ${done}.`;
    if (message) $('error').textContent = `float-fractions: ${message}`;
  }
  drawAnswer();
  page.answer.phase = how === 'failed' ? 'error' : 'done';
  setPhase(page.answer.phase);
}

function clearAnswer() {
  $('lines').textContent = '';
  $('count').textContent = '0';
  $('download').hidden = true;
  $('resume').hidden = true;
  $('status').textContent = '';
  $('note').textContent = '';
  $('asked').hidden = true;
  $('figure').replaceChildren();
  $('figure').toggleAttribute('hidden', true);
}

// The reports of the search of this generation only, so that one replaced by a new one is silent.
function reportsOf(generation) {
  const current = (report) => (...values) => generation === page.generation && report(...values);
  return { onLines: current(onLines), onProgress: current(onProgress), onWorkerFailed: current(onWorkerFailed), onEnd: current(onEnd) };
}

function run() {
  page.asked = true;
  ++page.generation;
  page.search?.stop();
  page.search = null;
  const question = check();
  clearAnswer();
  if (!question) {
    page.searched = null;
    page.answer = null;
    setPhase('error');
    return;
  }
  const fields = readFields();
  page.searched = { fields, question };
  page.editedSince = false;
  const workers = question.jobs || Math.min(MOST_WORKERS, navigator.hardwareConcurrency || 4);
  page.answer = { parts: [], count: 0, written: question.first - 1, searched: 0, matches: [], failures: [], workers, started: performance.now(), drawn: 0, phase: 'searching' };
  showAsked();
  if (question.first > question.last) {
    offerDownload();
    $('status').textContent = `No numerator is in ${fields.numerators} up to the bound ${question.bound}: nothing to search.`;
    page.answer.phase = 'done';
    setPhase('done');
    return;
  }
  setPhase('searching');
  $('progress').hidden = false;
  showProgress();
  page.search = startSearch({
    words: commandWords(fields),
    first: question.first,
    last: question.last,
    chunkStarts: askSearched((asked) => asked.chunkStarts(workers)),
    count: workers,
    makeWorker: () => new Worker(new URL('worker.js', import.meta.url), { type: 'module' }),
    ...reportsOf(page.generation),
  });
}

function stop() {
  if (page.phase === 'searching') page.search?.stop();
}

// The address follows the fields a moment after the last keystroke: a browser throttles an address
// rewritten at every key, and would leave it behind the fields.
let addressUpdate = 0;
function followFields(delay) {
  clearTimeout(addressUpdate);
  addressUpdate = setTimeout(() => history.replaceState(null, '', linkTo(readFields())), delay);
}

$('question').addEventListener('submit', (event) => {
  event.preventDefault();
  clearTimeout(addressUpdate);
  history.replaceState(null, '', linkTo(readFields()));
  run();
});
$('stop').addEventListener('click', stop);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && page.phase === 'searching') {
    event.preventDefault();
    stop();
  }
});
// A list reports a choice by change (by input as well in some browsers, not in all: WebDriver's
// choice fires change alone), a text field every key by input.
for (const id of [...FIELDS, ...FLAGS])
  $(id).addEventListener(id === 'format' ? 'change' : 'input', () => {
    // A format chosen from the list replaces one a link named that is none.
    if (id === 'format')
      for (const option of $('format').querySelectorAll('option[data-from-link]')) if (!option.selected) option.remove();
    followFields(150);
    const question = check();
    if (page.searched) showAsked();
    if (page.phase === 'searching') page.editedSince = true;
    // An answer stays shown, marked with its question; the fields' errors come first.
    else setPhase(!question && page.asked ? 'error' : (page.answer?.phase ?? 'idle'));
  });
$('jobs').placeholder = String(Math.min(MOST_WORKERS, navigator.hardwareConcurrency || 4));
if (readLink()) run();
else check();
