#!/usr/bin/env bash
# The HTML mode on documents shaped like real ones: each fixture NAME.html in
# tests/html/ converts to NAME.expected.html (NAME.STYLE.expected.html with
# --render=STYLE), byte for byte; a document in another charset is read in it.
set -u
bin=$1
here=$(cd "$(dirname "$0")/html" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
for want in "$here"/*.expected.html; do
    base=$(basename "$want" .expected.html)
    name=${base%%.*}
    style=
    [ "$name" != "$base" ] && style=--render=${base#*.}
    if "$bin" --html $style "$here/$name.html" >"$tmp/out" 2>"$tmp/err" && cmp -s "$tmp/out" "$want"; then
        echo "ok   $base"; passed=$((passed + 1))
    else
        echo "FAIL $base"; diff "$tmp/out" "$want" | head -10; cat "$tmp/err"; failed=$((failed + 1))
    fi
done
# A document in another charset is read and written back in it; bytes
# invalid in the declared charset are an error naming their offset.
printf '<html><head><meta charset="euc-kr"></head><body>\xc7\xd1\xb1\xb9 \xe7\xdd\xe2\xfa</body></html>\n' >"$tmp/euc.html"
printf '<html><head><meta charset="euc-kr"></head><body>\xc7\xd1\xb1\xb9 \xbf\xb9\xbc\xfa</body></html>\n' >"$tmp/euc.want"
if "$bin" --html "$tmp/euc.html" >"$tmp/out" 2>"$tmp/err" && cmp -s "$tmp/out" "$tmp/euc.want"; then
    echo "ok   the declared charset is followed"; passed=$((passed + 1))
else
    echo "FAIL the declared charset is followed"; cat "$tmp/err"; xxd "$tmp/out"; failed=$((failed + 1))
fi
# (euc-kr is read as windows-949, as browsers read it: 0x80 is in neither.)
printf '<html><head><meta charset="euc-kr"></head><body>\xc7\xd1\x80</body></html>\n' >"$tmp/bad-euc.html"
if ! "$bin" --html "$tmp/bad-euc.html" >"$tmp/out" 2>"$tmp/err" && [ ! -s "$tmp/out" ] &&
   grep -q "bad-euc.html: line 1: invalid euc-kr at byte offset 50" "$tmp/err"; then
    echo "ok   bytes invalid in the declared charset"; passed=$((passed + 1))
else
    echo "FAIL bytes invalid in the declared charset"; cat "$tmp/err"; failed=$((failed + 1))
fi
if ! "$bin" --html -s ' ' "$here/inline.html" >/dev/null 2>"$tmp/err" && grep -q "does not go with" "$tmp/err"; then
    echo "ok   --html with a separator is a usage error"; passed=$((passed + 1))
else
    echo "FAIL --html with a separator is a usage error"; failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
