#!/usr/bin/env bash
# The server installs with the command (its unit, man page and OpenAPI
# file beside it); the systemd unit is valid, with its hardening, and runs
# the built server (systemd-analyze checks that the command exists); its
# exposure, on systemd-analyze's scale of 0 to 10, stays within 3.
# Usage: unit_test.sh UNIT.in SERVER BUILD_DIR
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$3" --prefix "$tmp/prefix" >/dev/null
for f in bin/tavrinel bin/tavrinel-server lib/systemd/system/tavrinel-server.service \
         share/man/man1/tavrinel-server.1 share/doc/Tavrinel/tavrinel-server-openapi.yaml; do
    [ -e "$tmp/prefix/$f" ] || { echo "FAIL the install lacks $f"; exit 1; }
done
"$tmp/prefix/bin/tavrinel-server" --version | grep -q '^tavrinel-server ' || { echo "FAIL the installed server"; exit 1; }
echo "ok   installs the server, its unit, man page and OpenAPI file"
sed "s|@CMAKE_INSTALL_FULL_BINDIR@|$(dirname "$2")|" "$1" > "$tmp/tavrinel-server.service"
for setting in DynamicUser=yes ProtectSystem=strict NoNewPrivileges=yes; do
    grep -qx "$setting" "$tmp/tavrinel-server.service" || { echo "FAIL the unit lacks $setting"; exit 1; }
done
systemd-analyze verify --man=no "$tmp/tavrinel-server.service"
systemd-analyze security --offline=yes --threshold=30 "$tmp/tavrinel-server.service" | tail -1
echo "ok   the unit verifies, exposure within 3"
