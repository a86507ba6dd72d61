// The Node tests' harness: each check runs on after another fails, and the process ends with the
// count, 0 only when every check passed.
import { exit } from 'node:process';

let failures = 0;

export function check(name, test) {
  try {
    test();
  } catch (error) {
    ++failures;
    console.log(`FAILED ${name}: ${(error.stack ?? error.message).slice(0, 2000)}`);
  }
}

export function finish() {
  console.log(failures === 0 ? 'every check passed' : `${failures} failed`);
  exit(failures === 0 ? 0 : 1);
}
