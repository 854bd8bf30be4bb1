"""A real cluster: a distributed.LocalCluster of worker processes converts a
corpus of files, each checked byte for byte against the command's output."""
import os
import shutil
import subprocess

import pytest

distributed = pytest.importorskip("distributed")
dask_bag = pytest.importorskip("dask.bag")

import tavrinel.dask  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMAND = os.environ.get("TAVRINEL_COMMAND", os.path.join(ROOT, "build", "native", "tavrinel"))
LINES = ["李舜臣 將軍은 女子와 老人을 保護했다.", "大韓民國은 民主共和國이다.", "1996年 10月 毛澤東",
         "快樂 金屬 敗北 不動産 比率", "Latin text, 한글만, 그리고 空白  "]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def test_convert_files_on_a_cluster(tmp_path, client):
    if not os.path.exists(COMMAND):
        pytest.skip(f"{COMMAND} is not built")
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    paths = []
    for i in range(60):
        path = corpus / f"doc{i:03}.txt"
        path.write_text("\n".join(LINES[(i + k) % len(LINES)] for k in range(200 + i)) + ("\n" if i % 2 else ""),
                        encoding="utf-8")
        paths.append(path)
    names = tmp_path / "names.txt"
    names.write_text("毛澤東\t마오쩌둥\n", encoding="utf-8")
    written = tavrinel.dask.convert_files(paths, tmp_path / "out", client=client, progress=False,
                                          render="hanja-in-parentheses", dictionaries=[names])
    assert written == [str(tmp_path / "out" / p.name) for p in paths]
    for path in paths:
        expected = subprocess.run([COMMAND, "--render=hanja-in-parentheses", "-d", str(names), str(path)],
                                  check=True, capture_output=True).stdout
        assert (tmp_path / "out" / path.name).read_bytes() == expected, path.name


def test_bag_of_strings(client):
    bag = dask_bag.from_sequence(LINES * 10, npartitions=4)
    assert tavrinel.dask.convert_bag(bag).compute() == [tavrinel.convert(s) for s in LINES * 10]


def test_bag_and_series_keep_missing_values(client):
    pandas = pytest.importorskip("pandas")
    dask_dataframe = pytest.importorskip("dask.dataframe")
    bag = dask_bag.from_sequence(["女子", None, "老人"], npartitions=2)
    assert tavrinel.dask.convert_bag(bag).compute() == ["여자", None, "노인"]
    column = pandas.Series(["女子", None, float("nan"), "老人", pandas.NA], dtype=object)
    got = tavrinel.dask.convert_series(dask_dataframe.from_pandas(column, npartitions=2)).compute()
    assert got[0] == "여자" and got[3] == "노인"
    assert got[1] is None and got[2] != got[2] and got[4] is pandas.NA


def test_bad_dictionary_is_found_on_the_client(tmp_path, client):
    bad = tmp_path / "bad.txt"
    bad.write_text("毛澤東\t마오쩌둥\n毛澤東 마오\n", encoding="utf-8")
    (tmp_path / "a.txt").write_text("毛澤東\n", encoding="utf-8")
    before = client.run_on_scheduler(lambda dask_scheduler: set(dask_scheduler.tasks))
    for call in [lambda: tavrinel.dask.convert_files([tmp_path / "a.txt"], tmp_path / "out", client=client,
                                                     progress=False, dictionaries=[bad]),
                 lambda: tavrinel.dask.convert_bag(dask_bag.from_sequence(["毛澤東"]), dictionaries=bad)]:
        with pytest.raises(tavrinel.DictionaryError, match="bad.txt:2: expected HANJA<TAB>HANGUL") as e:
            call()
        assert e.value.line == 2
    # Nothing new was submitted (an earlier test's tasks may still be going).
    assert client.run_on_scheduler(lambda dask_scheduler: set(dask_scheduler.tasks)) <= before
    assert not (tmp_path / "out").exists()


def test_convert_files_refuses_to_write_over_its_sources(tmp_path, client):
    source = tmp_path / "x.txt"
    source.write_text("大韓民國\n", encoding="utf-8")
    for target_dir in [tmp_path, tmp_path / "." , str(tmp_path) + "/"]:
        with pytest.raises(shutil.SameFileError):
            tavrinel.dask.convert_files([source], target_dir, client=client, progress=False)
        assert source.read_text(encoding="utf-8") == "大韓民國\n"
