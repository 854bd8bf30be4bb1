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
