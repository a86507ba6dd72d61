#!/usr/bin/env python3
"""The page in headless Chromium, as its users run it, served on 127.0.0.1 by a static server:
its answers against the native float-fractions, byte for byte, for every form of value, every
format, ranges, lowest terms and any number of workers the page starts, and with workers whose module the server
refuses; bad input, every field's message at once beside it, and control characters that would
split a command word, none of which runs a search; the links the README writes and the page
writes, read leniently, the format's by any of its names; the format chooser, and the figure in
binary64 and binary16; Stop and Escape, which keep a prefix of the answer and give the command
and link of the question searched (whatever the fields say since), the resumed command giving the
rest; the keyboard's order and visible focus; the page at a phone's width; bounds to 2^53 - 1 in
the fields, the link and the command; and answers larger than the page holds, cut at whole lines
with the command that gives the rest.

Usage: page_test.py SITE_FOLDER FLOAT_FRACTIONS CHROMIUM CHROMEDRIVER
"""
import fractions
import functools
import hashlib
import http.server
import math
import os
import re
import shlex
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # How many more times the module may be fetched, None for always: a worker refused it fails
    # to load it, as one does that the browser has no memory for.
    module_fetches_left = None

    def log_message(self, *arguments):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        if self.path.split("?")[0].endswith(".wasm") and QuietHandler.module_fetches_left is not None:
            if QuietHandler.module_fetches_left <= 0:
                self.send_error(503, "refused by the test")
                return
            QuietHandler.module_fetches_left -= 1
        super().do_GET()


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    # A fetch the page gives up on (a worker ended) is no failure of the test's.
    server.handle_error = lambda request, address: None
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


def browser(chromium, chromedriver):
    options = Options()
    options.binary_location = chromium
    for argument in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync"):
        options.add_argument(argument)
    # Chromium's sandbox will not start as root; the users of the page are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(chromedriver), options=options)


