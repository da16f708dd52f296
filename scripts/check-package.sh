#!/usr/bin/env bash
# Builds the Debian package (cmake --workflow --preset package) and holds it to
# what a package of this kind must be: Debian's own checkers, what it holds
# and does not hold, and a real install, run and removal on this machine.
# Every check that fails stops the script with a message saying which.
# As root it installs with apt-get directly; otherwise through sudo.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

fail() {
  echo "check-package.sh: $*" >&2
  exit 1
}
trap 'echo "check-package.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq "$@"
}
name=solvane-fwupdate

echo "== building the package"
build=build/package
rm -f "$build"/*.deb
cmake --workflow --preset package >/dev/null
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one .deb in $build, found: ${debs[*]}"
fi
deb="$here/${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
# dpkg-shlibdeps named the libraries; without it CPack would quietly list only ours.
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends names no shared libraries (dpkg-shlibdeps?)"
echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

work="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt_get purge "$name" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
tree="$work/tree"
dpkg-deb -x "$deb" "$tree"

echo "== what the package holds"
# Paths without the leading "./", directories ending in "/".
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||' | grep -v '^$' > "$work/paths"
programs=()
for f in "$tree"/usr/bin/*; do programs+=("$(basename "$f")"); done
for p in "${programs[@]}"; do
  case "$p" in
    fwupdate | solvane-sim | solvane-config) ;;
    *) fail "usr/bin/$p is not one of the package's programs (a test, benchmark or build tool?)" ;;
  esac
  [ -f "$tree/usr/share/man/man1/$p.1.gz" ] || fail "usr/bin/$p has no manual page"
done
for p in fwupdate solvane-sim; do
  [ -x "$tree/usr/bin/$p" ] || fail "usr/bin/$p is missing"
done
while read -r path; do
  case "$path" in
    usr/ | usr/bin/* | usr/share/ | usr/share/man/* | usr/share/applications/* | usr/share/metainfo/* | \
      usr/share/icons/* | usr/share/doc/ | usr/share/doc/$name/*) ;;
    *) fail "unexpected path in the package: $path" ;;
  esac
  case "$path" in
    *.h | *.a | *.cmake | *CMake* | *test* | *bench* | *fuzz*) fail "build or test file in the package: $path" ;;
  esac
done < "$work/paths"
for size in 16 24 32 48; do
  icon="$tree/usr/share/icons/hicolor/${size}x${size}/apps/solvane.service.fwupdate.png"
  [[ "$(file -b "$icon")" == "PNG image data, $size x $size,"* ]] || fail "no ${size}x${size} PNG icon"
done
[ -f "$tree/usr/share/icons/hicolor/scalable/apps/solvane.service.fwupdate.svg" ] || fail "no scalable icon"

# No path of this machine's build: the source and build folders appear in no
# file, binaries included.
if grep -rlF -e "$here/" "$tree" > "$work/leaks"; then
  fail "the build folder's path appears in: $(sed "s|$tree/||" "$work/leaks" | tr '\n' ' ')"
fi
# The service and download access codes and the write-enable constant are
# settings of the build, not secrets: every program carries them (fwupdate
# compares the access codes only with its own copy and sends the
# write-enable constant in clear in each parameter write). So the programs
# are looked into for the build's own values, that the package holds what
# the build was configured with, and every other file (manual pages,
# metainfo, documentation) for none of them: the messages name a setting,
# never its value.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
guard="$(setting SOLVANE_WRITE_GUARD)"
declare -A secrets=(
  [service access code]="$(setting SOLVANE_SERVICE_ACCESS_CODE)"
  [download access code]="$(setting SOLVANE_DOWNLOAD_ACCESS_CODE)"
  [write-enable constant]="${guard#0x}"
  [write-enable constant in decimal]="$((guard))"
)
content() {
  case "$1" in
    *.gz) zcat "$1" ;;
    *) cat "$1" ;;
  esac
}
for what in "${!secrets[@]}"; do
  [ -n "${secrets[$what]}" ] || fail "no $what in $build/CMakeCache.txt"
done
for what in "service access code" "download access code"; do
  grep -qaF -e "${secrets[$what]}" "$tree/usr/bin/fwupdate" ||
    fail "usr/bin/fwupdate does not carry the build's $what: not built with this build's settings?"
done
# The write-enable constant as the program holds it: four bytes, the lowest first.
guard_bytes="$(printf '%08x' "$((guard))" | sed -E 's/(..)(..)(..)(..)/\\x\4\\x\3\\x\2\\x\1/')"
LC_ALL=C grep -qaP -e "$guard_bytes" "$tree/usr/bin/fwupdate" ||
  fail "usr/bin/fwupdate does not carry the build's write-enable constant"
while IFS= read -r -d '' f; do
  [[ "$(file -b "$f")" == ELF* ]] && continue
  for what in "${!secrets[@]}"; do
    # Not grep -q: it would stop reading early and break the pipe.
    if content "$f" | grep -aiF -e "${secrets[$what]}" >/dev/null; then
      fail "the $what appears in ${f#"$tree/"}"
    fi
  done
done < <(find "$tree" -type f -print0)
# The Windows build's signing certificate (SOLVANE_SIGN_PKCS12) and its
# password (in the variable SOLVANE_SIGN_PASSWORD_ENV names) are no part of
# this package: no PKCS#12 file, and the password, when this environment has
# it, in no file, binaries included.
if find "$tree" -type f \( -iname '*.p12' -o -iname '*.pfx' \) | grep . >/dev/null; then
  fail "a PKCS#12 file is in the package"
fi
sign_password_env=""
if [ -f build/windows/CMakeCache.txt ]; then
  sign_password_env="$(sed -n 's/^SOLVANE_SIGN_PASSWORD_ENV:[A-Z]*=//p' build/windows/CMakeCache.txt)"
fi
sign_password_env="${sign_password_env:-SOLVANE_SIGN_PASSWORD}"
if [[ "$sign_password_env" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] && [ -n "${!sign_password_env:-}" ]; then
  while IFS= read -r -d '' f; do
    if content "$f" | grep -aF -e "${!sign_password_env}" >/dev/null; then
      fail "the signing password (in $sign_password_env) appears in ${f#"$tree/"}"
    fi
  done < <(find "$tree" -type f -print0)
fi

echo "== lintian, desktop-file-validate, appstreamcli"
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop entry not valid"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
  fail "metainfo not valid (appstreamcli validate --no-net)"
appstreamcli validate-tree --no-net "$tree" >/dev/null ||
  fail "metainfo and desktop entry do not fit together (appstreamcli validate-tree --no-net)"

echo "== install, run, remove"
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  fail "$name is already installed here; remove it first (apt-get purge $name)"
fi
# What exists of the package's paths before, to compare after the removal.
exists() {
  while read -r p; do
    if [ -e "/$p" ]; then echo "$p"; fi
  done < "$work/paths"
}
exists > "$work/before"
dpkg-query -W -f='${Package}\n' | sort > "$work/packages-before"
installed=1
apt_get install "$deb" >/dev/null || fail "apt-get install $deb failed"

# No display for the options that need none; an attempt to open a window
# would fail on the xcb platform without one.
out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/fwupdate --version)" ||
  fail "/usr/bin/fwupdate --version failed"
grep -qx "fwupdate $version" <<< "$out" || fail "fwupdate --version does not say $version: $out"
grep -qE "^Firmware carried: [0-9]+\.[0-9]+$" <<< "$out" || fail "fwupdate --version names no firmware: $out"
out="$(/usr/bin/solvane-sim --help)" || fail "/usr/bin/solvane-sim --help failed"
grep -q "^Usage: solvane-sim" <<< "$out" || fail "solvane-sim --help prints no usage: $out"
for p in "${programs[@]}"; do
  [ "$(man -w "$p" 2>/dev/null)" = "/usr/share/man/man1/$p.1.gz" ] ||
    fail "man -w $p does not find the installed manual page (are manual pages excluded in /etc/dpkg/dpkg.cfg.d?)"
done

apt_get purge "$name" >/dev/null || fail "apt-get purge $name failed"
installed=0
exists > "$work/after"
diff -u "$work/before" "$work/after" > "$work/left" || fail "the removal left paths behind: $(cat "$work/left")"
# Packages apt brought in for this one go again, so the machine ends as it began.
dpkg-query -W -f='${Package}\n' | sort > "$work/packages-after"
brought="$(comm -13 "$work/packages-before" "$work/packages-after" | tr '\n' ' ')"
if [ -n "$brought" ]; then
  echo "   removing what the install brought in: $brought"
  # shellcheck disable=SC2086
  apt_get purge $brought >/dev/null
fi
echo "Package: $(basename "$deb") holds ${#programs[@]} programs, installs, runs and removes cleanly."
