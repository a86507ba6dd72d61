#!/usr/bin/env python3
"""Makes docs/page.png, the README's picture of the page: the program's question, answered in
headless Chromium (Debian: chromium, chromium-driver, python3-selenium), from the site the web
preset builds.

Usage: docs/page_screenshot.py [SITE_FOLDER] (default build/web/site)
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_test import Page, browser, serve  # noqa: E402

PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.png")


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
    driver.quit()
    server.shutdown()
    print(f"wrote {PICTURE}")


if __name__ == "__main__":
    main()
