#!/usr/bin/python3
"""tavrinel-server under real HTTP clients, on loopback only: the API and
its errors, slow and hostile clients, many kept-alive clients, a stop with
requests in flight.  Every server it starts stops by itself.

Usage: test_server.py SERVER COMMAND   (the built tavrinel-server and tavrinel)
"""
import concurrent.futures
import http.client
import io
import json
import os
import random
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zipfile
from xml.etree import ElementTree

import jsonschema
import yaml

SERVER = COMMAND = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "doc", "openapi.yaml"), encoding="utf-8") as f:
    OPENAPI = yaml.safe_load(f)
SAMPLE = "大韓民國은 民主共和國이다. 勞動과 歷史, 1996年 李 女子"


class Server:
    """A tavrinel-server on free loopback ports, its standard error kept."""

    def __init__(self, *args, listen=("127.0.0.1:0",)):
        cmd = [SERVER, "--threads", "4"] + [a for addr in listen for a in ("--listen", addr)] + list(args)
        env = dict(os.environ, LSAN_OPTIONS="suppressions=" + os.path.join(ROOT, "tests", "server", "lsan.supp"))
        self.proc = subprocess.Popen(cmd, stderr=subprocess.PIPE, env=env)
        self.lines, self.urls = [], []
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(10) or len(self.urls) < len(listen):
            self.proc.kill()
            raise RuntimeError("the server did not start: " + "".join(self.lines))
        self.url = self.urls[0]
        parsed = urllib.parse.urlsplit(self.url)
        self.host, self.port = parsed.hostname, parsed.port

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace")
            self.lines.append(line)
            m = re.match(r"tavrinel-server: listening on (http://\S+)/$", line)
            if m:
                self.urls.append(m.group(1))
            if len(self.urls) and not line.startswith("tavrinel-server: listening"):
                self.ready.set()
            if len(self.urls) == self._want():
                self.ready.set()
        self.ready.set()

    def _want(self):
        return sum(1 for a in self.proc.args if a == "--listen")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(20)
        self.reader.join(5)
        self.proc.stderr.close()
        return rc

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                raise
        self.reader.join(5)
        self.proc.stderr.close()

    def log(self):
        return "".join(self.lines)

    def request(self, method, path, body=None, headers=None, timeout=10):
        """Status, headers and body of one request on a new connection."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp, resp.read()
        finally:
            conn.close()

    def convert(self, body, content_type="application/json", query=""):
        if isinstance(body, dict):
            body = json.dumps(body, ensure_ascii=False)
        if isinstance(body, str):
            body = body.encode()
        return self.request("POST", "/v1/convert" + query, body, {"Content-Type": content_type})

    def connect(self):
        return socket.create_connection((self.host, self.port), timeout=10)


def cli(text, *args):
    """What the tavrinel command makes of text with the same options."""
    return subprocess.run([COMMAND, *args], input=text.encode(), capture_output=True, check=True).stdout.decode()


def read_answer(sock, timeout=10):
    """Everything the server sends until it closes the connection."""
    sock.settimeout(timeout)
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        data += chunk
    return data


def closed(sock, timeout=2):
    """Whether the server has closed the connection (after any answer)."""
    sock.settimeout(timeout)
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def status_of(raw):
    m = re.match(rb"HTTP/1\.1 (\d{3}) ", raw)
    return int(m.group(1)) if m else None


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        words = os.path.join(cls.dir.name, "words.tsv")
        with open(words, "w", encoding="utf-8") as f:
            f.write("# names\n毛澤東\t마오쩌둥\n")
        cls.words = words
        web = os.path.join(cls.dir.name, "web")
        os.mkdir(web)
        for name, content in (("index.html", "<!doctype html><title>t</title>"), ("app.js", "let a = 1;")):
            with open(os.path.join(web, name), "w") as f:
                f.write(content)
        cls.server = Server("-d", words, "--web", web, "--max-body", "4096", "--allow-origin", "https://app.example",
                            listen=("127.0.0.1:0", "[::1]:0") if socket.has_ipv6 and cls._has_v6() else ("127.0.0.1:0",))

    @staticmethod
    def _has_v6():
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
            return True
        except OSError:
            return False

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()
        cls.dir.cleanup()

    def test_options_give_what_the_command_gives(self):
        text = SAMPLE + " 毛澤東 數字(수자) 數字 민주주의(民主主義) 東京は"
        cases = [
            ({}, []),
            ({"reading": "table"}, ["--reading=table"]),
            ({"reading": "ko-kp"}, ["--reading=ko-kp"]),
            ({"render": "hanja-in-parentheses"}, ["--render=hanja-in-parentheses"]),
            ({"render": "hangul-in-parentheses", "reading": "ko-kp"}, ["--render=hangul-in-parentheses", "-r", "ko-kp"]),
            ({"render": "ruby"}, ["--render=ruby"]),
            ({"separator": " "}, ["--separator", " "]),
            ({"separator": "·", "reading": "table"}, ["--separator", "·", "-r", "table"]),
            ({"glosses": "keep"}, ["--glosses=keep"]),
            ({"glosses": "keep", "render": "hanja-in-parentheses"}, ["--glosses=keep", "--render=hanja-in-parentheses"]),
            ({"every-language": True}, ["--every-language"]),
        ]
        for options, args in cases:
            with self.subTest(options=options):
                expected = cli(text, "-d", self.words, *args)
                status, resp, body = self.server.convert(dict(options, text=text))
                self.assertEqual((status, resp.getheader("Content-Type")), (200, "application/json"))
                self.assertEqual(json.loads(body), {"text": expected})
                query = "?" + urllib.parse.urlencode({k: json.dumps(v) if isinstance(v, bool) else v
                                                      for k, v in options.items()}) if options else ""
                status, resp, body = self.server.convert(text, "text/plain; charset=utf-8", query)
                self.assertEqual((status, resp.getheader("Content-Type")), (200, "text/plain; charset=utf-8"))
                self.assertEqual(body.decode(), expected)
        self.assertIn("마오쩌둥", cli(text, "-d", self.words))
        self.assertIn("東京は", cli(text, "-d", self.words))
        self.assertIn("동경は", cli(text, "-d", self.words, "--every-language"))

    def test_html_documents(self):
        doc = '<html lang="ko"><title>大韓</title><p class="x">大韓<b>民國</b> &#x5E74;</p><code>大韓</code></html>'
        for options in ({}, {"render": "ruby"}):
            expected = cli(doc, "--html", *[f"--{k}={v}" for k, v in options.items()])
            status, resp, body = self.server.convert(dict(options, text=doc, html=True))
            self.assertEqual((status, json.loads(body)), (200, {"text": expected}))
            query = "?" + urllib.parse.urlencode(options) if options else ""
            status, resp, body = self.server.convert(doc, "text/html", query)
            self.assertEqual((status, resp.getheader("Content-Type"), body.decode()),
                             (200, "text/html; charset=utf-8", expected))
        self.assertIn("<code>大韓</code>", expected)

    def test_urllib_and_curl_clients(self):
        req = urllib.request.Request(self.server.url + "/v1/convert", data=json.dumps({"text": "大韓民國"}).encode(),
                                     headers={"Content-Type": "application/json; charset=UTF-8"})
        with urllib.request.urlopen(req, timeout=10) as resp:
            self.assertEqual(json.load(resp), {"text": "대한민국"})
        out = subprocess.run(["curl", "-sS", "--data-binary", "民主", "-H", "Content-Type: text/plain",
                              self.server.url + "/v1/convert?render=hangul-in-parentheses"],
                             capture_output=True, check=True).stdout.decode()
        self.assertEqual(out, "民主(민주)")

    def test_every_address_serves(self):
        for url in self.server.urls:
            with self.subTest(url=url), urllib.request.urlopen(url + "/healthz", timeout=10) as resp:
                self.assertEqual(json.load(resp), {"status": "ok"})

    def test_page_and_paths(self):
        cases = [("GET", "/", 200, "text/html; charset=utf-8", b"<!doctype html><title>t</title>"),
                 ("GET", "/app.js", 200, "text/javascript; charset=utf-8", b"let a = 1;"),
                 ("HEAD", "/healthz", 200, "application/json", b""),
                 ("GET", "/../../etc/passwd", 404, "application/json", None),
                 ("GET", "/words.tsv", 404, "application/json", None),
                 ("GET", "/v2/convert", 404, "application/json", None)]
        for method, path, status, ctype, content in cases:
            with self.subTest(path=path):
                got, resp, body = self.server.request(method, path)
                self.assertEqual((got, resp.getheader("Content-Type")), (status, ctype))
                if content is not None:
                    self.assertEqual(body, content)
                else:
                    self.assertIn("error", json.loads(body))

    def test_errors(self):
        big = "x" * 5000
        cases = [
            # content type, body, query, status, error contains, offset
            ("application/json", b'{"text": x}', "", 400, "malformed JSON", 9),
            ("application/json", b'{"text": "ab', "", 400, "malformed JSON", None),
            ("application/json", b'["text"]', "", 400, "JSON object", None),
            ("application/json", '{"text": "大韓'.encode() + b'\xff"}', "", 400, "invalid UTF-8", 16),
            ("application/json", b'{"text": "a", "sep": " "}', "", 400, 'unknown option "sep"', None),
            ("application/json", b'{"text": 1}', "", 400, '"text" is a string', None),
            ("application/json", b'{"text": {"a": [1]}}', "", 400, '"text" is a string', None),
            ("application/json", b'"text"', "", 400, "JSON object", None),
            ("application/json", b'{"text": "a", "html": [true]}', "", 400, '"html" is true or false', None),
            ("application/json", b'{"text": "a"} x', "", 400, "malformed JSON", 14),
            ("application/json", b'{"text": "a", "html": "yes"}', "", 400, '"html" is true or false', None),
            ("application/json", b'{"reading": "table"}', "", 400, 'no "text"', None),
            ("application/json", b'{"text": "a", "reading": "ja"}', "", 400, 'unknown reading "ja"', None),
            ("application/json", b'{"text": "a", "render": "ruby", "separator": " "}', "", 400, "separator", None),
            ("application/json", b'{"text": "<p>a", "html": true, "separator": " "}', "", 400, "separator", None),
            ("text/plain", "大韓民國\n民".encode() + b"\xc3", "", 400, "invalid UTF-8", None),
            ("text/plain", b"ab\xed\xa0\x80cd", "", 400, "invalid UTF-8", 2),
            ("text/plain", b"ab", "?colour=red", 400, 'unknown option "colour"', None),
            ("text/plain", b"ab", "?render=bold", 400, 'unknown render "bold"', None),
            ("text/plain", b"ab", "?separator=%FF", 400, "separator is not valid UTF-8", None),
            ("text/html", b"<p>\xe5\xa4</p>", "", 400, "invalid UTF-8", 3),
            ("text/plain; charset=x-none", b"ab", "", 415, "unknown encoding: x-none", None),
            ("text/plain", b"ab", "?separator=%ZZ", 400, "'%ZZ' at offset", None),
            ("text/plain", b"ab", "?reading=ko-k%", 400, "malformed query", None),
            ("application/json; charset=euc-kr", b'{"text": "a"}', "", 415, "cannot convert", None),
            ("application/json", b'{"text": "<meta charset=euc-kr>", "html": true}', "", 415, "charset", None),
            ("text/plain; charset=euc-kr", b"ab\xb0", "", 400, "", 2),
            ("text/plain; charset=big5", "大韓".encode("big5"), "", 422, "", None),
            ("image/png", b"ab", "", 415, "cannot convert", None),
            ("application/msword", b"\xd0\xcf\x11\xe0", "", 415,
             "cannot convert", None),
            ("", b"ab", "", 415, "cannot convert", None),
            ("text/plain", big.encode(), "", 413, "longer than", None),
        ]
        for ctype, body, query, status, message, offset in cases:
            with self.subTest(ctype=ctype, body=body[:40], query=query):
                headers = {"Content-Type": ctype} if ctype else {}
                got, resp, raw = self.server.request("POST", "/v1/convert" + query, body, headers)
                self.assertEqual(got, status, raw)
                self.assertEqual(resp.getheader("Content-Type"), "application/json")
                err = json.loads(raw)
                self.assertIn(message, err["error"])
                self.assertNotIn(" or UTF-8", err["error"])
                if offset is not None:
                    self.assertEqual(err["offset"], offset)
        # The offset names the first byte of the bad sequence, counted in bytes.
        text = "大韓民國\n民".encode() + b"\xc3"
        got, _, raw = self.server.convert(text, "text/plain")
        self.assertEqual(json.loads(raw)["offset"], len("大韓民國\n民".encode()))

    def test_method_not_allowed(self):
        for method, path, allow in (("GET", "/v1/convert", "OPTIONS, POST"), ("PUT", "/v1/convert", "OPTIONS, POST"),
                                    ("DELETE", "/v1/convert", "OPTIONS, POST"), ("POST", "/healthz", "GET, HEAD, OPTIONS"),
                                    ("POST", "/", "GET, HEAD, OPTIONS")):
            with self.subTest(method=method, path=path):
                status, resp, body = self.server.request(method, path, b"" if method == "POST" else None)
                self.assertEqual((status, resp.getheader("Allow")), (405, allow))
                self.assertIn("error", json.loads(body))

    def test_content_encoding(self):
        # An encoded body is refused by its encoding's name, not read as
        # bytes of text; identity is no encoding.
        import gzip
        for encoding, body, status, message in (("gzip", gzip.compress("大韓".encode()), 415, '"gzip"'),
                                                ("br", b"\x0b\x02\x80", 415, '"br"'),
                                                ("identity", "大韓".encode(), 200, None)):
            with self.subTest(encoding=encoding):
                got, resp, raw = self.server.request("POST", "/v1/convert", body,
                                                     {"Content-Type": "text/plain", "Content-Encoding": encoding})
                self.assertEqual(got, status, raw)
                if message:
                    self.assertIn(message, json.loads(raw)["error"])
                    check_documented(self, "POST", "/v1/convert", got, resp, raw)
                else:
                    self.assertEqual(raw.decode(), "대한")

    def test_cross_origin(self):
        # The preflight a browser sends before a POST of JSON, and the POST.
        preflight = {"Origin": "https://app.example", "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "content-type"}
        status, resp, body = self.server.request("OPTIONS", "/v1/convert", headers=preflight)
        self.assertEqual((status, body), (204, b""))
        self.assertEqual(resp.getheader("Access-Control-Allow-Origin"), "https://app.example")
        self.assertIn("POST", resp.getheader("Access-Control-Allow-Methods"))
        self.assertIn("content-type", resp.getheader("Access-Control-Allow-Headers").lower())
        check_documented(self, "OPTIONS", "/v1/convert", status, resp, body)
        status, resp, body = self.server.request("POST", "/v1/convert", json.dumps({"text": "大韓"}).encode(),
                                                 {"Origin": "https://app.example", "Content-Type": "application/json"})
        self.assertEqual((status, json.loads(body)), (200, {"text": "대한"}))
        self.assertEqual(resp.getheader("Access-Control-Allow-Origin"), "https://app.example")
        self.assertEqual(resp.getheader("Vary"), "Origin")
        # Another origin, or none, is told nothing of CORS; OPTIONS is
        # still answered, with Allow.
        for headers in ({"Origin": "https://other.example"}, {}):
            with self.subTest(headers=headers):
                status, resp, _ = self.server.request("OPTIONS", "/healthz", headers=headers)
                self.assertEqual((status, resp.getheader("Allow")), (204, "GET, HEAD, OPTIONS"))
                self.assertIsNone(resp.getheader("Access-Control-Allow-Origin"))
                status, resp, _ = self.server.convert("大韓", "text/plain")
                self.assertIsNone(resp.getheader("Access-Control-Allow-Origin"))
                self.assertEqual(resp.getheader("Vary"), "Origin")
        # In a browser: a page of the allowed origin calls the service with
        # fetch() and reads the answer (skipped without Chromium).
        self.browser_fetch()

    def browser_fetch(self):
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            self.skipTest("no selenium for the browser (./dev.sh js installs it)")
        if not os.path.exists("/usr/bin/chromedriver"):
            self.skipTest("no chromedriver")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage"):
            options.add_argument(arg)
        with Server("--allow-origin", self.server.url) as other:
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            try:
                driver.get(self.server.url + "/")  # a page of the origin that other allows
                driver.set_script_timeout(10)
                got = driver.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "fetch(arguments[0], {method: 'POST', headers: {'Content-Type': 'application/json'},"
                    " body: JSON.stringify({text: '大韓民國'})}).then(r => r.json()).then(j => done(j.text),"
                    " e => done('failed: ' + e));", other.url + "/v1/convert")
            finally:
                driver.quit()
        self.assertEqual(got, "대한민국")

    def test_too_long_is_said_before_the_body(self):
        # With Expect: 100-continue the client waits: it must get the 413,
        # not "100 Continue".  Without it, the answer comes while the body
        # is still unsent.
        for expect in (True, False):
            with self.subTest(expect=expect), self.server.connect() as s:
                s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                          b"Content-Length: 1000000\r\n" + (b"Expect: 100-continue\r\n" if expect else b"") + b"\r\n")
                raw = read_answer(s, 5)
                self.assertEqual(status_of(raw), 413, raw)
                self.assertNotIn(b"100 Continue", raw)
                self.assertIn(b"longer than", raw)
        # Within the limit, the client that waits is told to go on.
        with self.server.connect() as s:
            s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                      b"Content-Length: 6\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n")
            s.settimeout(5)
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 100 Continue"))
            s.sendall("大韓".encode())
            raw = read_answer(s, 5)
            self.assertTrue(raw.endswith("대한".encode()), raw)
        # A chunked body that grows past the limit gets the same 413 when
        # it ends, from curl as from a socket, and the connection closes.
        out = subprocess.run(["curl", "-sS", "-H", "Transfer-Encoding: chunked", "-H", "Content-Type: text/plain",
                              "--data-binary", "@-", "-w", "\n%{http_code}", self.server.url + "/v1/convert"],
                             input=b"a" * 20000, capture_output=True, check=True).stdout.decode()
        body, _, status = out.rpartition("\n")
        self.assertEqual(status, "413")
        self.assertIn("longer than the server takes (4096 bytes)", json.loads(body)["error"])
        with self.server.connect() as s:
            s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n")
            for _ in range(10):
                s.sendall(b"400\r\n" + b"a" * 1024 + b"\r\n")
            s.sendall(b"0\r\n\r\n")
            raw = read_answer(s, 5)
            self.assertEqual(status_of(raw), 413, raw)
            self.assertIn(b"Connection: close", raw)

    def test_access_log(self):
        self.server.convert({"text": "大韓"})
        self.server.request("GET", "/nowhere")
        time.sleep(0.2)
        line = r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (127\.0\.0\.1|::1) "%s %s" %d \d+ \d+\.\d{3}ms\n'
        log = self.server.log()
        self.assertRegex(log, line % ("POST", "/v1/convert", 200))
        self.assertRegex(log, line % ("GET", "/nowhere", 404))


def deref(node):
    """node, or what its $ref names in the OpenAPI file."""
    while isinstance(node, dict) and "$ref" in node:
        target = OPENAPI
        for part in node["$ref"].removeprefix("#/").split("/"):
            target = target[part]
        node = target
    return node


def check_documented(test, method, path, status, resp, body):
    """The answer is one the OpenAPI file gives for the operation: its
    status, its media type, and a body that fits the schema."""
    methods = OPENAPI["paths"][path]
    if method.lower() not in methods and not (method == "HEAD" and "get" in methods):
        allow = sorted(m.upper() for m in methods) + (["HEAD"] if "get" in methods else [])
        test.assertEqual((status, sorted(resp.getheader("Allow").split(", "))), (405, sorted(allow)))
        validate(json.loads(body), {"$ref": "#/components/schemas/Error"})
        return
    operation = methods[method.lower() if method != "HEAD" else "get"]
    test.assertIn(str(status), operation["responses"], f"{method} {path} answered {status}")
    response = deref(operation["responses"][str(status)])
    for name, header in response.get("headers", {}).items():
        if header.get("required"):
            test.assertIsNotNone(resp.getheader(name), f"{method} {path} {status} lacks {name}")
    if "content" not in response:
        test.assertEqual(body, b"")
        return
    # The answer's media type, less its charset: the file names types only.
    ctype, _, params = resp.getheader("Content-Type").partition(";")
    charset = params.strip().removeprefix("charset=") or "utf-8"
    test.assertIn(ctype, response.get("content", {}), f"{method} {path} {status}")
    if method == "HEAD":
        test.assertEqual(body, b"")
        return
    schema = response["content"][ctype]["schema"]
    if schema.get("format") != "binary":
        # HTML without a charset is in the one the document declares.
        errors = "replace" if ctype == "text/html" and not params else "strict"
        validate(json.loads(body) if ctype == "application/json" else body.decode(charset, errors), schema)


def validate(value, schema):
    """value fits the schema, whose $refs name parts of the OpenAPI file."""
    jsonschema.Draft202012Validator(schema, resolver=jsonschema.RefResolver("", OPENAPI)).validate(value)


def make_docx(text):
    import docx
    doc = docx.Document()
    doc.add_paragraph(text)
    out = io.BytesIO()
    doc.save(out)
    return out.getvalue()


def read_docx(data):
    import docx
    return "\n".join(p.text for p in docx.Document(io.BytesIO(data)).paragraphs)


def make_odt(text):
    from odf.opendocument import OpenDocumentText
    from odf.text import P
    doc = OpenDocumentText()
    doc.text.addElement(P(text=text))
    out = io.BytesIO()
    doc.write(out)
    return out.getvalue()


def read_odt(data):
    from odf import teletype, text
    from odf.opendocument import load
    return "\n".join(teletype.extractText(p) for p in load(io.BytesIO(data)).getElementsByType(text.P))


def make_epub(text):
    """An EPUB 3: a chapter and its navigation document."""
    xhtml = ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" '
             'xmlns:epub="http://www.idpf.org/2007/ops" lang="ko"><head><title>t</title></head><body>%s</body></html>')
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:'
                   'container"><rootfiles><rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
                   "</rootfiles></container>")
        z.writestr("book.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                   'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   '<dc:identifier id="id">t</dc:identifier><dc:title>t</dc:title><dc:language>ko</dc:language>'
                   '</metadata><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
                   '<item id="n" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
                   '</manifest><spine><itemref idref="c"/></spine></package>')
        z.writestr("c.xhtml", xhtml % f"<p>{text}</p>")
        z.writestr("nav.xhtml", xhtml % '<nav epub:type="toc"><ol><li><a href="c.xhtml">目次</a></li></ol></nav>')
    return out.getvalue()


def read_epub(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        first = z.infolist()[0]
        assert (first.filename, first.compress_type) == ("mimetype", zipfile.ZIP_STORED)
        body = ElementTree.fromstring(z.read("c.xhtml"))
    return "".join(body.find("{http://www.w3.org/1999/xhtml}body").itertext())


def make_xml(text):
    return f'<?xml version="1.0" encoding="EUC-KR"?><doc><p>{text}</p></doc>'.encode("euc-kr")


def read_xml(data):
    head, _, rest = data.partition(b"?>")
    assert head == b'<?xml version="1.0" encoding="EUC-KR"', data[:60]
    return "".join(ElementTree.fromstring(rest.decode("euc-kr")).itertext())


DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
DOCUMENTS = [(DOCX, make_docx, read_docx),
             ("application/vnd.oasis.opendocument.text", make_odt, read_odt),
             ("application/epub+zip", make_epub, read_epub),
             ("application/xml", make_xml, read_xml)]


class Charsets(unittest.TestCase):
    """Text and HTML in other charsets than UTF-8 come back in theirs, as
    the command converts them."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def test_text_and_html(self):
        text = "大韓民國은 民主共和國이다.\n勞動"
        meta = f'<html><meta charset="euc-kr"><p>{text}</p></html>'
        cases = [  # content type, body, answer's type, what the command is given
            ("text/plain; charset=EUC-KR", text.encode("euc-kr"), "text/plain; charset=euc-kr", ["-e", "EUC-KR"]),
            ("text/plain; charset=cp949", text.encode("cp949"), "text/plain; charset=cp949", ["-e", "CP949"]),
            ("text/plain; charset=utf-16", text.encode("utf-16"), "text/plain; charset=utf-16", ["-e", "UTF-16"]),
            ("text/html; charset=euc-kr", f"<p>{text}</p>".encode("euc-kr"), "text/html; charset=euc-kr",
             ["--html", "-e", "EUC-KR"]),
            ("text/html", meta.encode("euc-kr"), "text/html", ["--html"]),
            # A byte order mark names UTF-16, as the command reads it.
            ("text/plain", b"\xff\xfe" + text.encode("utf-16-le"), "text/plain; charset=utf-16", []),
            ("text/plain", b"\xfe\xff" + text.encode("utf-16-be"), "text/plain; charset=utf-16", []),
        ]
        for ctype, body, answer_type, args in cases:
            with self.subTest(ctype=ctype, body=body[:30]):
                status, resp, raw = self.server.convert(body, ctype)
                self.assertEqual((status, resp.getheader("Content-Type")), (200, answer_type), raw)
                expected = subprocess.run([COMMAND, *args], input=body, capture_output=True, check=True).stdout
                self.assertEqual(raw, expected)
                self.assertNotEqual(raw, body)
                check_documented(self, "POST", "/v1/convert", status, resp, raw)


