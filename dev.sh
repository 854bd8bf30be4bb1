#!/usr/bin/env bash
# Set-up, build and tests of Tavrinel on Debian 12.  Installs what is missing
# (with sudo when not root), then:
#   ./dev.sh demo      builds the portable library and command, converts a sample
#   ./dev.sh test      builds everything and runs every test
#   ./dev.sh test PART ...  runs only those parts: native win32 python js server sanitize fuzz
#   ./dev.sh bench     runs the benchmarks and prints their table
#   ./dev.sh bench-server  tavrinel-server under wrk, beside nginx
#   ./dev.sh accuracy  prints the accuracy of the readings on data/dev/
#   ./dev.sh js        builds the npm package (js/) and the web page (build/wasm/web/)
# JOBS=N limits the build and the tests to N jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$0: JOBS is a number of jobs, not '$jobs'" >&2
    exit 2
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs the Debian packages of the list that are not installed yet.
need() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    echo "Installing: ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
}

native_packages=(cmake make g++ python3 libgtest-dev pkgconf libmicrohttpd-dev nlohmann-json3-dev curl
                 libzip-dev libexpat1-dev libgsf-1-dev libgsf-1-114 zlib1g-dev)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 python3-pefile)
check_packages=(clang libclang-rt-14-dev unicode-cldr-core unicode-data libhangul-data tesseract-ocr tesseract-ocr-kor
                python3-docx python3-odf epubcheck libxml2-utils libreoffice-writer-nogui python3-olefile)
bench_packages=(libbenchmark-dev libhangul-data time python3-olefile libgsf-bin)
server_packages=(systemd python3-jsonschema python3-yaml python3-docx python3-odf wrk nginx-light util-linux)
js_packages=(emscripten chromium chromium-driver python3-selenium fonts-nanum node-typescript)
python_packages=(python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev python3-pybind11
                 python3-pytest python3-dask python3-distributed python3-pandas python3-docx python3-odf python3-olefile)

# Node.js and npm, from Debian unless the machine has them already (a
# Node.js of its own often brings npm inside its package).
need_node() {
    command -v node >/dev/null || need nodejs
    command -v npm >/dev/null || need npm
}

build() { # build PRESET [extra cmake arguments]
    local preset=$1
    shift
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
}

# The Python package, installed as the README says: a virtual environment of
# Debian's own Python that sees Debian's packages, and pip without network.
python_package() {
    need "${python_packages[@]}"
    [ -x build/venv/bin/python ] || /usr/bin/python3 -m venv --system-site-packages build/venv
    build/venv/bin/pip install --no-build-isolation --no-index -q ./python
}

# The npm package and the web page, from the wasm preset (Emscripten finds
# its Debian-packaged JavaScript tools through NODE_PATH).
js_package() {
    need_node
    need "${js_packages[@]}"
    NODE_PATH=/usr/share/nodejs build wasm
}

demo() {
    need "${native_packages[@]}"
    build native
    local sample='大韓民國은 民主共和國이다. 金大中, Kim Dae-jung.'
    echo
    echo "$sample"
    printf '%s\n' "$sample" | build/native/tavrinel
    printf '%s\n' "$sample" | build/native/tavrinel --separator ' '
}

# The parts of the test run, each on its own: ./dev.sh test PART.
test_native() {
    need "${native_packages[@]}" "${check_packages[@]}"
    need_node # npm installs @ohah/hwpjs, the HWP tests' second reader
    build native
    ctest --preset native -j "$jobs" -LE server
}
# tavrinel-server under real clients on loopback (slow and hostile ones
# too), its OpenAPI file and its systemd unit.
test_server() {
    need "${native_packages[@]}" "${server_packages[@]}"
    build native
    ctest --preset native -L server
}
test_win32() {
    need "${native_packages[@]}" "${windows_packages[@]}"
    build win32
    ctest --preset win32
}
test_python() {
    need "${native_packages[@]}"
    build native
    python_package
    TAVRINEL_COMMAND=$PWD/build/native/tavrinel build/venv/bin/python -m pytest -q -p no:cacheprovider python/tests
}
test_js() {
    js_package
    (cd js && npm test)
    tsc -p js/test/tsconfig.json   # the declarations, as a TypeScript user compiles against them
    /usr/bin/python3 tests/web/test_page.py build/wasm/web build/wasm
}
test_sanitize() {
    need "${native_packages[@]}" "${check_packages[@]}" "${server_packages[@]}"
    build sanitize
    ctest --preset sanitize -j "$jobs"
}
test_fuzz() {
    need "${native_packages[@]}" "${check_packages[@]}"
    tools/fuzz.sh "${TAVRINEL_FUZZ_SECONDS:-60}"
}
# server after js, so that its test serves the built web page to a browser.
test_parts=(native win32 python js server sanitize fuzz)

run_tests() {
    local part
    if [ $# -eq 0 ]; then set -- "${test_parts[@]}"; fi
    for part in "$@"; do
        if [[ " ${test_parts[*]} " != *" $part "* ]]; then
            echo "$0: no test part '$part' (parts: ${test_parts[*]})" >&2
            exit 2
        fi
    done
    for part in "$@"; do "test_$part"; done
}

case "${1:-}" in
    demo) demo ;;
    test) shift; run_tests "$@" ;;
    js) js_package ;;
    accuracy) need "${native_packages[@]}"; need_node; build native; JOBS=$jobs /usr/bin/python3 tools/accuracy.py ;;
    bench)
        need "${native_packages[@]}" "${windows_packages[@]}" "${bench_packages[@]}"
        need_node
        python_package
        js_package
        python3 bench/run.py ;;
    bench-server) need "${native_packages[@]}" "${server_packages[@]}"; build native; /usr/bin/python3 bench/server_bench.py ;;
    *) echo "usage: $0 demo|test [PART ...]|bench|bench-server|accuracy|js" >&2; exit 2 ;;
esac
