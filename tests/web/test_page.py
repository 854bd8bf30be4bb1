#!/usr/bin/python3
"""The web page in a real browser (Debian's chromium, headless, through
chromedriver): served from a local static server and opened from file://,
typed into, each style chosen, a file dropped and its download checked.
A screenshot goes into the build folder.  Usage: test_page.py WEB_DIR OUT_DIR
"""
import functools
import http.server
import os
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

passed = failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what} {detail}")


def result_text(driver, expected, timeout=20):
    try:
        WebDriverWait(driver, timeout).until(
            lambda d: d.find_element(By.ID, "result").text == expected)
        return expected
    except Exception:
        return driver.find_element(By.ID, "result").text


def main():
    web_dir, out_dir = sys.argv[1], sys.argv[2]
    downloads = tempfile.mkdtemp()
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=web_dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1100,900",
                "--lang=ko"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        driver.get(f"http://127.0.0.1:{server.server_port}/index.html")
        got = result_text(driver, "이순신 장군은 여자와 노인을 보호했다.")
        check(got == "이순신 장군은 여자와 노인을 보호했다.", "the sample is converted on load", repr(got))

        source = driver.find_element(By.ID, "source")
        source.clear()
        source.send_keys("大韓民國은 民主共和國이다. 老人")
        got = result_text(driver, "대한민국은 민주공화국이다. 노인")
        check(got == "대한민국은 민주공화국이다. 노인", "typed text converts as it is typed", repr(got))

        render = Select(driver.find_element(By.ID, "render"))
        for style, expected in (("hanja-in-parentheses", "대한민국(大韓民國)은 민주공화국(民主共和國)이다. 노인(老人)"),
                                ("hangul-in-parentheses", "大韓民國(대한민국)은 民主共和國(민주공화국)이다. 老人(노인)")):
            render.select_by_value(style)
            got = result_text(driver, expected)
            check(got == expected, f"style {style}", repr(got))
        render.select_by_value("ruby")
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#result ruby"))
        rts = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#result ruby rt")]
        check(rts == ["대한민국", "민주공화국", "노인"], "ruby is rendered as ruby", repr(rts))
        Select(driver.find_element(By.ID, "reading")).select_by_value("ko-kp")
        WebDriverWait(driver, 10).until(lambda d: "로인" in d.find_element(By.ID, "result").text)
        check(True, "the reading choice applies (ko-kp)")
        os.makedirs(out_dir, exist_ok=True)
        driver.save_screenshot(os.path.join(out_dir, "web-screenshot.png"))
        Select(driver.find_element(By.ID, "reading")).select_by_value("ko-kr")
        render.select_by_value("hangul")

        # A file dropped on the page comes back converted, as a download.
        driver.execute_script("""
            const dt = new DataTransfer();
            dt.items.add(new File(['漢字\\n女子와 老人\\n'], 'sample.txt', {type: 'text/plain'}));
            document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true}));
        """)
        target = os.path.join(downloads, "sample.hangul.txt")
        for _ in range(100):
            if os.path.exists(target):
                break
            time.sleep(0.1)
        content = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        check(content == "한자\n여자와 노인\n", "a dropped file is converted and downloaded", repr(content))

        # Offline, from the file itself.
        driver.get("file://" + os.path.join(os.path.abspath(web_dir), "index.html"))
        got = result_text(driver, "이순신 장군은 여자와 노인을 보호했다.")
        check(got == "이순신 장군은 여자와 노인을 보호했다.", "the page works from file://", repr(got))
        labels = driver.execute_script(
            "return [...document.querySelectorAll('textarea, select')].every(e => e.labels.length > 0)")
        check(labels, "every field has a label")
    finally:
        driver.quit()
        server.shutdown()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
