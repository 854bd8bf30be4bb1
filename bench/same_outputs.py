#!/usr/bin/env python3
"""Digests of what a build of libtavrinel makes of texts, in every mode,
style and face, so that two builds can be shown to give the same bytes:

  bench/same_outputs.py LIBTAVRINEL.so TEXT... > digests-a
  (the same with the other build's library) > digests-b; diff them

Each text is converted whole and line by line, through UTF-8, UTF-16 (with
room for the most, and with the exact size asked first), the reader's
stream (one line a source) and HTML (the lines as paragraphs, with inline
markup cutting some words), with a user dictionary and without.  A line of
output: text, face, mode, style, separator, dictionary, SHA-256.
"""
import ctypes
import hashlib
import os
import sys

READINGS = {"table": 0, "ko-kr": 1, "ko-kp": 2}
RENDERS = {"hangul": 0, "hanja-in-parentheses": 1, "hangul-in-parentheses": 2, "ruby": 3}
# A user dictionary with readings longer and shorter than their Hanja.
DICTIONARY = "毛澤東\t마오쩌둥\n大韓民國\t한국\n國\t나라\n學校\t학교\n".encode()


class Result(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("count", ctypes.c_size_t)]


class Dictionary(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("text", ctypes.c_char_p), ("text_len", ctypes.c_size_t)]


class Options(ctypes.Structure):
    _fields_ = [("reading", ctypes.c_int), ("render", ctypes.c_int), ("separator", ctypes.c_char_p),
                ("separator_len", ctypes.c_size_t), ("dictionaries", ctypes.POINTER(Dictionary)),
                ("dictionary_count", ctypes.c_size_t), ("glosses", ctypes.c_int),
                ("every_language", ctypes.c_int)]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)


def load(path):
    lib = ctypes.CDLL(os.path.abspath(path))
    lib.tav_reader_create.restype = ctypes.c_int
    lib.tav_reader_create.argtypes = [ctypes.POINTER(Options), ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
    for name in ("tav_reader_convert_utf8", "tav_reader_convert_html"):
        f = getattr(lib, name)
        f.restype = Result
        f.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]
    lib.tav_reader_convert_utf16.restype = Result
    lib.tav_reader_convert_utf16.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                             ctypes.c_size_t]
    lib.tav_reader_stream_create.restype = ctypes.c_int
    lib.tav_reader_stream_create.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_uint, WRITE,
                                             ctypes.c_void_p]
    lib.tav_utf8_stream_feed.restype = Result
    lib.tav_utf8_stream_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.tav_utf8_stream_end.restype = Result
    lib.tav_utf8_stream_end.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.tav_utf8_stream_flush.argtypes = [ctypes.c_void_p]
    lib.tav_utf8_stream_destroy.argtypes = [ctypes.c_void_p]
    lib.tav_reader_destroy.argtypes = [ctypes.c_void_p]
    return lib


def convert(f, reader, source, unit, exact):
    """source converted by f; with exact, the size asked first."""
    n = len(source) // unit
    if exact:
        r = f(reader, source, n, None, 0)
        room = r.count
    else:
        room = 8 * n + 64
    out = ctypes.create_string_buffer(room * unit + 1)
    r = f(reader, source, n, out, room)
    if r.status != 0:
        return b"status %d at %d" % (r.status, r.count)
    return out.raw[:r.count * unit]


def streamed(lib, reader, text):
    pieces = []

    def write(_, data, length):
        pieces.append(ctypes.string_at(data, length))
        return 0

    callback = WRITE(write)
    stream = ctypes.c_void_p()
    assert lib.tav_reader_stream_create(reader, ctypes.byref(stream), 1, callback, None) == 0
    for at in range(0, len(text), 65521):  # pieces that end inside characters
        lib.tav_utf8_stream_feed(stream, text[at:at + 65521], len(text[at:at + 65521]))
    lib.tav_utf8_stream_end(stream, None, 0)
    lib.tav_utf8_stream_flush(stream)
    lib.tav_utf8_stream_destroy(stream)
    return b"".join(pieces)


def html(text):
    """The lines as paragraphs; every seventh line's second character on
    goes in <b>, so that inline markup cuts words."""
    out = [b"<!doctype html><html lang=ko><body>\n"]
    for i, line in enumerate(text.decode().splitlines()[:20000]):
        line = line.replace("&", "&amp;").replace("<", "&lt;")
        if i % 7 == 3 and len(line) > 2:
            line = line[:1] + "<b>" + line[1:3] + "</b>" + line[3:]
        out.append(f"<p>{line}</p>\n".encode())
    out.append(b"</body></html>\n")
    return b"".join(out)


def main():
    lib = load(sys.argv[1])
    dictionary = Dictionary(b"user", DICTIONARY, len(DICTIONARY))
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            text = f.read()
        name = os.path.basename(path)
        lines = text.splitlines(keepends=True)[:20000]
        utf16 = text.decode().encode("utf-16-le")
        document = html(text)
        for reading, rv in READINGS.items():
            for render, sv in RENDERS.items():
                for separator in ([b"", b" ", "·".encode()] if sv == 0 else [b""]):
                    for user in (False, True):
                        options = Options(rv, sv, separator, len(separator),
                                          ctypes.pointer(dictionary) if user else None, int(user))
                        reader = ctypes.c_void_p()
                        assert lib.tav_reader_create(ctypes.byref(options), ctypes.byref(reader), None) == 0
                        faces = {
                            "utf8": convert(lib.tav_reader_convert_utf8, reader, text, 1, False),
                            "utf8-exact": convert(lib.tav_reader_convert_utf8, reader, text, 1, True),
                            "utf8-lines": b"".join(convert(lib.tav_reader_convert_utf8, reader, line, 1, True)
                                                   for line in lines),
                            "utf16": convert(lib.tav_reader_convert_utf16, reader, utf16, 2, False),
                            "utf16-exact": convert(lib.tav_reader_convert_utf16, reader, utf16, 2, True),
                            "stream": streamed(lib, reader, text),
                        }
                        if not separator:
                            faces["html"] = convert(lib.tav_reader_convert_html, reader, document, 1, True)
                        for face, out in faces.items():
                            print(name, face, reading, render, repr(separator.decode()), "user" if user else "-",
                                  hashlib.sha256(out).hexdigest()[:20], flush=True)
                        lib.tav_reader_destroy(reader)


if __name__ == "__main__":
    main()
