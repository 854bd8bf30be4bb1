"""KS X 1001 as the committed data gives it, for both generators: the Hanja
positions with the Unicode character each maps to, the reading section of
each position, and the per-character table of the DLL that these and the
supplementary list make.  Also the small helpers of both generators'
line formats and outputs."""
import os

FIRST, LAST = 0x4E00, 0x9FA5  # the per-character table's range
UNKNOWN = ord("?")
POSITIONS = 52 * 94           # the Hanja rows of KS X 1001, 94 cells each


class DataError(Exception):
    pass


def records(path):
    """(line number, fields) of each line that is not blank or a comment."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line and not line.startswith("#"):
                yield number, line.split()


def code_point(text, where):
    if not text.startswith("U+"):
        raise DataError(f"{where}: expected U+XXXX, got {text!r}")
    return int(text[2:], 16)


def syllable(text, where):
    if len(text) != 1 or not 0xAC00 <= ord(text) <= 0xD7A3:
        raise DataError(f"{where}: {text!r} is not one Hangul syllable")
    return ord(text)


def position_key(text, where):
    try:
        row, cell = (int(x) for x in text.split("-"))
    except ValueError:
        raise DataError(f"{where}: expected a row-cell position, got {text!r}") from None
    return row, cell


def sections(data_dir):
    """[(code point, reading)] of every position in the standard's order,
    compatibility ideographs included, the reading being its section's."""
    mapping_path = os.path.join(data_dir, "ksx1001-unicode.txt")
    sections_path = os.path.join(data_dir, "ksx1001-sections.txt")
    positions = []  # (row, cell) in the standard's order
    unicode_of = {}
    for number, fields in records(mapping_path):
        where = f"{mapping_path}:{number}"
        pos = position_key(fields[0], where)
        if pos in unicode_of:
            raise DataError(f"{where}: position {fields[0]} given twice")
        positions.append(pos)
        unicode_of[pos] = code_point(fields[1], where)
    if len(positions) != POSITIONS:
        raise DataError(f"{mapping_path}: {len(positions)} positions, expected {POSITIONS}")

    index = {pos: i for i, pos in enumerate(positions)}
    reading_at = [None] * len(positions)
    expected_start = 0
    for number, fields in records(sections_path):
        where = f"{sections_path}:{number}"
        reading = syllable(fields[0], where)
        first, last = (index.get(position_key(f, where)) for f in fields[1:3])
        if first != expected_start or last is None or last < first:
            raise DataError(f"{where}: section does not continue the one before it")
        for i in range(first, last + 1):
            reading_at[i] = reading
        expected_start = last + 1
    if expected_start != len(positions):
        raise DataError(f"{sections_path}: the sections leave positions uncovered")
    return [(unicode_of[pos], chr(reading_at[i])) for i, pos in enumerate(positions)]


def load_table(data_dir):
    """The DLL's table: a reading (code point of the syllable) for each
    Hanja U+4E00..U+9FA5, "?" where none.  Every KS X 1001 position that
    maps to a unified ideograph gives it its section's reading, then every
    pair of the supplementary list gives its Hanja its reading."""
    mapping_path = os.path.join(data_dir, "ksx1001-unicode.txt")
    supplement_path = os.path.join(data_dir, "supplementary.txt")
    table = [UNKNOWN] * (LAST - FIRST + 1)
    ksx_unified = set()
    for cp, reading in sections(data_dir):
        if FIRST <= cp <= LAST:
            if cp in ksx_unified:
                raise DataError(f"{mapping_path}: U+{cp:04X} mapped from two positions")
            ksx_unified.add(cp)
            table[cp - FIRST] = ord(reading)

    for number, fields in records(supplement_path):
        where = f"{supplement_path}:{number}"
        cp = code_point(fields[0], where)
        if not FIRST <= cp <= LAST:
            raise DataError(f"{where}: U+{cp:04X} is outside U+4E00..U+9FA5")
        if cp in ksx_unified:
            raise DataError(f"{where}: U+{cp:04X} is a KS X 1001 Hanja")
        if table[cp - FIRST] != UNKNOWN:
            raise DataError(f"{where}: U+{cp:04X} given twice")
        table[cp - FIRST] = syllable(fields[2], where)
    return table


def write_if_changed(path, text):
    # Leaves an unchanged output alone, so that nothing rebuilds for it.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
