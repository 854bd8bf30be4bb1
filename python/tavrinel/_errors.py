"""The exceptions of tavrinel."""


class InvalidTextError(ValueError):
    """Text that cannot be converted: invalid UTF-8 in bytes or a file, a lone
    surrogate in a str, or an HTML document that declares another charset.

    offset: where the error is: in bytes and files the byte offset (in a
    file, from its start, as the command names it); in a str the index of
    the character (a lone surrogate, a charset declaration)."""

    def __init__(self, message, offset):
        super().__init__(message)
        self.offset = offset


class DictionaryError(ValueError):
    """A user dictionary with a malformed line; line is 1-based."""

    def __init__(self, message, line):
        super().__init__(message)
        self.line = line


class DocumentError(InvalidTextError):
    """A document that cannot be converted: a damaged or encrypted zip, an
    entry past the size limits, XML that is not well-formed, bytes invalid
    in the input's encoding, a character the output's cannot hold, a style
    the format has no place for.  part: the entry of the container ("" for
    the whole file); line: 1-based, 0 where none applies."""

    def __init__(self, message, offset, part="", line=0):
        super().__init__(message, offset)
        self.part = part
        self.line = line
