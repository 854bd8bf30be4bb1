#!/usr/bin/python3
"""The web page in a real browser (Debian's chromium, headless, through
chromedriver): served from a local static server and opened from file://,
typed into, each style chosen, a separator and a user dictionary given,
files dropped (text, HTML, UTF-16, EUC-KR, bytes of no encoding) and their
downloads checked.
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


def drop_file(driver, target_id, name, data, mime="text/plain"):
    """Drops a file of these bytes on the element, as a user's drag does."""
    driver.execute_script("""
        const [id, name, bytes, type] = arguments;
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(bytes)], name, {type}));
        document.getElementById(id).dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
    """, target_id, name, list(data), mime)


def downloaded(folder, name, timeout=10):
    """The bytes of a finished download, or None."""
    path = os.path.join(folder, name)
    for _ in range(int(timeout * 10)):
        if os.path.exists(path):
            return open(path, "rb").read()
        time.sleep(0.1)
    return None


def status_text(driver, contains, timeout=10):
    try:
        WebDriverWait(driver, timeout).until(
            lambda d: contains in d.find_element(By.ID, "file-status").text)
    except Exception:
        pass
    return driver.find_element(By.ID, "file-status").text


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

        # A gloss the text gives is shown once, or kept as it is.
        source.clear()
        source.send_keys("민주주의(民主主義) 漢字(한자)")
        got = result_text(driver, "민주주의 한자")
        check(got == "민주주의 한자", "a gloss is shown once", repr(got))
        Select(driver.find_element(By.ID, "glosses")).select_by_value("keep")
        got = result_text(driver, "민주주의(민주주의) 한자(한자)")
        check(got == "민주주의(민주주의) 한자(한자)", "glosses kept", repr(got))
        Select(driver.find_element(By.ID, "glosses")).select_by_value("merge")

        # Japanese is kept as written, unless every language is asked for.
        source.clear()
        source.send_keys("東京は日本の首都 東京")
        got = result_text(driver, "東京は日本の首都 동경")
        check(got == "東京は日本の首都 동경", "Hanja beside kana kept", repr(got))
        driver.find_element(By.ID, "every-language").click()
        got = result_text(driver, "동경は일본の수도 동경")
        check(got == "동경は일본の수도 동경", "every language converted", repr(got))
        driver.find_element(By.ID, "every-language").click()

        # A file dropped on the page comes back converted, as a download.
        drop_file(driver, "drop", "sample.txt", "漢字\n女子와 老人\n".encode())
        content = downloaded(downloads, "sample.hangul.txt")
        check(content == "한자\n여자와 노인\n".encode(), "a dropped file is converted and downloaded", repr(content))

        # HTML is converted as HTML: the markup, script and attributes kept.
        page = ('<html lang="ko"><head><title>韓國</title><script>var s = "漢字";</script></head>'
                '<body><p title="漢字" lang="zh">大韓<p>大韓民國</body></html>\n')
        drop_file(driver, "drop", "page.html", page.encode(), "text/html")
        content = downloaded(downloads, "page.hangul.html")
        want = page.replace("韓國", "한국").replace("大韓民國", "대한민국")
        check(content == want.encode(), "a dropped HTML file is converted as HTML", repr(content))

        # Other encodings: a BOM, the charset an HTML file declares, EUC-KR
        # by default; each downloaded as UTF-8, the declaration saying so.
        drop_file(driver, "drop", "utf16.txt", "\ufeff女子\n".encode("utf-16-le"))
        content = downloaded(downloads, "utf16.hangul.txt")
        check(content == "여자\n".encode(), "UTF-16 with a byte order mark", repr(content))
        drop_file(driver, "drop", "euc.txt", "漢字 女子와 老人\n".encode("euc-kr"))
        content = downloaded(downloads, "euc.hangul.txt")
        check(content == "한자 여자와 노인\n".encode(), "EUC-KR text, decoded", repr(content))
        check("euc-kr → UTF-8" in status_text(driver, "euc.txt"), "the status names the encoding read")
        legacy = '<html><head><meta charset="EUC-KR"><title>漢字</title></head><body>大韓民國</body></html>'
        drop_file(driver, "drop", "euc.html", legacy.encode("euc-kr"), "text/html")
        content = downloaded(downloads, "euc.hangul.html")
        want = '<html><head><meta charset="utf-8"><title>한자</title></head><body>대한민국</body></html>'
        check(content == want.encode(), "an HTML file in its declared EUC-KR", repr(content))
        drop_file(driver, "drop", "noise.txt", b"ab\x80\xff\n")
        said = status_text(driver, "noise.txt")
        check("neither UTF-8 nor EUC-KR" in said and "error" in driver.find_element(By.ID, "file-status").get_attribute("class")
              and downloaded(downloads, "noise.hangul.txt", 1) is None,
              "bytes of no encoding: an error, nothing downloaded", repr(said))

        # A separator, for the hangul style only.
        source.clear()
        source.send_keys("金 大中")
        Select(driver.find_element(By.ID, "reading")).select_by_value("table")
        driver.find_element(By.ID, "separator").send_keys(" ")
        got = result_text(driver, "김 대 중")
        check(got == "김 대 중", "the separator", repr(got))
        render.select_by_value("ruby")
        check(not driver.find_element(By.ID, "separator").is_enabled(), "no separator with another style")
        render.select_by_value("hangul")
        driver.find_element(By.ID, "separator").clear()
        Select(driver.find_element(By.ID, "reading")).select_by_value("ko-kr")

        # A user dictionary, typed (Tab after the Hanja), then a file; its
        # words win over the built-in ones (漢字 한자, 毛澤東 모택동).
        driver.find_element(By.CSS_SELECTOR, "#dictionary-box summary").click()
        source.clear()
        source.send_keys("漢字와 毛澤東")
        dictionary = driver.find_element(By.ID, "dictionary")
        dictionary.send_keys("漢字\t한짜")
        got = result_text(driver, "한짜와 모택동")
        check(got == "한짜와 모택동", "a typed user dictionary", repr(got))
        dictionary.send_keys("\n毛澤東 마오")
        got = result_text(driver, "tavrinel: dictionary:2: expected HANJA<TAB>HANGUL")
        check(got == "tavrinel: dictionary:2: expected HANJA<TAB>HANGUL", "a malformed line is named", repr(got))
        names = os.path.join(downloads, "names.txt")
        with open(names, "wb") as f:
            f.write("# 이름\n毛澤東\t마오쩌둥\n".encode("euc-kr"))
        driver.find_element(By.ID, "dictionary-file").send_keys(names)
        got = result_text(driver, "한자와 마오쩌둥")
        check(got == "한자와 마오쩌둥", "a dictionary file (EUC-KR) replaces the text", repr(got))
        drop_file(driver, "dictionary", "more.txt", "\ufeff漢字\t한짜\n".encode())
        got = result_text(driver, "한짜와 모택동")
        check(got == "한짜와 모택동", "a dictionary file dropped on the field", repr(got))
        drop_file(driver, "drop", "names-used.txt", "漢字\n".encode())
        content = downloaded(downloads, "names-used.hangul.txt")
        check(content == "한짜\n".encode(), "a dropped file is read with the dictionary", repr(content))

        # A reading is text wherever the result is markup: in ruby on the
        # page, and in an HTML file; none of it runs or becomes an element.
        hostile = '<img src=x onerror="window.injected = 1">&amp;'
        driver.execute_script("""
            const d = document.getElementById('dictionary');
            d.value = arguments[0];
            d.dispatchEvent(new Event('input'));""", f"漢字\t{hostile}\n")
        source.clear()
        source.send_keys("漢字 & <b>")
        render.select_by_value("ruby")
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#result ruby rt"))
        rts = [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, "#result ruby rt")]
        elements = driver.execute_script(
            "return [...document.querySelectorAll('#result *')].map(e => e.localName).join(' ')")
        text = driver.find_element(By.ID, "result").get_attribute("textContent")
        time.sleep(0.5)  # for an image's error, had one been made
        check(rts == [hostile] and elements == "ruby rp rt rp" and text.endswith(" & <b>")
              and driver.execute_script("return window.injected") is None,
              "a reading with markup is text in ruby", repr((rts, elements, text)))
        render.select_by_value("hangul")
        drop_file(driver, "drop", "reading.html", "<p>漢字</p>".encode(), "text/html")
        content = downloaded(downloads, "reading.hangul.html")
        want = '<p>&lt;img src=x onerror="window.injected = 1"&gt;&amp;amp;</p>'
        check(content == want.encode(), "a reading with markup is text in HTML", repr(content))

        # Offline, from the file itself.
        driver.get("file://" + os.path.join(os.path.abspath(web_dir), "index.html"))
        got = result_text(driver, "이순신 장군은 여자와 노인을 보호했다.")
        check(got == "이순신 장군은 여자와 노인을 보호했다.", "the page works from file://", repr(got))
        labels = driver.execute_script(
            "return [...document.querySelectorAll('textarea, select, input')].every(e => e.labels.length > 0)")
        check(labels, "every field has a label")
    finally:
        driver.quit()
        server.shutdown()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