class Documents(unittest.TestCase):
    """Documents made and read back by their own libraries (python-docx,
    odfpy, zipfile and ElementTree), converted in their format."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server("--max-body", "1000000")

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def test_each_format(self):
        text = "大韓民國은 民主共和國이다"
        for ctype, make, read in DOCUMENTS:
            for query, args in (("", []), ("?render=hanja-in-parentheses&reading=ko-kp",
                                           ["--render=hanja-in-parentheses", "--reading=ko-kp"])):
                with self.subTest(ctype=ctype, query=query):
                    status, resp, body = self.server.convert(make(text), ctype, query)
                    self.assertEqual((status, resp.getheader("Content-Type")), (200, ctype), body[:300])
                    self.assertEqual(read(body), cli(text, *args))
                    check_documented(self, "POST", "/v1/convert", status, resp, body)

    def test_refusals(self):
        cases = [(DOCX, b"PK\x03\x04" + bytes(200), "", 400),
                 (DOCX, make_docx("大韓"), "?separator=-", 400),
                 ("application/epub+zip", make_docx("大韓"), "", 400),
                 ("application/hwp+zip", b"not a zip", "", 400),
                 (DOCX, b"", "", 400),  # empty: no document, as for EPUB and XML
                 ("application/vnd.oasis.opendocument.text", b"", "", 400),
                 ("application/hwp+zip", b"", "", 400),
                 ("application/xml", b"<doc><p>\xe5\xa4</p></doc>", "", 400),
                 ("application/xml", b"<doc><p>a</doc>", "", 400),
                 ("application/xml", b"<doc>a</doc>", "?render=ruby", 400),
                 ("application/xml", b'<?xml version="1.0" encoding="x-none"?><doc/>', "", 415)]
        for ctype, body, query, status in cases:
            with self.subTest(ctype=ctype, body=body[:30], query=query):
                got, resp, raw = self.server.convert(body, ctype, query)
                self.assertEqual((got, resp.getheader("Content-Type")), (status, "application/json"), raw)
                check_documented(self, "POST", "/v1/convert", got, resp, raw)


    def test_languages(self):
        """A Japanese run is kept unless every-language is asked for."""
        import docx
        from docx.oxml import parse_xml
        doc = docx.Document()
        run = doc.add_paragraph().add_run("東京")
        run._r.get_or_add_rPr().append(parse_xml(
            '<w:lang xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" w:eastAsia="ja-JP"/>'))
        out = io.BytesIO()
        doc.save(out)
        for query, want in (("", "東京"), ("?every-language=true", "동경"), ("?every-language=false", "東京")):
            with self.subTest(query=query):
                status, resp, body = self.server.convert(out.getvalue(), DOCX, query)
                self.assertEqual(status, 200, body[:300])
                self.assertEqual(read_docx(body), want)
                check_documented(self, "POST", "/v1/convert", status, resp, body)
        status, _, body = self.server.convert(out.getvalue(), DOCX, "?every-language=yes")
        self.assertEqual(status, 400, body)

    def test_damaged_documents(self):
        # Real documents cut short or with bytes changed: each is converted
        # or refused as the client's fault, and the server goes on.
        rng = random.Random(11)
        for ctype, make, _ in DOCUMENTS:
            good = make("大韓民國은 民主共和國이다")
            for n in range(30):
                data = bytearray(good)
                if n % 3 == 0:
                    del data[rng.randrange(len(data)):]
                else:
                    for _ in range(rng.randrange(1, 8)):
                        data[rng.randrange(len(data))] = rng.getrandbits(8)
                with self.subTest(ctype=ctype, n=n):
                    status, _, raw = self.server.convert(bytes(data), ctype)
                    self.assertIn(status, (200, 400, 415), raw[:200])
        status, _, body = self.server.convert({"text": "民國"})
        self.assertEqual((status, json.loads(body)), (200, {"text": "민국"}))


def memory_of(pid, field):
    """A figure of /proc/PID/status in MiB: VmRSS, or VmHWM (its peak)."""
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(field + r":\s+(\d+) kB", f.read()).group(1)) // 1024


def docx_expanding_to(size):
    """A DOCX whose word/document.xml expands by about size bytes of
    paragraphs of Hanja (which deflate about 22 times: within the ratio a
    zip bomb passes)."""
    paragraphs = "".join(f"<w:p><w:r><w:t>大韓民國 第{i}條</w:t></w:r></w:p>" for i in range(size // 48)).encode()
    with zipfile.ZipFile(io.BytesIO(make_docx("大韓民國"))) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            if info.filename == "word/document.xml":
                data = data.replace(b"<w:body>", b"<w:body>" + paragraphs)
            z.writestr(info, data, zipfile.ZIP_DEFLATED)
    return out.getvalue()


class Memory(unittest.TestCase):
    """What bodies and documents made to take memory are answered, and
    what the server then holds: bounds far from what they would take
    unchecked (bench/server_bench.py measures the figures)."""

    def post_at_once(self, server, bodies, ctype):
        def post(body):
            status, resp, raw = server.convert(body, ctype)
            return status, resp, raw
        with concurrent.futures.ThreadPoolExecutor(len(bodies)) as pool:
            return list(pool.map(post, bodies))

    def test_documents_within_the_budget(self):
        with Server("--max-expanded", "8M", "--max-expanded-total", "32M", "--max-body", "20M",
                    "--threads", "8") as server:
            # Four documents of parts of 100 MB each, at once: each refused
            # before its part is expanded.
            bomb = docx_expanding_to(100 << 20)
            for status, resp, raw in self.post_at_once(server, [bomb] * 4, DOCX):
                self.assertEqual(status, 413, raw[:200])
                err = json.loads(raw)
                self.assertEqual(err["part"], "word/document.xml")
                self.assertIn("expand past the limit", err["error"])
                check_documented(self, "POST", "/v1/convert", status, resp, raw)
            self.assertLess(memory_of(server.proc.pid, "VmHWM"), 300)
            # Within it, a document converts, and the budget is given back
            # after each: many in turn all convert.
            good = docx_expanding_to(6 << 20)
            for _ in range(6):
                status, resp, raw = server.convert(good, DOCX)
                self.assertEqual(status, 200, raw[:200])
            self.assertTrue(read_docx(raw).startswith("대한민국 제0조\n대한민국 제1조\n"))
            self.assertTrue(read_docx(raw).endswith("\n대한민국"))
        # More at once than the service's budget holds: those past it are
        # told to come back, and none fails otherwise.  The budget holds one
        # document's room and not two, so that any two of the sixteen that
        # overlap tell it, however the machine schedules them.
        with Server("--max-expanded", "8M", "--max-expanded-total", "8M", "--max-body", "20M",
                    "--threads", "8") as server:
            answers = self.post_at_once(server, [good] * 16, DOCX)
            statuses = sorted(status for status, _, _ in answers)
            self.assertEqual(set(statuses) - {200, 503}, set(), statuses)
            self.assertIn(200, statuses)
            self.assertIn(503, statuses)
            for status, resp, raw in answers:
                if status == 503:
                    self.assertEqual(resp.getheader("Retry-After"), "1")
                    self.assertIn("--max-expanded-total", json.loads(raw)["error"])
                    check_documented(self, "POST", "/v1/convert", status, resp, raw)
            status, _, _ = server.convert(good, DOCX)
            self.assertEqual(status, 200)

    def test_hwp_streams_within_the_budget(self):
        # HWP's sections are inflated by a reader of their own: the budget
        # holds there too, naming the stream.
        hwp = os.path.join(ROOT, "..", "shared", "hwp", "example.hwp")
        if not os.path.exists(hwp):
            self.skipTest("no ../shared/hwp")
        with open(hwp, "rb") as f:
            body = f.read()
        for budget, status in (("1K", 413), ("64M", 200)):
            with self.subTest(budget=budget), Server("--max-expanded", budget) as server:
                got, resp, raw = server.convert(body, "application/x-hwp")
                self.assertEqual(got, status, raw[:200])
                if status == 413:
                    self.assertEqual(json.loads(raw)["part"], "BodyText/Section0")

    def test_bodies_within_their_room(self):
        # Two bodies of 1 MiB, all but their last byte sent, hold all the
        # room of the bodies: a third is told to come back when it ends,
        # whether of a length or chunked, and is taken once one of the two
        # is answered.  A body announced long but not sent holds nothing.
        with Server("--max-body", "1M", "--max-body-total", "2M") as server:
            announced = server.connect()
            announced.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                              b"Content-Length: %d\r\n\r\n" % (1 << 20))
            status, _, raw = server.convert("大韓", "text/plain")
            self.assertEqual((status, raw.decode()), (200, "대한"))
            head = (b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                    b"Content-Length: %d\r\n\r\n" % (1 << 20))
            holders = [server.connect() for _ in range(2)]
            for s in holders:
                s.sendall(head + b"a" * ((1 << 20) - 1))
            time.sleep(0.5)
            status, resp, raw = server.convert("大韓", "text/plain")
            self.assertEqual((status, resp.getheader("Retry-After")), (503, "1"), raw)
            self.assertIn("--max-body-total", json.loads(raw)["error"])
            check_documented(self, "POST", "/v1/convert", status, resp, raw)
            with server.connect() as s:
                s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                          b"Transfer-Encoding: chunked\r\n\r\n6\r\n" + "大韓".encode() + b"\r\n0\r\n\r\n")
                raw = read_answer(s, 5)
                self.assertEqual(status_of(raw), 503, raw)
                self.assertIn(b"Retry-After: 1", raw)
            holders[0].sendall(b"a")
            self.assertEqual(status_of(read_answer(holders[0], 5)), 200)
            status, _, raw = server.convert("大韓", "text/plain")
            self.assertEqual((status, raw.decode()), (200, "대한"))
            for s in holders + [announced]:
                s.close()

    def test_deep_json(self):
        # Nested arrays are refused from their start, before a value is
        # built of them.
        with Server("--max-body", "20M") as server:
            deep = b"[" * (16 << 20)
            for status, _, raw in self.post_at_once(server, [deep] * 4, "application/json"):
                self.assertEqual(status, 400)
                self.assertIn("JSON object", json.loads(raw)["error"])
            nested = b'{"text": ' + b"[" * (8 << 20) + b"]" * (8 << 20) + b"}"
            status, _, raw = server.convert(nested, "application/json")
            self.assertEqual((status, json.loads(raw)["error"]), (400, '"text" is a string'))
            self.assertLess(memory_of(server.proc.pid, "VmHWM"), 400)


class OpenApi(unittest.TestCase):
    """The OpenAPI file says what the service does: its examples give the
    answers it shows, and every answer is a documented one."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.dir.name, "index.html"), "w") as f:
            f.write("<!doctype html><title>t</title>")
        cls.server = Server("--web", cls.dir.name, "--max-body", "4096")

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()
        cls.dir.cleanup()

    def test_examples(self):
        op = OPENAPI["paths"]["/v1/convert"]["post"]
        answers = op["responses"]["200"]["content"]
        for ctype, media in op["requestBody"]["content"].items():
            answer_type = ctype if ctype == "application/json" else ctype + "; charset=utf-8"
            answers_of_type = answers[ctype]
            for name, example in media.get("examples", {}).items():
                with self.subTest(ctype=ctype, example=name):
                    value = example["value"]
                    status, resp, body = self.server.convert(value, ctype)
                    self.assertEqual((status, resp.getheader("Content-Type")), (200, answer_type))
                    expected = answers_of_type["examples"][name]["value"]
                    self.assertEqual(json.loads(body) if ctype == "application/json" else body.decode(), expected)
                    check_documented(self, "POST", "/v1/convert", status, resp, body)
                    if ctype == "application/json":
                        validate(value, media["schema"])

    def test_every_documented_type_is_taken(self):
        for ctype in OPENAPI["paths"]["/v1/convert"]["post"]["requestBody"]["content"]:
            with self.subTest(ctype=ctype):
                status, resp, raw = self.server.convert(b"<x>", ctype)
                self.assertIn(status, (200, 400), raw)
                check_documented(self, "POST", "/v1/convert", status, resp, raw)

    def test_every_answer_is_documented(self):
        cases = [("GET", "/healthz", None, {}), ("HEAD", "/healthz", None, {}), ("POST", "/healthz", b"", {}),
                 ("GET", "/", None, {}), ("DELETE", "/", None, {}), ("GET", "/v1/convert", None, {}),
                 ("POST", "/v1/convert", b"{", {"Content-Type": "application/json"}),
                 ("POST", "/v1/convert", b"a\xff", {"Content-Type": "text/plain"}),
                 ("POST", "/v1/convert?render=bold", b"a", {"Content-Type": "text/plain"}),
                 ("POST", "/v1/convert", b"a" * 5000, {"Content-Type": "text/plain"}),
                 ("POST", "/v1/convert", b"a", {"Content-Type": "application/epub+zip"}),
                 ("POST", "/v1/convert?reading=table", "大韓".encode(), {"Content-Type": "text/plain"})]
        for method, path, body, headers in cases:
            with self.subTest(method=method, path=path):
                status, resp, raw = self.server.request(method, path, body, headers)
                check_documented(self, method, path.partition("?")[0], status, resp, raw)

    def test_names_are_the_commands(self):
        params = OPENAPI["components"]["schemas"]
        for option in ("reading", "render"):
            names = params[option.capitalize()]["enum"]
            for name in names:
                with self.subTest(option=option, name=name):
                    status, _, _ = self.server.convert("大韓", "text/plain", f"?{option}={name}")
                    self.assertEqual(status, 200)
                    cli("大韓", f"--{option}={name}")
            # The refusal lists the same names.
            _, _, raw = self.server.convert("a", "text/plain", f"?{option}=x")
            self.assertIn(", ".join(names[:-1]) + " or " + names[-1], json.loads(raw)["error"])


