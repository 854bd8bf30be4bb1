#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs a C and a C++
# program against it, once through find_package and once through pkg-config.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
passed=0 failed=0
result() { if [ "$1" = ok ]; then passed=$((passed + 1)); echo "ok   $2"; else failed=$((failed + 1)); echo "FAIL $2"; fi; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/tavrinel.h include/tavrinel.hpp share/man/man1/tavrinel.1 bin/tavrinel; do
    [ -e "$prefix/$f" ] && result ok "installs $f" || result fail "installs $f"
done

if cmake -S "$here" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/log" 2>&1 &&
   cmake --build "$tmp/cmake" >>"$tmp/log" 2>&1 &&
   LD_LIBRARY_PATH="$prefix/lib:$(echo "$prefix"/lib/*-linux-gnu)" "$tmp/cmake/consumer_c" &&
   "$tmp/cmake/consumer_cpp"; then
    result ok "find_package(Tavrinel): C and C++"
else
    cat "$tmp/log"; result fail "find_package(Tavrinel): C and C++"
fi

pcdir=$(dirname "$(find "$prefix" -name tavrinel.pc)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir tavrinel)
if gcc "$here/consumer.c" $(pkg-config --cflags --libs tavrinel) -o "$tmp/pc_c" &&
   LD_LIBRARY_PATH=$libdir "$tmp/pc_c" &&
   g++ -std=c++20 "$here/consumer.cpp" $(pkg-config --cflags --libs tavrinel) -o "$tmp/pc_cpp" &&
   LD_LIBRARY_PATH=$libdir "$tmp/pc_cpp"; then
    result ok "pkg-config tavrinel: C and C++"
else
    result fail "pkg-config tavrinel: C and C++"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
