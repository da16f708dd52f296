#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, and only
# what is missing, so that a second run is quick.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev libxerces-c-dev
  libgcrypt20-dev nlohmann-json3-dev libcli11-dev
  # logind's sleep inhibitor over D-Bus (sd-bus), and its tests: a bus of
  # their own with logind's stand-in; a real terminal paused with Ctrl-S.
  libsystemd-dev python3-dbusmock tmux
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 python3
  iproute2 xvfb xauth locales
  openbox xdotool x11-utils
  # The screen reader's side of the window test: a session bus, the AT-SPI
  # bus and registry, and pyatspi (what Orca reads the tree with).
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # The Debian package and its checks (scripts/check-package.sh).
  help2man dpkg-dev file lintian desktop-file-utils appstream man-db
  # The Windows programs: the cross compiler, Wine for their tests, the zip,
  # wixl and msitools for the installer and its tests, and GoogleTest's
  # sources for the cross-built tests.
  g++-mingw-w64-x86-64-posix wine64 zip wixl msitools googletest
  # Their Authenticode signatures, the test certificates, and the watch on
  # every process the signing starts.
  osslsigncode openssl strace
)
# Node.js for the interop test: Debian's, unless the machine has one already.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [ "${SOLVANE_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the test that the configuration document's
# numbers read the same under every locale.
if ! locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
  echo "Generating the locale de_DE.UTF-8"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# The independent ADS client used by the interop test.
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -d "$here/tests/ads/interop/node_modules/ads-client" ]; then
  (cd "$here/tests/ads/interop" && npm ci --no-audit --no-fund --loglevel=error)
fi