WEB = os.path.join(ROOT, "build", "wasm", "web")


@unittest.skipUnless(os.path.isfile(os.path.join(WEB, "index.html")), "the web page is not built (./dev.sh js)")
class Page(unittest.TestCase):
    """The server serves the built web page, as it is built, and a browser
    converts with it (the installed server serves the installed page without
    --web: tests/server/unit_test.sh)."""

    def test_the_built_page(self):
        with Server("--web", WEB) as server:
            for name in sorted(os.listdir(WEB)):
                with self.subTest(name=name), open(os.path.join(WEB, name), "rb") as f:
                    status, resp, body = server.request("GET", "/" + name)
                    self.assertEqual((status, body), (200, f.read()))
            status, resp, body = server.request("GET", "/")
            self.assertEqual((status, resp.getheader("Content-Type")), (200, "text/html; charset=utf-8"))
            try:
                from selenium import webdriver
                from selenium.webdriver.chrome.service import Service
                from selenium.webdriver.common.by import By
                from selenium.webdriver.support.ui import WebDriverWait
            except ImportError:
                self.skipTest("no selenium for the browser (./dev.sh js installs it)")
            options = webdriver.ChromeOptions()
            options.binary_location = "/usr/bin/chromium"
            for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage"):
                options.add_argument(arg)
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            try:
                driver.get(server.url + "/")
                source = driver.find_element(By.ID, "source")
                source.clear()
                source.send_keys("大韓民國은 民主共和國이다.")
                WebDriverWait(driver, 20).until(
                    lambda d: d.find_element(By.ID, "result").text == "대한민국은 민주공화국이다.")
                # The page has no icon; anything else missing or failing counts.
                errors = [e for e in driver.get_log("browser")
                          if e["level"] == "SEVERE" and "/favicon.ico " not in e["message"]]
                self.assertEqual(errors, [])
            finally:
                driver.quit()
            self.assertRegex(server.log(), r'"GET /" 200 ')


