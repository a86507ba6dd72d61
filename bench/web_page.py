#!/usr/bin/env python3
"""Times the page in headless Chromium on one question with 1, 2, 4 and 8 workers (as many as
asked), and prints one line a run: WORKERS SECONDS, the seconds the page itself reports from the
search's start (workers started, their module compiled) to its last line. Needs Debian's chromium,
chromium-driver and python3-selenium.

Usage: bench/web_page.py SITE_FOLDER RUNS WORKERS... -- LINK_PARAMETER=VALUE...
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_test import Page, browser, serve  # noqa: E402


def main():
    separator = sys.argv.index("--")
    site, runs, workers = sys.argv[1], int(sys.argv[2]), sys.argv[3:separator]
    parameters = dict(word.split("=", 1) for word in sys.argv[separator + 1:])
    server, base = serve(site)
    driver = browser("/usr/bin/chromium", "/usr/bin/chromedriver")
    page = Page(driver, base)
    page.open(**dict(parameters, jobs="1", numerators="1:100"))  # the module compiled and cached
    page.wait("done")
    for _ in range(runs):
        for count in workers:
            page.open(**dict(parameters, jobs=count))
            page.wait("done", seconds=3600)
            seconds = page.text("status").split(" searched in ")[1].split(" s.")[0]
            print(count, seconds, flush=True)
    driver.quit()
    server.shutdown()


if __name__ == "__main__":
    main()
