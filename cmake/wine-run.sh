#!/bin/sh
# Runs a Windows program under Wine, in a prefix of the build's own, quietly
# and without a display.  Usage: wine-run.sh PROGRAM.exe [ARGS...]
: "${WINEPREFIX:=${TAVRINEL_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is first made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
exec wine "$@"