class Readme(unittest.TestCase):
    def test_curl_examples(self):
        """Each `$ curl` of the README's section on the service prints the
        lines after it."""
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme[readme.index("## The HTTP service"):]
        section = section[:section.index("\n## ", 1)]
        examples = []
        for block in re.findall(r"```\n(.*?)```", section, re.S):
            lines = block.splitlines()
            while lines:
                line = lines.pop(0)
                if not line.startswith("$ curl "):
                    continue
                command = line[2:]
                while command.endswith("\\"):
                    command = command[:-1] + lines.pop(0)
                shown = []
                while lines and not lines[0].startswith("$ "):
                    shown.append(lines.pop(0))
                examples.append((command, "\n".join(shown)))
        self.assertGreaterEqual(len(examples), 2)
        with Server() as server:
            for command, shown in examples:
                with self.subTest(command=command):
                    command = command.replace("localhost:3800", f"{server.host}:{server.port}")
                    out = subprocess.run(["bash", "-c", command], capture_output=True, check=True).stdout
                    self.assertEqual(out.decode().rstrip("\n"), shown.rstrip("\n"))


class Startup(unittest.TestCase):
    def run_server(self, *args):
        return subprocess.run([SERVER, "--listen", "127.0.0.1:0", *args], capture_output=True, timeout=10)

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.tsv")
            with open(bad, "w", encoding="utf-8") as f:
                f.write("大韓\t대한\n# fine\n民國 민국\n")
            cases = [(["-d", bad], 1, bad + ":3:"),
                     (["-d", os.path.join(d, "missing.tsv")], 1, "missing.tsv: No such file"),
                     (["--listen", "127.0.0.1"], 1, "give an address and a port"),
                     (["--listen", "256.1.1.1:80"], 1, "cannot listen on 256.1.1.1:80"),
                     (["--web", os.path.join(d, "none")], 1, "none: No such file"),
                     (["--threads", "0"], 2, "number of threads"),
                     (["--max-body", "-1"], 2, "--max-body"),
                     (["--header-timeout", "x"], 2, "timeout"),
                     (["--max-expanded", "2G"], 2, "more than --max-expanded-total"),
                     (["--max-expanded", "1X"], 2, "--max-expanded: takes a number of bytes"),
                     (["--allow-origin", "example.org"], 2, "an origin is"),
                     (["--colour"], 2, "unknown option '--colour'"),
                     (["extra"], 2, "no arguments")]
            for args, status, message in cases:
                with self.subTest(args=args):
                    r = self.run_server(*args)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(message, r.stderr.decode())
                    self.assertNotIn(b"listening", r.stderr)

    def test_help_and_version(self):
        help_text = self.run_server("--help").stdout.decode()
        self.assertIn("POST /v1/convert", help_text)
        version = self.run_server("--version").stdout.decode()
        self.assertRegex(version, r"^tavrinel-server \d+\.\d+")
        # The man page, made by the build, has the options of --help, each
        # with the same default, and the version.
        with open(os.path.join(os.path.dirname(SERVER), "tavrinel-server.1"), encoding="utf-8") as f:
            page = f.read()
        shown = {m.group(1): m.group(2).replace("\n" + " " * 29, " ")
                 for m in re.finditer(r"^  (?:-\w, |    )(--[a-z-]+)\S*\s+(.*?)(?=\n  [- ]|\n\n)", help_text, re.M | re.S)}
        entries = {re.match(r"(?:\\fB\\-\w\\fR, )?\\fB((?:\\-|\w)+)", e).group(1).replace("\\-", "-"): e
                   for e in page.split(".SH OPTIONS")[1].split(".SH LIMITS")[0].split(".TP\n")[1:]}
        self.assertEqual(sorted(entries), sorted(shown))
        self.assertGreaterEqual(len(shown), 17)
        for name, help_entry in shown.items():
            default = re.search(r"\(default: ([^)]*)\)", help_entry)
            if default and name != "--web":  # where the page is depends on the install
                with self.subTest(option=name):
                    self.assertIn("The default is " + default.group(1).replace("-", "\\-") + ".\n", entries[name])
        self.assertIn(version.split()[1], page)

    def test_one_thread(self):
        with Server("--threads", "1") as server:
            status, _, _ = server.convert({"text": "大韓"})
            self.assertEqual(status, 200)
        self.assertNotIn("libmicrohttpd", server.log())

    def test_sighup_reads_the_dictionaries_again(self):
        with tempfile.TemporaryDirectory() as d:
            words = os.path.join(d, "words.tsv")
            with open(words, "w", encoding="utf-8") as f:
                f.write("大韓\t다이한\n")
            with Server("-d", words) as server:
                def reading():
                    status, _, body = server.convert({"text": "大韓"})
                    self.assertEqual(status, 200)
                    return json.loads(body)["text"]

                def hangup(line):
                    server.proc.send_signal(signal.SIGHUP)
                    for _ in range(100):
                        if line in server.log():
                            return
                        time.sleep(0.05)
                    self.fail("no line " + repr(line) + " in " + server.log())
                self.assertEqual(reading(), "다이한")
                with open(words, "w", encoding="utf-8") as f:
                    f.write("大韓\t따이한\n")
                hangup("read 1 dictionaries again")
                self.assertEqual(reading(), "따이한")
                # A malformed file is said, and the words stay.
                with open(words, "w", encoding="utf-8") as f:
                    f.write("大韓 다이한\n")
                hangup(words + ":1:")
                self.assertEqual(reading(), "따이한")
                self.assertIsNone(server.proc.poll())
                self.assertEqual(server.stop(), 0)

    def test_busy_port(self):
        with Server() as first:
            r = self.run_server("--listen", f"127.0.0.1:{first.port}")
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"Address already in use", r.stderr)


