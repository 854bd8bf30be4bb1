import os
from typing import Iterable, Literal, Mapping, Optional, TypeVar, Union

__version__: str

ReadingMode = Literal["table", "ko-kr", "ko-kp"]
Style = Literal["hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"]
Glosses = Literal["merge", "keep"]
PathLike = Union[str, os.PathLike[str]]
# A dictionary: a path of a HANJA<TAB>HANGUL file, or {"text": ..., "name": ...}.
Dictionary = Union[PathLike, Mapping[str, str]]
Text = TypeVar("Text", str, bytes)

class InvalidTextError(ValueError):
    offset: int
    def __init__(self, message: str, offset: int) -> None: ...

class DictionaryError(ValueError):
    line: int
    def __init__(self, message: str, line: int) -> None: ...

class DocumentError(InvalidTextError):
    part: str
    line: int
    def __init__(self, message: str, offset: int, part: str = "", line: int = 0) -> None: ...

DocumentKind = Literal["text", "html", "xml", "docx", "odt", "epub", "hwpx", "hwp"]

class Reader:
    def __init__(self, reading: ReadingMode = "ko-kr", render: Style = "hangul", separator: str = "",
                 dictionaries: Union[Dictionary, Iterable[Dictionary]] = (), glosses: Glosses = "merge",
                 every_language: bool = False) -> None: ...
    @property
    def reading(self) -> ReadingMode: ...
    @property
    def render(self) -> Style: ...
    def convert(self, text: Text) -> Text: ...
    def convert_html(self, document: Text) -> Text: ...
    def convert_file(self, source: PathLike, target: PathLike) -> None: ...
    def convert_document(self, source: PathLike, target: PathLike, kind: DocumentKind | None = None,
                         encoding: str | None = None, output_encoding: str | None = None,
                         every_language: Optional[bool] = None) -> DocumentKind: ...

def convert(text: Text, reading: ReadingMode = "ko-kr", render: Style = "hangul", separator: str = "",
            dictionaries: Union[Dictionary, Iterable[Dictionary]] = (), glosses: Glosses = "merge", every_language: bool = False) -> Text: ...
