"""Corpus conversion on Dask: files across a cluster, and Dask collections
of strings.

    from distributed import Client
    import tavrinel.dask
    client = Client("tcp://scheduler:8786")      # or a LocalCluster
    tavrinel.dask.convert_files(paths, "out/", client=client, reading="ko-kr")

Each worker process builds one Reader for a set of options and keeps it;
user dictionaries travel inside the task, as text, so workers need none of
the files.  Needs the optional dependencies dask and distributed.
"""
import functools
import os

from . import Reader, _dictionaries, _files, _tavrinel

__all__ = ["convert_files", "convert_bag", "convert_series"]


def _options(reading="ko-kr", render="hangul", separator="", dictionaries=(), glosses="merge", every_language=False):
    """The options as they travel to the workers, checked here first: a
    malformed dictionary line or a bad option is raised once, on the
    client, naming the file and line, before anything is submitted."""
    options = (reading, render, separator, _dictionaries(dictionaries), glosses, bool(every_language))
    _reader(options)
    return options


@functools.lru_cache(maxsize=8)
def _reader(options):
    """The reader of this worker process for these options."""
    reader = Reader.__new__(Reader)
    reader.__setstate__(options)
    return reader


def _target(source, target_dir):
    return os.path.join(target_dir, os.path.basename(source))


def _is_plain_text(path):
    """UTF-8 text without markup, converted as a stream; anything else (a
    document of another kind as the library tells it from the head, a
    byte order mark) as a document of its kind."""
    with open(path, "rb") as f:
        head = f.read(4096)
    return _tavrinel.document_kind_of(head) == "text" and \
        not head.startswith((b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff"))


def _convert_file(source, target_dir, options, every_language=False):
    target = _target(source, target_dir)
    if _is_plain_text(source):
        _reader(options).convert_file(source, target)
    else:
        _reader(options).convert_document(source, target, every_language=every_language)
    return target


def _convert_value(reader, value):
    """A str or bytes converted; anything else (None, NaN, pandas.NA) as it is."""
    return reader.convert(value) if isinstance(value, (str, bytes)) else value


def convert_files(paths, target_dir, client=None, progress=True, every_language=False, **reader_options):
    """Converts each file of paths into target_dir, under the same name, on
    the cluster of client (default: the current distributed client); a
    document (DOCX, ODT, EPUB, HWPX, HWP, XML, HTML, or text with a byte order
    mark) is converted as its kind, keeping all but its text.
    Returns the paths written, in the order of paths; a file that fails
    raises its error here (InvalidTextError, DocumentError, OSError).  A target that is
    its own source (target_dir the folder of the files) is refused before
    anything runs (shutil.SameFileError), as are bad options and dictionaries.
    Each file is written beside its target and renamed once whole.
    every_language is Reader's and Reader.convert_document's; reader_options are those
    of tavrinel.Reader."""
    import distributed

    paths = [os.fspath(p) for p in paths]
    names = [os.path.basename(p) for p in paths]
    if len(set(names)) != len(names):
        raise ValueError("two input files have the same name; their outputs would collide")
    options = _options(every_language=every_language, **reader_options)
    os.makedirs(target_dir, exist_ok=True)
    for path in paths:
        _files.refuse_same_file(path, _target(path, os.fspath(target_dir)))
    client = client or distributed.get_client()
    futures = client.map(_convert_file, paths, target_dir=os.fspath(target_dir), options=options,
                         every_language=every_language, pure=False)
    if progress:
        distributed.progress(futures)
    return client.gather(futures)


def convert_bag(bag, **reader_options):
    """A dask.bag of str (or bytes) converted, lazily; other items (None)
    pass as they are."""
    options = _options(**reader_options)
    return bag.map_partitions(lambda part: [_convert_value(_reader(options), v) for v in part])


def convert_series(series, **reader_options):
    """A dask.dataframe Series (a column) of str converted, lazily; missing
    values (None, NaN, pandas.NA) pass as they are."""
    options = _options(**reader_options)
    return series.map_partitions(
        lambda part: part.map(functools.partial(_convert_value, _reader(options))), meta=series._meta)
