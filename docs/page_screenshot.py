#!/usr/bin/env python3
"""Makes docs/page.png, the README's picture of the page: the program's question, answered in
headless Chromium (Debian: chromium, chromium-driver, python3-selenium), from the site the web
preset builds; and the figure alone for a dense value (docs/figure-dense.png, 14277/99938), a
sparse one (docs/figure-sparse.png, 355/113), one above 2^24 (docs/figure-above-2-24.png) and one in
binary16 above 2^11, where the format rounds i and j (docs/figure-binary16-above-2-11.png).

Usage: docs/page_screenshot.py [SITE_FOLDER] (default build/web/site)
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_test import Page, browser, serve  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

DOCS = os.path.dirname(os.path.abspath(__file__))
PICTURE = os.path.join(DOCS, "page.png")
FIGURES = [
    ("figure-dense.png", {"value": "14277/99938"}),
    ("figure-sparse.png", {"value": "355/113", "numerators": "1:30000"}),
    ("figure-above-2-24.png", {"value": "1", "bound": "2147483647", "numerators": "2147483600:2147483647"}),
    ("figure-binary16-above-2-11.png", {"value": "1/3", "format": "binary16", "numerators": "2049:2400"}),
]


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else "build/web/site"
    server, base = serve(site)
    driver = browser("/usr/bin/chromium", "/usr/bin/chromedriver")
    driver.set_window_size(900, 1700)
    page = Page(driver, base)
    page.open(value="14277/99938", jobs="4")
    page.wait("done")
    time.sleep(0.2)
    driver.save_screenshot(PICTURE)
    print(f"wrote {PICTURE}")
    driver.set_window_size(900, 2400)
    for name, parameters in FIGURES:
        page.open(**parameters)
        page.wait("done")
        time.sleep(0.2)
        driver.find_element(By.ID, "figure").screenshot(os.path.join(DOCS, name))
        print(f"wrote {os.path.join(DOCS, name)}")
    driver.quit()
    server.shutdown()


if __name__ == "__main__":
    main()