class Abuse(unittest.TestCase):
    def test_stalled_headers_hold_no_one_up(self):
        with Server("--header-timeout", "2", "--threads", "2", "--max-connections-per-address", "400") as server:
            stalled = []
            for i in range(300):
                s = server.connect()
                s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Ty")
                stalled.append(s)
            start = time.monotonic()
            status, _, body = server.convert({"text": "大韓民國"})
            self.assertLess(time.monotonic() - start, 1.0)
            self.assertEqual((status, json.loads(body)), (200, {"text": "대한민국"}))
            # The header timeout closes them all.
            deadline = time.monotonic() + 6
            open_ = list(stalled)
            while open_ and time.monotonic() < deadline:
                ready, _, _ = select.select(open_, [], [], 0.5)
                for s in ready:
                    try:
                        if not s.recv(4096):
                            open_.remove(s)
                    except OSError:
                        open_.remove(s)
            self.assertEqual(len(open_), 0, "stalled connections left open after the header timeout")
            for s in stalled:
                s.close()
            self.assertEqual(server.stop(), 0)

    def test_slow_bodies_of_one_address(self):
        # Clients of one address that send a body a byte now and then: past
        # --max-connections-per-address they are closed at once, and those
        # taken are closed once they fall behind --body-rate; all the while
        # a client of another address is answered at once.
        with Server("--max-connections", "60", "--max-connections-per-address", "20", "--body-timeout", "2",
                    "--body-rate", "1000", "--threads", "2") as server:
            slow, refused = [], 0
            for _ in range(100):
                s = server.connect()
                try:
                    s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                              b"Content-Length: 100000\r\n\r\na")
                    slow.append(s)
                except OSError:
                    refused += 1
                    s.close()
            other = http.client.HTTPConnection(server.host, server.port, timeout=5, source_address=("127.0.0.2", 0))
            start = time.monotonic()
            took = []
            while time.monotonic() - start < 5:
                for s in list(slow):
                    try:
                        s.sendall(b"a")
                    except OSError:
                        slow.remove(s)
                        s.close()
                asked = time.monotonic()
                other.request("GET", "/healthz")
                resp = other.getresponse()
                self.assertEqual((resp.status, json.loads(resp.read())), (200, {"status": "ok"}))
                took.append(time.monotonic() - asked)
                time.sleep(0.25)
            other.close()
            self.assertLess(max(took), 1.0)
            # The 21st on were closed as they came, and the body rate closed
            # the 20 taken after 2 s and the bytes they sent: none is open.
            self.assertEqual([s for s in slow if not closed(s)], [])
            self.assertEqual(server.log().count('"POST /v1/convert" 408'), 20)
            for s in slow:
                s.close()
            self.assertEqual(server.stop(), 0)

    def test_headers_sent_a_byte_at_a_time(self):
        # A header a byte every half second, on a new connection and after
        # a kept-alive answer: closed once it has taken --header-timeout
        # (after the idle wait, for the second), not held while bytes come.
        with Server("--header-timeout", "2", "--idle-timeout", "1") as server:
            header = b"GET /healthz HTTP/1.1\r\nHost: t\r\nX-Slow: " + b"a" * 100
            for kept_alive in (False, True):
                with self.subTest(kept_alive=kept_alive), server.connect() as s:
                    if kept_alive:
                        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n")
                        s.settimeout(5)
                        self.assertEqual(status_of(s.recv(4096)), 200)
                    start = time.monotonic()
                    shut = None
                    for byte in header:
                        try:
                            s.sendall(bytes([byte]))
                        except OSError:
                            shut = time.monotonic() - start
                            break
                        if closed(s, 0.5):
                            shut = time.monotonic() - start
                            break
                    self.assertIsNotNone(shut, "a header trickled for 50 s")
                    self.assertGreater(shut, 1.5)
                    self.assertLess(shut, 5 if kept_alive else 4)
            self.assertEqual(server.stop(), 0)

    def test_body_and_idle_timeouts(self):
        # A body that stalls, and a kept-alive connection with no next
        # request, are closed after their own timeouts.
        with Server("--body-timeout", "1", "--idle-timeout", "2", "--header-timeout", "30") as server:
            cases = [("body", b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                              b"Content-Length: 10\r\n\r\nabc", 1, False),
                     ("idle", b"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n", 2, True)]
            for name, request, timeout, answered in cases:
                with self.subTest(name), server.connect() as s:
                    s.sendall(request)
                    start = time.monotonic()
                    raw = read_answer(s, 15)
                    took = time.monotonic() - start
                    self.assertEqual(status_of(raw), 200 if answered else None, raw)
                    self.assertGreaterEqual(took, timeout - 0.2)
                    self.assertLess(took, timeout + 3)
            self.assertEqual(server.stop(), 0)

    def test_random_bytes(self):
        rng = random.Random(2024)
        with Server("--header-timeout", "2") as server:
            def garbage(i):
                data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 3000)))
                if i % 4 == 1:  # garbage after a plausible start
                    data = b"POST /v1/convert HTTP/1.1\r\n" + data
                elif i % 4 >= 2:  # a valid header, then garbage as JSON or as a document
                    ctype = b"application/json"
                    if i % 4 == 3:
                        ctype = DOCUMENTS[i // 4 % len(DOCUMENTS)][0].encode()
                        data = (b"PK\x03\x04" if i % 8 == 3 else b"<?xml") + data
                    data = (b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: %s\r\n"
                            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (ctype, len(data))) + data
                with server.connect() as s:
                    try:
                        s.sendall(data)
                        s.shutdown(socket.SHUT_WR)
                    except OSError:
                        return None
                    return read_answer(s, 5)
            with concurrent.futures.ThreadPoolExecutor(50) as pool:
                answers = list(pool.map(garbage, range(200)))
            statuses = {status_of(a) for a in answers if a}
            self.assertFalse({s for s in statuses if s and s >= 500}, statuses)
            self.assertIn(400, statuses)
            status, _, body = server.convert({"text": "民國"})
            self.assertEqual((status, json.loads(body)), (200, {"text": "민국"}))
            # Nothing is left counted as in flight, which would hold the stop.
            start = time.monotonic()
            self.assertEqual(server.stop(), 0)
            self.assertLess(time.monotonic() - start, 3)

    def test_keep_alive_clients(self):
        rng = random.Random(7)
        hanja = "大韓民國國民主權政府歷史勞動女子李金朴漢字文化"
        texts = ["".join(rng.choice(hanja + "은는 ,.") for _ in range(rng.randrange(1, 60))) for _ in range(40)]
        expected = cli("\n".join(texts) + "\n").split("\n")[:-1]
        self.assertEqual(len(expected), len(texts))
        with Server("--threads", "4") as server:
            def client(seed):
                r = random.Random(seed)
                conn = http.client.HTTPConnection(server.host, server.port, timeout=10)
                wrong = 0
                conn.connect()
                first = conn.sock
                for n in range(200):
                    i = r.randrange(len(texts))
                    if n % 2:
                        conn.request("POST", "/v1/convert", json.dumps({"text": texts[i]}),
                                     {"Content-Type": "application/json"})
                        resp = conn.getresponse()
                        ok = resp.status == 200 and json.loads(resp.read()) == {"text": expected[i]}
                    else:
                        conn.request("POST", "/v1/convert", texts[i].encode(), {"Content-Type": "text/plain"})
                        resp = conn.getresponse()
                        ok = resp.status == 200 and resp.read().decode() == expected[i]
                    wrong += not ok
                kept = conn.sock is first
                conn.close()
                return wrong, kept
            with concurrent.futures.ThreadPoolExecutor(16) as pool:
                results = list(pool.map(client, range(16)))
            self.assertEqual([w for w, _ in results], [0] * 16)
            self.assertTrue(all(k for _, k in results), "a kept-alive connection was closed")
            self.assertEqual(server.stop(), 0)
            self.assertGreaterEqual(server.log().count('"POST /v1/convert" 200'), 16 * 200)


class Stop(unittest.TestCase):
    def test_a_stop_finishes_requests_in_flight(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.stop_with(sig)

    def stop_with(self, sig):
        text = "大韓民國은 民主共和國이다. " * 20
        body = text.encode()
        expected = cli(text)
        with Server("--threads", "2") as server:
            idle = http.client.HTTPConnection(server.host, server.port, timeout=10)
            idle.request("GET", "/healthz")
            idle.getresponse().read()  # a kept-alive connection that waits: it must not hold the stop
            socks = []
            for i in range(40):
                s = server.connect()
                s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(body) + body[:len(body) // 2])
                socks.append(s)
            time.sleep(0.3)
            started = time.monotonic()
            server.proc.send_signal(sig)
            time.sleep(0.3)
            with self.assertRaises(OSError):
                socket.create_connection((server.host, server.port), timeout=2).close()
            for s in socks:
                s.sendall(body[len(body) // 2:])
            answers = [read_answer(s, 10) for s in socks]
            for a in answers:
                head, _, content = a.partition(b"\r\n\r\n")
                self.assertEqual(status_of(a), 200, a[:200])
                self.assertIn(b"Connection: close", head)
                self.assertEqual(content.decode(), expected)
            self.assertEqual(server.proc.wait(10), 0)
            self.assertLess(time.monotonic() - started, 5)
            self.assertEqual(server.log().count('"POST /v1/convert" 200'), 40)
            for s in socks:
                s.close()
            idle.close()


if __name__ == "__main__":
    SERVER, COMMAND = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
