#!/usr/bin/env python3
"""The page in headless Chromium, as its users run it, served on 127.0.0.1 by a static server:
its answers against the native float-fractions, byte for byte, for every form of value, ranges,
lowest terms and any number of workers; bad input, which shows the command's message beside its
field and runs nothing; a link that asks a question, and inputs that change the link; and Stop,
which keeps a prefix of the answer and says how to resume, the resumed command giving the rest.

Usage: page_test.py SITE_FOLDER FLOAT_FRACTIONS CHROMIUM CHROMEDRIVER
"""
import functools
import http.server
import os
import shlex
import subprocess
import sys
import threading
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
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


def main():
    site, program, chromium, chromedriver = sys.argv[1:5]
    server, base = serve(site)
    driver = browser(chromium, chromedriver)
    page = Page(driver, base)
    failures = []

    def check(name, condition, detail=""):
        if not condition:
            failures.append(f"{name}: {detail}")
            print(f"FAILED {name}: {detail}"[:3000])

    def native(words):
        return subprocess.run([program] + words, capture_output=True, check=False)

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
    ]
    for jobs in ("1", "2", "5", "8"):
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

    # What was searched: the command's description.
    page.open(value="0.1", bound="100")
    page.wait("done")
    described = page.text("described").split("\n")
    expected = native(["--describe", "0.1"]).stdout.decode().split("\n")
    check("the description", described[1] == expected[0].split(": ")[1] and described[-1] == "1/10",
          f"{described} against {expected}")

    # The figure of the program's question: its 148 matches inside the band, and misses around.
    page.open(value="14277/99938")
    page.wait("done")
    matches = driver.execute_script("return document.querySelectorAll('#figure circle.match').length")
    misses = driver.execute_script("return document.querySelectorAll('#figure circle.miss').length")
    check("the figure", matches == 148 and misses > 20, f"{matches} matches and {misses} misses drawn")

    # Bad input: the command's message beside the field and in #error, and no search.
    bad = [
        ({"value": "1/0"}, ["1/0"], "value"),
        ({"value": "1e-50"}, ["1e-50"], "value"),
        ({"value": "1/3", "bound": "0"}, ["--bound", "0", "1/3"], "bound"),
        ({"value": "1/3", "numerators": "15"}, ["--numerators", "15", "1/3"], "numerators"),
        ({"value": "1/3", "jobs": "5000"}, ["--jobs", "5000", "1/3"], "jobs"),
        ({"value": "03F800000", "bits": True}, ["--bits", "03F800000"], "value"),
    ]
    for parameters, words, field in bad:
        page.open(**parameters)
        state = page.wait("done", "error")
        message = native(words).stderr.decode().split("\n")[0]
        check(f"the message for {parameters}",
              state == "error" and page.text("error") == message and message.endswith(page.text(f"{field}-error")) and
              page.text(f"{field}-error") != "" and page.text("lines") == "" and page.text("count") == "0",
              f"state {state}, {page.text('error')!r} and beside {field}: {page.text(field + '-error')!r}, "
              f"not {message!r}")

    # Inputs change the link, and the link repeats the question.
    page.open()
    page.wait("idle")
    field = driver.find_element(By.ID, "value")
    field.send_keys("355/113")
    driver.find_element(By.ID, "lowest-terms").click()
    query = urllib.parse.parse_qs(urllib.parse.urlparse(driver.current_url).query, keep_blank_values=True)
    check("the link", query.get("value") == ["355/113"] and "lowest-terms" in query, driver.current_url)
    driver.find_element(By.ID, "search").click()
    check("a search from the fields", page.wait("done", "error") == "done", page.text("error"))

    # Stop: a prefix of whole lines, and the command that resumes it, which gives the rest.
    whole_words = ["--bound", "4194304", "--numerators", "1:16384", "1"]
    page.open(value="1", bound="4194304", numerators="1:16384", jobs="2")
    deadline = time.monotonic() + 60
    while page.state() == "searching" and page.text("count") == "0" and time.monotonic() < deadline:
        time.sleep(0.02)
    driver.find_element(By.ID, "stop").click()
    state = page.wait("done")
    prefix = page.download()
    resume = page.text("resume")
    command = resume.split("resume with: ", 1)[-1].removesuffix(" or here")
    words = shlex.split(command)[1:]
    rest = native(words).stdout.decode() if words else ""
    whole = native(whole_words).stdout.decode()
    check("Stop", state == "done" and prefix.endswith("\n") and len(prefix) < len(whole) and prefix + rest == whole,
          f"{len(prefix)} + {len(rest)} bytes against {len(whole)}; {resume!r}")

    driver.quit()
    server.shutdown()
    print(f"{len(answers) + len(bad) + 5} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
