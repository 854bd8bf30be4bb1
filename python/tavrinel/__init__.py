"""Tavrinel: Korean text written with Hanja, read into Hangul.

    >>> import tavrinel
    >>> tavrinel.convert("李舜臣 將軍은 女子와 老人을 保護했다.")
    '이순신 장군은 여자와 노인을 보호했다.'
    >>> tavrinel.convert("大韓民國", render="hanja-in-parentheses")
    '대한민국(大韓民國)'

Reading modes: "ko-kr" (modern South Korean usage, the default), "ko-kp"
(North Korean usage) and "table" (each Hanja alone, as Tavrinel.dll reads).
Styles: "hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby".
A Reader is built once (reading its dictionaries) and is immutable: share
it between threads, pickle it to send it to other processes.
"""
import functools as _functools
import os as _os
from collections.abc import Mapping as _Mapping

from ._errors import DictionaryError, DocumentError, InvalidTextError
from . import _files, _tavrinel

__all__ = ["convert", "Reader", "InvalidTextError", "DictionaryError", "DocumentError", "__version__"]
__version__ = _tavrinel.version


def __dir__():
    # The API, not the modules it is made with.
    return sorted(__all__ + [name for name in ("dask",) if name in globals()])


def _read_dictionary(item):
    """(name, text) of a dictionary given as a path or as {"text": ..., "name": ...}."""
    if isinstance(item, _Mapping):
        unknown = set(item) - {"text", "name"}
        if unknown or not isinstance(item.get("text"), str):
            raise TypeError("a dictionary is a path or {'text': str, 'name': str}"
                            + (f", not with {sorted(unknown)}" if unknown else ""))
        return str(item.get("name", "(dictionary)")), item["text"]
    # The bytes as they are: the core reads a byte order mark and names a
    # line that is not UTF-8, in the command's words.
    path = _os.fsdecode(item)
    with open(path, "rb") as f:
        return path, f.read()


def _dictionaries(dictionaries):
    """The (name, text) of each dictionary: one path or mapping, or several."""
    if isinstance(dictionaries, (str, bytes, _os.PathLike, _Mapping)):
        dictionaries = (dictionaries,)
    return tuple(_read_dictionary(d) for d in dictionaries)


class Reader:
    """Converts text with one reading mode, style, separator and set of user
    dictionaries (later ones win), each a path of a HANJA<TAB>HANGUL file
    or {"text": "毛澤東\\t마오쩌둥\\n", "name": "mine"}, as in JavaScript.
    glosses: "merge" shows a word the text glosses (민주주의(民主主義),
    漢字(한자)) once, read as the author wrote it; "keep" converts every
    bracket as it is.  Hanja right next to kana (東京は) are Japanese and
    left as written unless every_language.

    Raises ValueError for an unknown mode or style or a separator with a
    style other than "hangul", DictionaryError for a malformed dictionary
    line, OSError for a dictionary that cannot be read."""

    __slots__ = ("_options", "_core")

    def __init__(self, reading="ko-kr", render="hangul", separator="", dictionaries=(), glosses="merge",
                 every_language=False):
        self._setup((reading, render, separator, _dictionaries(dictionaries), glosses, bool(every_language)))

    def _setup(self, options):
        reading, render, separator, texts, glosses, every_language = options
        self._options = options
        self._core = _tavrinel.Reader(reading, render, separator, list(texts), glosses, every_language)

    # Pickled with the dictionaries' texts, so that a worker elsewhere needs
    # none of the files.
    def __getstate__(self):
        return self._options

    def __setstate__(self, options):
        self._setup(options)

    @property
    def reading(self):
        return self._options[0]

    @property
    def render(self):
        return self._options[1]

    def __repr__(self):
        reading, render, separator, texts, glosses, every_language = self._options
        names = [name for name, _ in texts]
        return (f"tavrinel.Reader(reading={reading!r}, render={render!r}, separator={separator!r}, "
                f"dictionaries={names!r}, glosses={glosses!r}, every_language={every_language!r})")

    def convert(self, text):
        """Converts a str, or bytes of UTF-8 (and gives bytes back)."""
        if isinstance(text, str):
            return self._core.convert_str(text, False)
        if isinstance(text, (bytes, bytearray, memoryview)):
            return self._core.convert_bytes(bytes(text), False)
        raise TypeError(f"convert() takes str or bytes, not {type(text).__name__}")

    def convert_html(self, document):
        """Converts an HTML document, str or UTF-8 bytes: only the text a
        reader sees; every byte of the markup is kept."""
        if isinstance(document, str):
            return self._core.convert_str(document, True)
        if isinstance(document, (bytes, bytearray, memoryview)):
            return self._core.convert_bytes(bytes(document), True)
        raise TypeError(f"convert_html() takes str or bytes, not {type(document).__name__}")

    def convert_file(self, source, target):
        """Converts the UTF-8 file source into target, line by line, in
        constant memory.  The result goes to a temporary file beside target,
        renamed to target once whole: a failure leaves target as it was.  A
        symbolic link's file is replaced, the link kept; a device or FIFO
        is written into, and a failed write raised (OSError).
        InvalidTextError names the line and the byte offset in the file;
        shutil.SameFileError refuses a target that is the source (by any
        name or hard link); OSError a file that cannot be read or written."""
        source, target = _os.fsdecode(source), _os.fsdecode(target)
        _files.refuse_same_file(source, target)
        _files.replace(target, lambda temporary: self._core.convert_file(source, temporary, target))

    def convert_document(self, source, target, kind=None, encoding=None, output_encoding=None,
                         every_language=None):
        """Converts the document in the file source into target and keeps
        everything of it but its text: DOCX, ODT, EPUB, HWPX, HWP, XML, HTML or
        text (in any encoding iconv knows), its kind told from the content
        unless kind names one.  Written beside target and renamed once whole;
        returns the kind converted.  Text its markup marks as another
        language (HTML's and XML's lang, a DOCX's or ODT's Chinese or
        Japanese, an EPUB's Chinese or Japanese dc:language) is kept unless
        every_language (by default the reader's).  DocumentError names the part and the
        offset of what is wrong; shutil.SameFileError refuses a target that
        is the source."""
        if every_language is None:
            every_language = self._options[5]
        source, target = _os.fsdecode(source), _os.fsdecode(target)
        _files.refuse_same_file(source, target)
        with open(source, "rb") as f:
            data = f.read()
        try:
            result, found = self._core.convert_document(data, kind or "auto", encoding or "", output_encoding or "",
                                                        bool(every_language))
        except DocumentError as e:
            raise DocumentError(f"{source}: {e}", e.offset, e.part, e.line) from None

        def write(temporary):
            with open(temporary, "wb") as f:
                f.write(result)

        _files.replace(target, write)
        return found


@_functools.lru_cache(maxsize=16)
def _kept_reader(reading, render, separator, glosses, every_language):
    return Reader(reading, render, separator, glosses=glosses, every_language=every_language)


def convert(text, reading="ko-kr", render="hangul", separator="", dictionaries=(), glosses="merge",
            every_language=False):
    """Converts text (str, or UTF-8 bytes).  Without dictionaries a reader
    is kept for the options, so a call costs about what Reader.convert
    costs (bench/python_bench.py); with them, a Reader is made for the call
    (the files are read again)."""
    if isinstance(dictionaries, (tuple, list)) and not dictionaries:
        return _kept_reader(reading, render, separator, glosses, bool(every_language)).convert(text)
    return Reader(reading, render, separator, dictionaries, glosses, every_language).convert(text)