class Page:
    def __init__(self, driver, base):
        self.driver, self.base = driver, base

    def open(self, **parameters):
        query = "&".join(
            urllib.parse.quote(name) + ("" if value is True else "=" + urllib.parse.quote(value, safe=""))
            for name, value in parameters.items())
        self.driver.get(self.base + ("?" + query if query else ""))

    def state(self):
        return self.driver.execute_script("return document.body.dataset.state")

    def wait(self, *states, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.state() in states:
                return self.state()
            time.sleep(0.05)
        raise AssertionError(f"still {self.state()} after {seconds} s, not {states}")

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def download(self):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(document.getElementById('download').href).then((r) => r.text()).then(done)")


PRECISION = {"binary16": 11, "bfloat16": 8, "binary32": 24, "binary64": 53}
MIN_EXPONENT = {"binary16": -14, "bfloat16": -126, "binary32": -126, "binary64": -1022}


def in_format(n, precision):
    """The integer n in a format of precision bits, rounded to nearest with ties to even."""
    shift = max(0, n.bit_length() - precision)
    if shift == 0:
        return n
    kept, rest, half = n >> shift, n & ((1 << shift) - 1), 1 << (shift - 1)
    return (kept + (rest > half or (rest == half and kept & 1))) << shift


def pair_of(title):
    """The pair i, j of a point of the figure, from its title "i/j" (and what they are in F)."""
    i, j = re.match(r"(\d+)/(\d+)", title).groups()
    return int(i), int(j)


def band_of_description(description, format_name):
    """The band of the figure as the interval float-fractions --describe prints gives it: its ends in
    units of half the spacing above q, and whether they are in."""
    lines = dict(line.split(": ", 1) for line in description.split("\n") if line)
    q = fractions.Fraction(lines["exact value"])
    opening, low, high, closing = re.match(r"([\[(])(\S+), (\S+)([\])])", lines["rounded from"]).groups()
    top = q.numerator.bit_length() - q.denominator.bit_length()
    top += 1 if fractions.Fraction(2) ** (top + 1) <= q else (-1 if fractions.Fraction(2) ** top > q else 0)
    h = fractions.Fraction(2) ** (max(top, MIN_EXPONENT[format_name]) - (PRECISION[format_name] - 1) - 1)
    return (fractions.Fraction(low) - q) / h, (fractions.Fraction(high) - q) / h, opening == "[" and closing == "]"


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_links():
    """The links of the README's "In a browser" section, as it writes them."""
    with open(README, encoding="utf-8") as file:
        text = file.read()
    section = text.split("## In a browser", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"`(\?value=[^`]*)`", section)


def query_of(url):
    """A link's parameters as the page reads them: in order, a bare flag with the value True."""
    query = urllib.parse.urlparse(url).query
    return [(urllib.parse.unquote(name), True if not equals else urllib.parse.unquote(value))
            for name, equals, value in (part.partition("=") for part in query.split("&") if part)]


def main():
    site, program, chromium, chromedriver = sys.argv[1:5]
    server, base = serve(site)
    driver = browser(chromium, chromedriver)
    page = Page(driver, base)
    failures = []
    checks = 0

    def check(name, condition, detail=""):
        nonlocal checks
        checks += 1
        if not condition:
            failures.append(f"{name}: {detail}")
            print(f"FAILED {name}: {detail}"[:3000])

    def native(words):
        return subprocess.run([program] + words, capture_output=True, check=False, timeout=300)

    def script(code, *arguments):
        return driver.execute_script(code, *arguments)

    def active():
        return script("return document.activeElement.id")

    def page_text():
        return script("return document.body.innerText")

    def legend_of():
        """The figure's legend: (the fraction named, or None for the rest, its fractions, their matches)."""
        entries = []
        for text in script("return [...document.querySelectorAll('#figure text.legend')].map((t) => t.textContent)"):
            named = re.fullmatch(r"(\d+/\d+) ×(\d+)", text)
            rest = re.fullmatch(r"(\d+) (?:other )?fractions? ×(\d+)", text)
            entries.append((named[1], 1, int(named[2])) if named else (None, int(rest[1]), int(rest[2])) if rest
                           else (text, 0, 0))
        return entries

    # The answers, byte for byte: (link parameters, the command's words).
    answers = [
        ({"value": "14277/99938"}, ["14277/99938"]),
        ({"value": "0.1", "bound": "2000"}, ["--bound", "2000", "0.1"]),
        ({"value": "0x1.24930ap-3", "numerators": "14200:14300", "jobs": "3"},
         ["--numerators", "14200:14300", "0x1.24930ap-3"]),
        ({"value": "3F800001", "bits": True, "bound": "5592420", "numerators": "5592400:5592420"},
         ["--bits", "--bound", "5592420", "--numerators", "5592400:5592420", "3F800001"]),
        ({"value": "5/3", "bound": "20000", "lowest-terms": True}, ["--lowest-terms", "--bound", "20000", "5/3"]),
        ({"value": "1/3", "numerators": "9:8"}, ["--numerators", "9:8", "1/3"]),
        ({"value": "1", "bound": "16777216", "numerators": "16777200:16777216"},
         ["--bound", "16777216", "--numerators", "16777200:16777216", "1"]),
        ({"value": "1e+2", "bound": "5000"}, ["--bound", "5000", "1e+2"]),
    ]
    # Up to the most workers the page starts, which its help says.
    for jobs in ("1", "2", "5", "8", "64"):
        answers.append(({"value": "1", "bound": "30000", "jobs": jobs}, ["--bound", "30000", "1"]))
    for parameters, words in answers:
        page.open(**parameters)
        state = page.wait("done", "error")
        expected = native(words).stdout.decode()
        got = page.download() if state == "done" else None
        check(f"the answer to {parameters}", state == "done" and got == expected,
              f"state {state}, {len(got or '')} bytes against {len(expected)}: {(got or '')[:200]!r}")
        count = str(expected.count("\n"))
        check(f"the count of {parameters}", page.text("count") == count, f"{page.text('count')} not {count}")
    check("the workers' limit in the help", "from 1 to 64" in page.text("jobs-help"), page.text("jobs-help"))

    # Ranges with no numerator in them say so, and no count on the page is negative.
    for parameters in ({"value": "1/3", "numerators": "5:3", "bound": "1000"},
                       {"value": "1/3", "numerators": "2000:3000", "bound": "1000"}):
        page.open(**parameters)
        state = page.wait("done", "error")
        text = page.text("answer")
        check(f"the empty range {parameters}",
              state == "done" and page.text("status").startswith(f"No numerator is in {parameters['numerators']}")
              and page.text("count") == "0" and not re.search(r"-\d", text), f"{state}: {page.text('status')!r}")

    # What was searched: the command's description.
    page.open(value="0.1", bound="100")
    page.wait("done")
    described = page.text("described").split("\n")
    expected = native(["--describe", "0.1"]).stdout.decode().split("\n")
    check("the description", described[1] == expected[0].split(": ")[1] and described[-1] == "1/10",
          f"{described} against {expected}")
    # And in another format: the value's bits at its width, as float-fractions -f F --describe says.
    for format_name, value in (("binary64", "0.1"), ("binary16", "1/3")):
        page.open(value=value, format=format_name, bound="100")
        page.wait("done")
        described = page.text("described").split("\n")
        expected = native(["-f", format_name, "--describe", value]).stdout.decode().split("\n")
        check(f"the description in {format_name}", described[1] == expected[0].split(": ")[1]
              and described[-1] == expected[3].split(": ")[1], f"{described} against {expected}")

    # The figure of the program's question: its 148 matches inside the band, and misses around.
    page.open(value="14277/99938")
    page.wait("done")
    matches = script("return document.querySelectorAll('#figure circle.match').length")
    misses = script("return document.querySelectorAll('#figure circle.miss').length")
    check("the figure", matches == 148 and misses > 20, f"{matches} matches and {misses} misses drawn")
    # Its legend: the fractions in lowest terms the matches drawn are multiples of, those named
    # and the count of the rest adding up to all of them, and their matches to every match drawn.
    drawn = [pair_of(text) for text in script(
        "return [...document.querySelectorAll('#figure circle.match title')].map((t) => t.textContent)")]
    distinct = {(i // math.gcd(i, j), j // math.gcd(i, j)) for i, j in drawn}
    legend = legend_of()
    check("the figure's legend", len(legend) >= 1 and sum(fractions for _, fractions, _ in legend) == len(distinct)
          and sum(count for _, _, count in legend) == len(drawn), f"{legend} for {len(distinct)} and {len(drawn)}")

    # A figure for every answer, its labels inside it; none, and no room kept for it, without a
    # match.
    for parameters in ({"value": "14277/99938"}, {"value": "355/113", "numerators": "1:30000"},
                       {"value": "0.1", "bound": "2000"},
                       {"value": "1", "bound": "2147483647", "numerators": "2147483640:2147483647"},
                       {"value": "5/3", "bound": "16777216", "numerators": "16777000:16777216"}):
        page.open(**parameters)
        page.wait("done")
        outside = script("const box = document.getElementById('figure').getBoundingClientRect();"
                         "return [...document.querySelectorAll('#figure text')].map((t) => [t.textContent, t.getBoundingClientRect()])"
                         ".filter(([, b]) => b.left < box.left || b.top < box.top || b.right > box.right || b.bottom > box.bottom)"
                         ".map(([text]) => text)")
        shown = script("return document.querySelectorAll('#figure circle.match').length")
        check(f"the figure of {parameters}", shown > 1 and outside == [], f"{shown} matches; outside: {outside}")
    page.open(value="1/3", bound="2")
    page.wait("done")
    height = script("return document.getElementById('figure').getBoundingClientRect().height")
    check("no figure without a match", page.text("count") == "0" and height == 0, height)

    # Every format, by the chooser's name and by the names people type: the bytes of float-fractions
    # asked the same, the chooser showing the format by its own name, the format in the command the
    # answer restates (which, run, gives the same bytes), and in the link the page writes for it
    # (none for binary32, as before there was a choice).
    in_formats = [
        ({"value": "1/3", "format": "half"}, ["--format", "half", "1/3"], "binary16"),
        ({"value": "14277/99938", "format": "binary64"}, ["-f", "binary64", "14277/99938"], "binary64"),
        ({"value": "0.1", "format": "DOUBLE", "bound": "100000", "numerators": "1:5000", "jobs": "3"},
         ["-f", "double", "-b", "100000", "-n", "1:5000", "0.1"], "binary64"),
        ({"value": "0.1", "format": "BFloat16", "bound": "5000"}, ["-f", "bfloat16", "-b", "5000", "0.1"], "bfloat16"),
        ({"value": "3555", "bits": True, "format": "Float16", "bound": "5000", "lowest-terms": True},
         ["-f", "binary16", "--bits", "--lowest-terms", "-b", "5000", "3555"], "binary16"),
        ({"value": "5/3", "format": "float32", "bound": "2000"}, ["-b", "2000", "5/3"], "binary32"),
    ]
    for parameters, words, name in in_formats:
        page.open(**parameters)
        state = page.wait("done", "error", seconds=300)
        expected = native(words).stdout.decode()
        got = page.download() if state == "done" else None
        check(f"the answer to {parameters}", state == "done" and got == expected and expected != "",
              f"state {state}, {len(got or '')} bytes against {len(expected)}: {(got or '')[:200]!r}")
        count = str(expected.count("\n"))
        check(f"the count of {parameters}", page.text("count") == count, f"{page.text('count')} not {count}")
        chosen = script("return document.getElementById('format').value")
        asked = shlex.split(page.text("asked-command"))
        said = asked[asked.index("--format") + 1] if "--format" in asked else "binary32"
        restated = native(asked[1:]).stdout.decode() if asked[:1] == ["float-fractions"] else None
        check(f"the format of {parameters}", chosen == name and said == name and restated == expected,
              f"chosen {chosen}, asked {asked}")
        driver.find_element(By.ID, "search").click()
        page.wait("done", "error", seconds=300)
        written = dict(query_of(driver.current_url))
        check(f"the link of {parameters}", written.get("format") == (None if name == "binary32" else name)
              and written.get("value") == parameters["value"], driver.current_url)
    # The whole domain of binary16, as the command counts it, and binary64's one line.
    page.open(value="1/3", format="binary16", bound="65519")
    page.wait("done", "error", seconds=300)
    counted = native(["-f", "half", "-c", "1/3"]).stdout.decode().strip()
    check("binary16's whole domain", page.text("count") == counted == "548383", f"{page.text('count')} not {counted}")
    page.open(value="14277/99938", format="binary64")
    page.wait("done", "error")
    check("binary64's one line", page.download() == "14277 99938\n", page.text("count"))

    # The figure in binary64, binary16 and bfloat16: in units of half the format's spacing above q
    # (2^(e-1), q = M 2^e with M of p bits), its labels inside it, its matches the command's lines.
    half = lambda x: struct.unpack("<e", struct.pack("<e", x))[0]
    for parameters, words, q, precision in (
            ({"value": "14277/99938", "format": "binary64"}, ["-f", "binary64", "14277/99938"], 14277 / 99938, 53),
            ({"value": "1/3", "format": "binary16", "bound": "2000"}, ["-f", "binary16", "-b", "2000", "1/3"],
             half(1 / 3), 11),
            ({"value": "0.1", "format": "bfloat16", "bound": "3000"}, ["-f", "bfloat16", "-b", "3000", "0.1"],
             None, 8)):
        page.open(**parameters)
        page.wait("done")
        lines = {line for line in native(words).stdout.decode().split("\n") if line}
        drawn = {"%d %d" % pair_of(title) for title in script(
            "return [...document.querySelectorAll('#figure circle.match title')].map((t) => t.textContent)")}
        # i'/j' where a term of a point is rounded in the format, and the axis logarithmic outside
        # the band where it reaches past 4 units.
        every_pair = [pair_of(title) for title in script(
            "return [...document.querySelectorAll('#figure circle title')].map((t) => t.textContent)")]
        quotient = "i'/j'" if any(in_format(i, precision) != i or in_format(j, precision) != j for i, j in every_pair) \
            else "i/j"
        logarithmic = any(label.startswith("2^") or (label.isdigit() and int(label) > 4) for label in script(
            "return [...document.querySelectorAll('#figure text.units')].map((t) => t.textContent)"))
        outside = script("const box = document.getElementById('figure').getBoundingClientRect();"
                         "return [...document.querySelectorAll('#figure text')].map((t) => [t.textContent, t.getBoundingClientRect()])"
                         ".filter(([, b]) => b.left < box.left || b.top < box.top || b.right > box.right || b.bottom > box.bottom)"
                         ".map(([text]) => text)")
        labels = script("return [...document.querySelectorAll('#figure text')].map((t) => t.textContent)")
        # 0.1 in bfloat16, from its top 16 bits of binary32, rounded to nearest: 0x3DCD.
        q = q if q is not None else struct.unpack(">f", bytes.fromhex("3DCD0000"))[0]
        e = math.frexp(q)[1] - 1 - (precision - 1)
        check(f"the figure of {parameters}",
              drawn and drawn <= lines and len(drawn) >= min(8, len(lines)) and outside == [] and
              f"q = {parameters['value']} in {parameters['format']}" in labels and
              f"{quotient} - q, in units of 2^{e - 1}{' (log outside the band)' if logarithmic else ''}" in labels,
              f"{len(drawn)} of {len(lines)} drawn; {labels}; outside: {outside}")

    # Past 2^p the search divides i and j in the format (2049 is 2048 in binary16): every point is
    # placed by that quotient, every match inside the band and every miss outside it, and the
    # caption says so; the matches drawn are the command's lines of the numerators they span, and
    # the legend counts each of them under the fraction of its quotient in lowest terms.
    for parameters, words, format_name in (
            ({"value": "1/3", "format": "binary16", "numerators": "2049:2400"}, ["-f", "binary16", "-n", "2049:2400", "1/3"],
             "binary16"),
            ({"value": "1/3", "format": "bfloat16", "bound": "3000"}, ["-f", "bfloat16", "-b", "3000", "1/3"], "bfloat16"),
            ({"value": "5/3", "format": "binary16", "numerators": "60000:65519"},
             ["-f", "binary16", "-n", "60000:65519", "5/3"], "binary16")):
        page.open(**parameters)
        page.wait("done")
        precision = PRECISION[format_name]
        lines = [tuple(map(int, line.split())) for line in native(words).stdout.decode().split("\n") if line]
        circles = script("const band = document.querySelector('#figure rect.band').getBBox();"
                         "return [...document.querySelectorAll('#figure circle:not(.key)')].map((c) => ["
                         "c.classList.contains('match'), c.querySelector('title').textContent, +c.getAttribute('cy'),"
                         "c.dataset.fraction ?? null, band.y, band.y + band.height])")
        matches = [(pair_of(title), fraction) for match, title, _, fraction, _, _ in circles if match]
        span = (min(i for (i, _), _ in matches), max(i for (i, _), _ in matches))
        inside = [title for match, title, cy, _, top, bottom in circles if match and not top - 0.01 <= cy <= bottom + 0.01]
        outside = [title for match, title, cy, _, top, bottom in circles if not match and top + 0.01 < cy < bottom - 0.01]
        check(f"the figure's points by {format_name}'s quotient for {parameters}",
              sorted(pair for pair, _ in matches) == [pair for pair in lines if span[0] <= pair[0] <= span[1]]
              and inside == [] and outside == [], f"{len(matches)} matches; outside the band {inside[:5]}, "
              f"inside it {outside[:5]}")
        labels = script("return [...document.querySelectorAll('#figure text')].map((t) => t.textContent)")
        check(f"the figure's caption for {parameters}",
              any(label.startswith("i'/j' - q, in units of ") for label in labels) and
              f"i', j': i and j in {format_name}, whose quotient the search rounds: the same up to "
              f"{2 ** precision}, rounded past it" in labels, labels)
        # The fraction of each match: its quotient in the format, in lowest terms.
        def fraction_of(i, j):
            I, J = in_format(i, precision), in_format(j, precision)
            return f"{I // math.gcd(I, J)}/{J // math.gcd(I, J)}"
        wrong = [(pair, fraction) for pair, fraction in matches if fraction != fraction_of(*pair)]
        legend = legend_of()
        named = {fraction: count for fraction, _, count in legend if fraction is not None}
        counted = {}
        for _, fraction in matches:
            counted[fraction] = counted.get(fraction, 0) + 1
        rest = [(fractions_left, count) for fraction, fractions_left, count in legend if fraction is None]
        check(f"the figure's legend for {parameters}",
              wrong == [] and all(counted.get(fraction) == count for fraction, count in named.items()) and
              sum(count for _, _, count in legend) == len(matches) and
              sum(fractions_left for fractions_left, _ in rest) == len(set(counted) - set(named)),
              f"{legend}; {wrong[:3]}")

    # A dense figure is in colour: every match filled with its legend's colour, none grey, each
    # drawn over the misses.
    for parameters in ({"value": "14277/99938"}, {"value": "1/3", "format": "binary16", "numerators": "2049:2400"}):
        page.open(**parameters)
        page.wait("done")
        fills = script("const fill = (e) => getComputedStyle(e).fill;"
                       "const keys = [...document.querySelectorAll('#figure circle.key')];"
                       "const texts = [...document.querySelectorAll('#figure text.legend')].map((t) => t.textContent);"
                       "const keyOf = (f) => { const k = texts.findIndex((t) => t.startsWith(f + ' ×'));"
                       "  return fill(keys[k >= 0 ? k : keys.length - 1]); };"
                       "return [...document.querySelectorAll('#figure circle.match')].map((c) => [fill(c), keyOf(c.dataset.fraction)])")
        grey = [fill for fill, _ in fills if len(set(re.findall(r"\d+", fill)[:3])) == 1]
        order = script("return [...document.querySelectorAll('#figure circle:not(.key)')].map((c) => c.classList.contains('match'))")
        check(f"the colours of the figure of {parameters}",
              fills and grey == [] and all(fill == key for fill, key in fills) and order == sorted(order),
              f"{len(grey)} grey of {len(fills)}; {fills[:3]}")

    # The band: labelled with the brackets and ends of the interval float-fractions --describe gives,
    # from -1/2 where the spacing below q is half (a power of two), never at the smallest normal,
    # whose subnormals below are spaced as the normals above; drawn from its lower end to its
    # upper, and visible in binary64, whose misses lie far out.
    for parameters, words, format_name in (
            ({"value": "1/3"}, ["1/3"], "binary32"),
            ({"value": "1", "bound": "3000"}, ["1"], "binary32"),
            ({"value": "0.1", "format": "binary64", "bound": "3000"}, ["-f", "binary64", "0.1"], "binary64"),
            ({"value": "14277/99938", "format": "binary64"}, ["-f", "binary64", "14277/99938"], "binary64"),
            ({"value": "0.1", "format": "bfloat16", "bound": "3000"}, ["-f", "bfloat16", "0.1"], "bfloat16"),
            ({"value": "0400", "bits": True, "format": "binary16"}, ["-f", "binary16", "--bits", "0400"], "binary16"),
            ({"value": "0800", "bits": True, "format": "binary16"}, ["-f", "binary16", "--bits", "0800"], "binary16")):
        page.open(**parameters)
        page.wait("done")
        low, high, closed = band_of_description(native(words + ["--describe"]).stdout.decode(), format_name)
        number = lambda end: str(end) if end.denominator == 1 else f"{end.numerator}/{end.denominator}"
        expected = f"rounds to q: {'[' if closed else '('}{number(low)}, {number(high)}{']' if closed else ')'}"
        labels = script("return [...document.querySelectorAll('#figure text.band-label')].map((t) => t.textContent)")
        top, bottom, zero = script("const band = document.querySelector('#figure rect.band').getBBox();"
                                   "return [band.y, band.y + band.height, +document.querySelector('#figure line.q').getAttribute('y1')]")
        check(f"the band of {parameters}", expected in labels and low in (-1, fractions.Fraction(-1, 2)) and high == 1 and
              abs((bottom - zero) / (zero - top) - float(-low / high)) < 0.01 and zero - top >= 30,
              f"{labels} against {expected!r}; the band from {top} to {bottom}, q at {zero}")

    # Nothing found: no fraction with both terms up to the format's own limit has the value, the
    # limit float-fractions --describe names. 1000 in bfloat16 is 1000/1's quotient, a fraction
    # with both terms up to binary32's 2^24.
    for format_name, value in (("bfloat16", "1000"), ("binary16", "10000"), ("binary32", "16777218"),
                               ("binary64", "9007199254740994")):
        page.open(value=value, format=format_name, bound="10", numerators="5:10")
        state = page.wait("done", "error")
        said = native(["-f", format_name, "--describe", value]).stdout.decode().split("\n")[3]
        limit = said.removeprefix("simplest fraction: none with both terms up to ")
        check(f"nothing found in {format_name}", state == "done" and limit.isdigit() and page.text("count") == "0" and
              page.text("status").endswith(f" No fraction searched has the value, nor any with both terms up to {limit}."),
              f"{page.text('status')!r}; {said!r}")

    # Bad input: the command's message beside its field, once on the page, every field's at once,
    # #error naming the fields, and no search. The page's own limits: the workers it starts, and no
    # control character (a NUL would split a word into more) in any field.
    most_workers = "out of range: must be from 1 to 64, the most workers the page starts"
    whole_workers = "must be a whole number from 1 to 64, the most workers the page starts"
    bad = [
        ({"value": "1/0"}, {"value": ["1/0"]}),
        ({"value": "1e-50"}, {"value": ["1e-50"]}),
        ({"value": "0"}, {"value": "invalid value '0': it is zero; the value must be positive and finite"}),
        ({"value": "1/3", "bound": "0"}, {"bound": ["--bound", "0", "1/3"]}),
        ({"value": "1/3", "numerators": "15"}, {"numerators": ["--numerators", "15", "1/3"]}),
        ({"value": "03F800000", "bits": True}, {"value": ["--bits", "03F800000"]}),
        ({"value": "1/0", "bound": "0", "jobs": "10000"},
         {"value": ["1/0"], "bound": ["--bound", "0", "1/3"], "jobs": f"invalid jobs '10000': {most_workers}"}),
        ({"value": "1/3", "jobs": "65"}, {"jobs": f"invalid jobs '65': {most_workers}"}),
        ({"value": "1/3", "jobs": "128"}, {"jobs": f"invalid jobs '128': {most_workers}"}),
        # One limit for the workers, the page's, whatever the form of the number: never the
        # command's 4096.
        ({"value": "1/3", "jobs": "1000000000"}, {"jobs": f"invalid jobs '1000000000': {most_workers}"}),
        ({"value": "1/3", "jobs": "0"}, {"jobs": f"invalid jobs '0': {most_workers}"}),
        ({"value": "1/3", "jobs": "1e9"}, {"jobs": f"invalid jobs '1e9': {whole_workers}"}),
        ({"value": "1/3", "jobs": "x"}, {"jobs": f"invalid jobs 'x': {whole_workers}"}),
        ({"value": "1/3", "jobs": "2\x00--bound\x00500"},
         {"jobs": "invalid jobs '2\\000--bound\\000500': a control character cannot be part of it"}),
        ({"value": "1/3\x00--lowest-terms"},
         {"value": "invalid value '1/3\\000--lowest-terms': a control character cannot be part of it"}),
        ({"value": "1/3", "numerators": "1:5\x00--kernel\x00scalar", "bound": "7\x1b"},
         {"numerators": "invalid numerators '1:5\\000--kernel\\000scalar': a control character cannot be part of it",
          "bound": "invalid bound '7\\033': a control character cannot be part of it"}),
        # The format: a name that is none beside the chooser, and what the format refuses beside
        # its own field.
        ({"value": "1/3", "format": "quad"}, {"format": ["--format", "quad", "1/3"]}),
        # An empty format in a link is refused, as the command refuses --format '', not searched in
        # binary32 without a word.
        ({"value": "1/3", "format": ""}, {"format": ["--format", "", "1/3"]}),
        ({"value": "1/3", "format": "half", "bound": "70000"}, {"bound": ["--format", "half", "--bound", "70000", "1/3"]}),
        ({"value": "1e5", "format": "binary16"}, {"value": ["--format", "binary16", "1e5"]}),
        ({"value": "1e5", "format": "half", "bound": "70000"},
         {"value": ["--format", "half", "1e5"], "bound": ["--format", "half", "--bound", "70000", "1"]}),
        ({"value": "3F800001", "bits": True, "format": "bfloat16"}, {"value": ["--format", "bfloat16", "--bits", "3F800001"]}),
        ({"value": "1/0", "format": "double2"},
         {"value": ["1/0"], "format": ["--format", "double2", "1"]}),
        # Markup in a value is text in its message, never markup: the script must not run.
        ({"value": "<img src=x onerror=\"document.body.dataset.pwned=1\"><b>1</b>"},
         {"value": ["<img src=x onerror=\"document.body.dataset.pwned=1\"><b>1</b>"]}),
    ]
    names = {"value": "the value", "format": "the format", "bound": "the bound", "numerators": "the numerators",
             "jobs": "the workers"}
    for parameters, messages in bad:
        page.open(**parameters)
        state = page.wait("done", "error")
        time.sleep(0.2)
        text = page_text()
        for field, source in messages.items():
            message = source if isinstance(source, str) else \
                native(source).stderr.decode().split("\n")[0].removeprefix("float-fractions: ")
            beside = script(f"return document.getElementById('{field}-error').textContent")
            check(f"the message for {field} in {parameters!r}", beside == message and text.count(message) == 1,
                  f"{beside!r} not {message!r}, {text.count(message)} times on the page")
        others = [f for f in names if f not in messages]
        check(f"no other message for {parameters!r}",
              all(script(f"return document.getElementById('{f}-error').textContent") == "" for f in others))
        summary = page.text("error")
        check(f"the summary for {parameters!r}",
              all(names[f] in summary for f in messages) and not any(names[f] in summary for f in others),
              summary)
        check(f"no search for {parameters!r}",
              state == "error" and page.text("lines") == "" and page.text("count") == "0" and
              script("return document.getElementById('bound').value") == parameters.get("bound", "") and
              script("return document.querySelectorAll('#question b, #question img, #answer b, #answer img').length") == 0
              and script("return document.body.dataset.pwned") is None,
              f"state {state}, count {page.text('count')}")

    # The value's description whatever the other fields say: a bound, numerators or workers in
    # error leave the value valid, and it is described as float-fractions --describe describes it;
    # a value or format in error is not described.
    description_shown = lambda: script("return [...document.querySelectorAll('#described dt')]"
                                       ".map((dt) => `${dt.textContent}: ${dt.nextElementSibling.textContent}\\n`).join('')")
    for parameters, words in (({"value": "0.1", "bound": "0"}, ["0.1"]),
                              ({"value": "1/3", "format": "half", "bound": "70000"}, ["-f", "half", "1/3"]),
                              ({"value": "5/3", "numerators": "15", "jobs": "65"}, ["5/3"]),
                              ({"value": "1/0", "bound": "0"}, None),
                              ({"value": "1/3", "format": "quad"}, None)):
        page.open(**parameters)
        state = page.wait("done", "error")
        expected = native(words + ["--describe"]).stdout.decode() if words else ""
        check(f"the value's description for {parameters}", state == "error" and description_shown() == expected,
              f"{description_shown()!r} against {expected!r}")

    # A value longer than the memory a module starts with, from a link and typed into the field:
    # the command's answer. The typed one is under the 128 KiB a word of a command line may have.
    for how, value in (("from a link", "0." + "3" * 60000), ("typed", "0." + "3" * 120000)):
        if how == "from a link":
            page.open(value=value, bound="3000")
        else:
            page.open()
            page.wait("idle")
            script("const field = document.getElementById('value'); field.value = arguments[0];"
                   "field.dispatchEvent(new Event('input'))", value)
            driver.find_element(By.ID, "search").click()
        # A page the value breaks stays blank, or searching, for ever.
        try:
            state = page.wait("done", "error", seconds=60)
        except AssertionError:
            state = page.state()
        bound = [] if how == "typed" else ["--bound", "3000"]
        expected = native(bound + [value]).stdout.decode()
        got = page.download() if state == "done" else ""
        check(f"a value of {len(value)} characters {how}", state == "done" and got == expected and expected != "",
              f"{state}, {len(got)} bytes against {len(expected)}; {page.text('error')!r}")

    # Workers that do not start: those that load the module search, and the answer is whole; with
    # none, the search ends with a message rather than waiting for ever.
    QuietHandler.module_fetches_left = 1 + 2  # the page's, then two workers'
    page.open(value="1", bound="30000", jobs="6")
    state = page.wait("done", "error")
    got = page.download() if state == "done" else ""
    # The search may end before all four refused workers have said so: it counts those that did.
    check("two of six workers started", state == "done" and got == native(["--bound", "30000", "1"]).stdout.decode()
          and re.fullmatch(r"[1-4] of the 6 workers asked for could not start or failed \(.*\); "
                           r"the search went on with 2\.", page.text("note")) is not None,
          f"{state}: {page.text('note')!r} {page.text('error')!r}")
    QuietHandler.module_fetches_left = 1
    page.open(value="1", bound="30000", jobs="3")
    state = page.wait("done", "error")
    check("no worker started", state == "error" and "no worker is left to search" in page.text("error")
          and page.text("note").startswith("3 of the 3 workers"), f"{state}: {page.text('error')!r}")
    QuietHandler.module_fetches_left = None

    # The README's links, and the links the page writes for the same questions: written as the
    # README writes them, and the same search.
    links = readme_links()
    check("the README's links", len(links) >= 3, links)
    for link in links:
        driver.get(base + link)
        page.wait("done", "error")
        from_readme = page.download()
        page.open()
        page.wait("idle")
        for name, value in query_of(link):
            element = driver.find_element(By.ID, name)
            if value is True:
                element.click()
            elif name == "format":
                Select(element).select_by_value(value)
            else:
                element.send_keys(value)
        driver.find_element(By.ID, "search").click()
        page.wait("done", "error")
        written = urllib.parse.urlparse(driver.current_url).query
        driver.get(driver.current_url)
        page.wait("done", "error")
        check(f"the page's link for {link}",
              sorted(query_of("?" + written), key=str) == sorted(query_of(link), key=str) and
              "%2F" not in written and "%3A" not in written and not re.search(r"(bits|lowest-terms)=", written)
              and page.download() == from_readme and from_readme != "",
              f"{written} against {link}")
    # Flags read leniently: off where they say no.
    plain = native(["--bound", "2000", "5/3"]).stdout.decode()
    lowest = native(["--lowest-terms", "--bound", "2000", "5/3"]).stdout.decode()
    for flag, expected in (("no", plain), ("0", plain), ("off", plain), ("false", plain), ("", lowest),
                           ("1", lowest), ("yes", lowest)):
        driver.get(base + f"?value=5/3&bound=2000&lowest-terms{'=' if flag else ''}{flag}")
        state = page.wait("done", "error")
        check(f"lowest-terms={flag}", state == "done" and page.download() == expected, state)

    # Inputs change the link, a moment after the last: a link rewritten at every key of a long value
    # typed fast is throttled by the browser, and would be left behind.
    def link_follows(ending):
        for _ in range(60):
            if driver.current_url.endswith(ending):
                return True
            time.sleep(0.05)
        return False

    page.open()
    page.wait("idle")
    long_value = "1" + "0" * 300 + "e-300"
    driver.find_element(By.ID, "value").send_keys(long_value)
    check("the link of a long value typed fast", link_follows(f"?value={long_value}"), driver.current_url[-80:])
    driver.find_element(By.ID, "value").clear()
    driver.find_element(By.ID, "value").send_keys("355/113")
    driver.find_element(By.ID, "lowest-terms").click()
    check("the link", link_follows("?value=355/113&lowest-terms"), driver.current_url)
    driver.find_element(By.ID, "search").click()
    check("a search from the fields", page.wait("done", "error") == "done", page.text("error"))
    # Lowest terms alone changes the lines: the answer shown is then to another question.
    hidden = "return document.getElementById('asked-changed').hidden"
    check("the answer's question, the fields unchanged", script(hidden) is True)
    driver.find_element(By.ID, "lowest-terms").click()
    check("the answer's question, lowest terms changed", script(hidden) is False)

    # The chooser: binary32 first and chosen, each format by the name people know it by. Choosing
    # one writes it in the link, marks the answer shown as another question's (1 is the same value
    # in every format, and asks another question in each), and checks the fields in it (a bound
    # binary16 refuses, beside the bound; the default bound is binary16's); binary32 again leaves no
    # format in the link. A link's name that is no format stays in the chooser with
    # its message beside it, until a format is chosen.
    page.open(value="1", bound="70000")
    page.wait("done")
    chooser = Select(driver.find_element(By.ID, "format"))
    options = [(option.get_attribute("value"), option.text) for option in chooser.options]
    check("the chooser's formats", options == [("binary32", "binary32 (float)"), ("binary64", "binary64 (double)"),
                                               ("binary16", "binary16 (half)"), ("bfloat16", "bfloat16")]
          and chooser.first_selected_option.get_attribute("value") == "binary32", options)
    field_error = lambda field: script(f"return document.getElementById('{field}-error').textContent")
    placeholder = lambda: driver.find_element(By.ID, "bound").get_attribute("placeholder")

    # What a choice in the list changes, awaited rather than assumed done when the click returns.
    def soon(condition):
        for _ in range(100):
            if condition():
                return True
            time.sleep(0.05)
        return False

    chooser.select_by_value("binary64")
    check("the answer's question, the format changed", soon(lambda: script(hidden) is False)
          and link_follows("?value=1&format=binary64&bound=70000"), driver.current_url)
    chooser.select_by_value("binary16")
    refused = native(["-f", "binary16", "-b", "70000", "1"]).stderr.decode().split("\n")[0].removeprefix("float-fractions: ")
    check("a bound binary16 refuses, beside it", soon(lambda: field_error("bound") == refused) and field_error("format") == ""
          and link_follows("?value=1&format=binary16&bound=70000"), f"{field_error('bound')!r}; {driver.current_url}")
    driver.find_element(By.ID, "bound").send_keys(Keys.BACKSPACE * 5)
    check("binary16's default bound", soon(lambda: placeholder() == "65519" and field_error("bound") == ""), placeholder())
    driver.find_element(By.ID, "bound").send_keys("70000")
    chooser.select_by_value("binary32")
    check("binary32 again", soon(lambda: field_error("bound") == "") and link_follows("?value=1&bound=70000")
          and script(hidden) is True and placeholder() == "100000", f"{field_error('bound')!r}; {driver.current_url}")
    page.open(value="1/3", format="Quad", bound="3000")
    page.wait("done", "error")
    chosen = script("return document.getElementById('format').value")
    chooser = Select(driver.find_element(By.ID, "format"))
    chooser.select_by_value("binary64")
    gone = soon(lambda: len(chooser.options) == 4 and field_error("format") == "")
    driver.find_element(By.ID, "search").click()
    state = page.wait("done", "error")
    check("a link's name that is no format, then a format", chosen == "Quad" and gone and state == "done" and
          page.download() == native(["-f", "binary64", "-b", "3000", "1/3"]).stdout.decode(), f"{chosen}, {state}")

    # The keyboard: the fields, then Search, in the order they are read, each with a visible focus.
    page.open()
    page.wait("idle")
    driver.find_element(By.ID, "value").click()
    order = [active()]
    outlines = []
    for _ in range(7):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        order.append(active())
        outlines.append(script("const s = getComputedStyle(document.activeElement);"
                               "return [document.activeElement.matches(':focus-visible'), s.outlineStyle, parseFloat(s.outlineWidth)]"))
    check("the tab order", order == ["value", "bits", "format", "bound", "numerators", "jobs", "lowest-terms", "search"],
          order)
    check("a visible focus", all(visible and style != "none" and width >= 2 for visible, style, width in outlines),
          outlines)

    def start_long_search(held_from=2, **parameters):
        """A search that goes on, however fast the search is, until it is stopped: the workers'
        answers from the chunk held_from on are held back (window.chunksPosted records the chunks
        handed out)."""
        held = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.chunksPosted = [];
            window.Worker = class extends window.Worker {
              postMessage(data) {
                if (data.index !== undefined) window.chunksPosted.push([data.index, data.first, data.last]);
                super.postMessage(data);
              }
              set onmessage(handler) {
                super.onmessage = (event) => { if (!(event.data.index >= HELD_FROM)) handler(event); };
              }
              get onmessage() { return super.onmessage; }
            };""".replace("HELD_FROM", str(held_from))})
        try:
            page.open(**parameters)
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", held)
        # Searching first (the module may still be loading), then with its first lines in.
        deadline = time.monotonic() + 60
        while page.state() == "idle" and time.monotonic() < deadline:
            time.sleep(0.02)
        while page.state() == "searching" and page.text("count") == "0" and time.monotonic() < deadline:
            time.sleep(0.02)

    def resumed(resume):
        command = re.split("[Rr]esume with: ", resume, maxsplit=1)[-1].removesuffix(" or here")
        return shlex.split(command)

    # Stop by Enter on its button: a prefix of whole lines, and the command that resumes it, which
    # gives the rest; the focus back on Search.
    whole_words = ["--bound", "4194304", "--numerators", "1:65536", "1"]
    start_long_search(value="1", bound="4194304", numerators="1:65536", jobs="2")
    stop = driver.find_element(By.ID, "stop")
    driver.execute_script("arguments[0].focus()", stop)
    stop.send_keys(Keys.ENTER)
    state = page.wait("done")
    prefix = page.download()
    resume = page.text("resume")
    words = resumed(resume)[1:]
    rest = native(words).stdout.decode() if words else ""
    whole = native(whole_words).stdout.decode()
    check("Stop", state == "done" and prefix.endswith("\n") and len(prefix) < len(whole) and prefix + rest == whole,
          f"{len(prefix)} + {len(rest)} bytes against {len(whole)}; {resume!r}")
    check("the focus after Stop", active() == "search", active())
    check("where it stopped, said once", page_text().count("Stopped after the numerators") == 1, page_text()[-600:])

    # Stop just after the first numerator: where the first chunk is one numerator (the rows at the
    # largest bound of the scalar loops) and the workers' answers past it are held back, a stop
    # says the numerators 1 to 1, never "before any numerator", and resumes from 2.
    start_long_search(held_from=1, value="1", bound="2147483647", numerators="1:4", jobs="1")
    driver.find_element(By.ID, "stop").click()
    state = page.wait("done")
    first_chunk = script("return window.chunksPosted[0]")
    check("Stop after the first numerator",
          first_chunk == [0, 1, 1] and state == "done" and page.download() == "1 1\n" and
          page.text("status") == "Stopped after the numerators 1 to 1." and
          resumed(page.text("resume"))[1:] == ["--bound", "2147483647", "--numerators", "2:4", "1"],
          f"first chunk {first_chunk}; {page.text('status')!r}; {page.text('resume')!r}")
    # In another format, the command and the link that resume it say the format.
    whole_words = ["--format", "binary64", "--bound", "4194304", "--numerators", "1:65536", "1"]
    start_long_search(value="1", format="binary64", bound="4194304", numerators="1:65536", jobs="2")
    driver.find_element(By.ID, "stop").click()
    state = page.wait("done")
    prefix = page.download()
    words = resumed(page.text("resume"))[1:]
    rest = native(words).stdout.decode() if words else ""
    whole = native(whole_words).stdout.decode()
    href = driver.find_element(By.CSS_SELECTOR, "#resume a").get_attribute("href") if words else ""
    check("Stop in binary64", state == "done" and words[:2] == ["--format", "binary64"] and len(prefix) < len(whole)
          and prefix + rest == whole and ("format", "binary64") in query_of(href), f"{words}; {href}")

    # Escape, after the fields were changed during the search: the command and the link are the
    # question searched, every option that changes the lines in them, from the numerator after
    # the last written; the answer says which question it is to, and that the fields ask another.
    start_long_search(value="3F800000", bits=True, **{"lowest-terms": True}, bound="4194304",
                      numerators="1:65536", jobs="2")
    for field, keys in (("value", "2"), ("bound", Keys.BACKSPACE * 3), ("numerators", Keys.BACKSPACE)):
        driver.find_element(By.ID, field).send_keys(keys)
    driver.find_element(By.ID, "lowest-terms").click()
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    state = page.wait("done")
    status = page.text("status")
    written = int(re.search(r"after the numerators 1 to (\d+)", status).group(1)) if "after" in status else 0
    expected_words = ["--bound", "4194304", "--numerators", f"{written + 1}:65536", "--lowest-terms", "--bits", "3F800000"]
    words = resumed(page.text("resume"))
    check("Escape: the command", state == "done" and words[1:] == expected_words, f"{words} {status!r}")
    prefix = page.download()
    check("Escape: the prefix", prefix == native(expected_words[:2] + ["--numerators", f"1:{written}"] +
                                                 expected_words[4:]).stdout.decode(), repr(prefix[:100]))
    check("Escape: the answer's question",
          page.text("asked-command") == "float-fractions " + " ".join(expected_words).replace(f"{written + 1}:", "1:")
          and script("return document.getElementById('asked-changed').hidden") is False, page.text("asked"))
    href = driver.find_element(By.CSS_SELECTOR, "#resume a").get_attribute("href")
    check("Escape: the link", sorted(query_of(href), key=str) == sorted(
        [("value", "3F800000"), ("bits", True), ("lowest-terms", True), ("bound", "4194304"),
         ("numerators", f"{written + 1}:65536"), ("jobs", "2")], key=str), href)
    driver.get(href)
    state = page.wait("done", "error")
    check("Escape: the link's search", state == "done" and prefix + page.download() == native(
        expected_words[:2] + ["--numerators", "1:65536"] + expected_words[4:]).stdout.decode(), state)

    # A phone's width: nothing wider than the page, with an answer, its figure and a resume line.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 375, "height": 800, "deviceScaleFactor": 2, "mobile": True})
    for parameters in ({"value": "14277/99938"}, {"value": "1", "bound": "2147483647", "numerators": "2147483640:2147483647"},
                       {"value": "1" + "0" * 400, "bound": "0", "numerators": "x", "jobs": "99"}):
        page.open(**parameters)
        page.wait("done", "error")
        widths = script("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        check(f"no overflow at 375 px for {parameters['value'][:20]}", widths[0] <= widths[1], widths)
    start_long_search(value="1", bound="4194304", numerators="1:65536", jobs="2")
    driver.find_element(By.ID, "stop").click()
    page.wait("done")
    widths = script("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    check("no overflow at 375 px with a resume line", widths[0] <= widths[1], widths)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    # Bounds to 2^53 - 1: the fields, the command the answer restates and the link the page writes
    # give back the largest bound and numerators near it exactly, and the lines are the command's.
    top = 2 ** 53 - 1
    for parameters in ({"value": "1", "format": "binary64", "bound": str(top), "numerators": f"{top - 11}:{top}"},
                       {"value": "3e15", "format": "bfloat16", "bound": str(top), "numerators": f"{top - 91}:{top}"}):
        page.open(**parameters)
        state = page.wait("done", "error")
        words = ["--format", parameters["format"], "--bound", str(top), "--numerators", parameters["numerators"],
                 parameters["value"]]
        expected = native(words).stdout.decode()
        got = page.download() if state == "done" else None
        fields = [script(f"return document.getElementById('{field}').value") for field in ("bound", "numerators")]
        asked = shlex.split(page.text("asked-command"))
        driver.find_element(By.ID, "search").click()
        page.wait("done", "error")
        written = dict(query_of(driver.current_url))
        check(f"the largest bound: {parameters}",
              got == expected and expected.count("\n") >= 12 and fields == [str(top), parameters["numerators"]] and
              asked == ["float-fractions"] + words and
              [written.get("bound"), written.get("numerators")] == [str(top), parameters["numerators"]],
              f"{state}; {len(got or '')} bytes against {len(expected)}; {fields}; {asked}; {driver.current_url}")

    # An answer larger than the page holds ends with whole lines, the page's own message and the
    # command that gives the rest, and the tab stays alive. In binary32 near 2^53 every numerator
    # has 2^28 denominators or more (each integer from 2^53 - 2^28 up is 2^53 in it), gigabytes of
    # lines: none is kept. In binary64 at 1 below 2^53 the lines are "i i", 34 bytes each; in
    # binary32 at 1 each numerator up to 2^36 from 2^36 - 2^11 has the 6145 denominators from
    # 2^36 - 2^11 to 2^36 + 2^12 (those whose value is 2^36, halfway points going to its even
    # significand; the values beside it give quotients 1 +- 2^-23), 24 bytes a line, so that one
    # worker's chunk of 75 numerators passes what a call makes and is searched on from where each
    # call ended. Each keeps as many whole numerators as 64 MiB holds.
    def full(first, kept, alone):
        why = (f"as the numerator {alone} alone has more than 8 MiB of lines" if alone else "64 MiB of lines")
        lines = f"the {kept * numerator_lines} lines of the numerators {first} to {first + kept - 1}" if kept else "no line"
        return f"Cut short: the answer is larger than the page holds, {why}; it keeps {lines}, and the command below gives the rest."

    holds = 64 * 2 ** 20
    crashed = False
    for parameters, words, numerator_lines, line_bytes in (
            ({"value": "1", "bound": str(top), "numerators": f"{top - 991}:{top}"}, ["--bound", str(top)], 2 ** 28, 34),
            ({"value": "1", "format": "binary64", "bound": str(top), "numerators": f"{top - 2999999}:{top}"},
             ["--format", "binary64", "--bound", str(top)], 1, 34),
            ({"value": "1", "bound": str(2 ** 37), "numerators": f"{2 ** 36 - 599}:{2 ** 36}", "jobs": "1"},
             ["--bound", str(2 ** 37)], 6145, 24)):
        start, last = map(int, parameters["numerators"].split(":"))
        kept = holds // (numerator_lines * line_bytes)
        alone = start if kept == 0 else None
        try:
            page.open(**parameters)
            state = page.wait("done", "error")
            size, digest = driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "fetch(document.getElementById('download').href).then((r) => r.arrayBuffer()).then(async (bytes) => done("
                "[bytes.byteLength, [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]"
                ".map((b) => b.toString(16).padStart(2, '0')).join('')]))")
            status, resume, count = page.text("status"), page.text("resume"), page.text("count")
            href = driver.find_element(By.CSS_SELECTOR, "#resume a").get_attribute("href")
        except WebDriverException as error:
            check(f"an answer larger than the page holds: {parameters}", False, error.msg)
            # A tab that crashed answers nothing more.
            crashed = "crashed" in (error.msg or "")
            if crashed:
                break
            continue
        expected = native(words + ["--numerators", f"{start}:{start + kept - 1}", "1"]).stdout if kept else b""
        check(f"an answer larger than the page holds: {parameters}",
              state == "done" and status == full(start, kept, alone) and count == str(kept * numerator_lines) and
              size == len(expected) == kept * numerator_lines * line_bytes and
              digest == hashlib.sha256(expected).hexdigest() and
              resumed(resume) == ["float-fractions"] + words + ["--numerators", f"{start + kept}:{last}", "1"] and
              ("numerators", f"{start + kept}:{last}") in query_of(href),
              f"{state}; {status!r}; {count}; {size} bytes; {resume!r}; {href}")
    # And it goes on answering.
    if not crashed:
        page.open(value="1", bound="3000")
        state = page.wait("done", "error")
        check("a search after them", state == "done" and page.download() == native(["--bound", "3000", "1"]).stdout.decode(),
              state)

    driver.quit()
    server.shutdown()
    print(f"{checks} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
