"""Builds the extension from the C++ core one folder up: the tables are
generated from ../data first, as the CMake build does."""
import os
import re
import subprocess
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def cmake_lists():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return f.read()


def version():
    return re.search(r"project\(Tavrinel VERSION ([0-9.]+)", cmake_lists()).group(1)


def library_sources():
    """The library's sources as the top-level CMakeLists.txt lists them
    (with those of documents), less the generated tables (made here)."""
    listed = []
    for name in ("TAV_LIBRARY_SOURCES", "TAV_DOCUMENT_SOURCES"):
        listed += re.search(r"set\(%s(.*?)\)" % name, cmake_lists(), re.S).group(1).split()
    return [os.path.join("..", f) for f in listed if not f.startswith("${")]


class BuildWithTables(build_ext):
    def build_extensions(self):
        generated = os.path.join(self.build_temp, "generated")
        os.makedirs(generated, exist_ok=True)
        data = os.path.join(ROOT, "data")
        subprocess.run([sys.executable, os.path.join(data, "generate.py"), data,
                        "--cpp", os.path.join(generated, "readings.cpp")], check=True)
        subprocess.run([sys.executable, os.path.join(data, "generate_reader.py"), data,
                        "--cpp", os.path.join(generated, "reader_tables.cpp")], check=True)
        for ext in self.extensions:
            ext.sources += [os.path.join(generated, "readings.cpp"), os.path.join(generated, "reader_tables.cpp")]
        super().build_extensions()


def pkg_config(option, package):
    return subprocess.run(["pkg-config", option, package], check=True, capture_output=True,
                          text=True).stdout.split()


# The library's sources compile on every core (NPY_NUM_BUILD_JOBS to say how many).
ParallelCompile("NPY_NUM_BUILD_JOBS").install()
core = library_sources()
# HWP's compound files: libgsf's headers (the library is opened when an
# HWP document is read, not linked), and zlib.
gsf_includes = [f[2:] for f in pkg_config("--cflags-only-I", "libgsf-1")]
setup(
    version=version(),
    ext_modules=[Pybind11Extension(
        "tavrinel._tavrinel",
        ["tavrinel/_tavrinel.cpp"] + core,
        include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "src")] + gsf_includes,
        define_macros=[("TAVRINEL_BUILDING", None), ("TAVRINEL_VERSION", f'"{version()}"')],
        cxx_std=20,
        libraries=["zip", "expat", "z"],  # documents: libzip, Expat, zlib, from Debian
    )],
    cmdclass={"build_ext": BuildWithTables},
)
