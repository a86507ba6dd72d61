#!/usr/bin/env python3
"""Every float-fractions example in the README's "Any value, any bound" and in the manual page's
EXAMPLES runs, prints lines and exits 0, and says what it shows: a comment beside it in the
README, a sentence before it in the manual page. Each prints what its comment promises, where the
comment names a count.

Usage: examples_test.py README.md float-fractions.1 PROGRAM
"""
import re
import shlex
import subprocess
import sys


def readme_examples(path):
    text = open(path, encoding="utf-8").read()
    section = text.split("## Any value, any bound", 1)[1].split("\n## ", 1)[0]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    examples = []
    for line in block.splitlines():
        command, _, comment = line.partition("  # ")
        examples.append((command.strip(), comment.strip()))
    return examples


def manual_examples(path):
    text = open(path, encoding="utf-8").read()
    section = text.split(".Sh EXAMPLES\n", 1)[1].split("\n.Sh ", 1)[0]
    examples, sentence, after_example = [], "", False
    for line in section.splitlines():
        if line.startswith(".Dl $ "):
            examples.append((line[len(".Dl $ ") :].replace("\\-", "-"), sentence.strip()))
            after_example = True
        elif not line.startswith("."):
            if after_example:
                sentence, after_example = "", False
            sentence += " " + line
    return examples


def main():
    readme, manual, program = sys.argv[1:4]
    failures = 0
    examples = [("README", *example) for example in readme_examples(readme)]
    examples += [("manual page", *example) for example in manual_examples(manual)]
    for where, command, comment in examples:
        words = shlex.split(command)
        if words[0] not in ("float-fractions", "build/float-fractions"):
            failures += 1
            print(f"{where}: {command!r} is not a float-fractions example")
            continue
        done = subprocess.run([program] + words[1:], capture_output=True, check=False, timeout=120)
        lines = done.stdout.decode().splitlines()
        why = ""
        if done.returncode != 0:
            why = f"exit status {done.returncode}: {done.stderr.decode()!r}"
        elif not lines:
            why = "prints nothing"
        elif not comment:
            why = "says nothing of what it shows"
        else:
            # A count the comment promises: "148 lines", "the last 78", ": 100000".
            promised = re.search(r"\b(\d+) lines\b|last (\d+)\b|: (\d+)$", comment)
            if promised:
                number = int(next(group for group in promised.groups() if group))
                got = int(lines[0]) if words.count("-c") else len(lines)
                if got != number:
                    why = f"gives {got}, not the {number} its comment says"
        if why:
            failures += 1
            print(f"{where}: {command}: {why}")
        else:
            print(f"{where}: {command}: {len(lines)} lines")
    if len(examples) < 8:
        failures += 1
        print(f"only {len(examples)} examples found")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
