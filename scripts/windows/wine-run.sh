#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe [ARGS...]: runs a Windows program under Wine with Qt's environment.
# Wine leaves every QT_* variable out of a Windows program's environment (they are meant for
# Linux's Qt) unless it is given as WINEQT_*: so QT_QPA_PLATFORM, QT_SCALE_FACTOR,
# QT_QPA_FONTDIR ... reach the program only through this. The build's test runner (the CMake
# cross-compiling emulator) and scripts/windows/test.sh start programs with it.
set -euo pipefail
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
exec wine "$@"
