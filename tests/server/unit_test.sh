#!/usr/bin/env bash
# The server installs with the command (its unit, man page, OpenAPI file
# and, when it is built, the web page beside it) under any prefix: the
# installed unit names the installed server, is valid with its hardening
# (systemd-analyze checks that the command exists), and its exposure, on
# systemd-analyze's scale of 0 to 10, stays within 3; the installed server
# serves the installed page without --web.
# Usage: unit_test.sh BUILD_DIR [WEB_PAGE_DIR]
set -euo pipefail
tmp=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
prefix="$tmp/opt/tavrinel"
cmake --install "$1" --prefix "$prefix" >/dev/null
for f in bin/tavrinel bin/tavrinel-server lib/systemd/system/tavrinel-server.service \
         share/man/man1/tavrinel-server.1 share/doc/Tavrinel/tavrinel-server-openapi.yaml; do
    [ -e "$prefix/$f" ] || { echo "FAIL the install lacks $f"; exit 1; }
done
"$prefix/bin/tavrinel-server" --version | grep -q '^tavrinel-server ' || { echo "FAIL the installed server"; exit 1; }
echo "ok   installs the server, its unit, man page and OpenAPI file"
unit="$prefix/lib/systemd/system/tavrinel-server.service"
grep -qxF "ExecStart=$prefix/bin/tavrinel-server --listen 127.0.0.1:3800" "$unit" ||
    { echo "FAIL the unit does not run the installed server:"; grep ExecStart "$unit"; exit 1; }
for setting in DynamicUser=yes ProtectSystem=strict NoNewPrivileges=yes 'ExecReload=/bin/kill -HUP $MAINPID'; do
    grep -qxF "$setting" "$unit" || { echo "FAIL the unit lacks $setting"; exit 1; }
done
grep -qx 'MemoryMax=[0-9]*[KMG]' "$unit" || { echo "FAIL the unit sets no MemoryMax="; exit 1; }

systemd-analyze verify --man=no "$unit"
systemd-analyze security --offline=yes --threshold=30 "$unit" | tail -1
echo "ok   the installed unit runs the installed server, verifies, exposure within 3"
man -l "$prefix/share/man/man1/tavrinel-server.1" 2>/dev/null | grep -q -- '--max-expanded-total' ||
    { echo "FAIL the man page lacks an option of --help"; exit 1; }
if [ -n "${2:-}" ] && [ -f "$2/index.html" ]; then
    cmp "$2/index.html" "$prefix/share/tavrinel/web/index.html" || { echo "FAIL the page is not installed"; exit 1; }
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$prefix/bin/tavrinel-server" --listen "127.0.0.1:$port" 2>"$tmp/log" &
    server=$!
    for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.1; done
    curl -sf "http://127.0.0.1:$port/" | cmp - "$2/index.html" || { echo "FAIL the installed page is not served"; exit 1; }
    echo "ok   the page installs under share/tavrinel/web and the installed server serves it"
else
    echo "skip the web page is not built (./dev.sh js)"
fi
