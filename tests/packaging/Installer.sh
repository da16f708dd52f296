#!/usr/bin/env bash
# The Windows installer. Each scenario under Wine runs in a fresh Wine prefix
# of its own (never a test session's shared one: installing changes the
# machine), with msiexec and no user interface, and checks what the package
# leaves on the prefix's disk and in its registry.
#   Installer.sh install-remove <package> <version> <folder of the packed files>
#   Installer.sh upgrade        <package> <version> <older package>
#   Installer.sh downgrade      <package> <version> <newer package>
#   Installer.sh tables         <package> <version> <upgrade code> <other package>
# <version> is the version the package must carry; the older and newer
# packages hold the same programs under other versions, each with a
# README.txt that names its version.
# A grep -q that has its answer ends before its writer has written all: read
# from a here-string, never from a pipe (a writer cut off by SIGPIPE would
# fail the pipeline under pipefail, or pass a check that should fail).
set -uo pipefail
scenario="$1" msi="$(realpath -m "$2")" version="$3" extra="${4:-}" extra2="${5:-}"
[ -n "$extra" ] && [ "$scenario" != tables ] && extra="$(realpath -m "$extra")"
[ -n "$extra2" ] && extra2="$(realpath -m "$extra2")"
. "$(dirname "$0")/../support/wine-prefix.sh"
wine="$wine_prefix_wine"
product="Solvane Firmware Update"
# Windows Installer's "fatal error" (1603), as a Linux exit status keeps it.
fatal_error=$((1603 % 256))

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${last_log:-}" ] && [ -f "$last_log" ]; then
    echo "--- end of $last_log:" >&2
    tail -n 40 "$last_log" | tr -d '\r' >&2
  fi
  exit 1
}
ok() { echo "ok: $*"; }
[ -f "$msi" ] || fail "no package at $msi"

# A folder of this run's own, the current one (msiinfo exports a table's
# streams into the current folder), removed afterwards, as is the Wine
# prefix, once its server has ended.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/solvane-msi.XXXXXX")"
finish() {
  wine_prefix_end
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM
cd "$scratch" || fail "no scratch folder"

msi_property() {
  msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v p="$2" '$1 == p { print $2 }'
}

if [ "$scenario" = tables ]; then
  # What Wine cannot show: the message a refused downgrade gives, and that
  # the package is the 64-bit per-machine product it claims to be.
  upgrade_code="{$extra}" other="$extra2"
  [ -f "$other" ] || fail "no package at $other"
  [ "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" = "x64;1033" ] || fail "not an x64 package"
  for row in "ProductVersion=$version" "Manufacturer=Solvane" "ARPPRODUCTICON=app133.ico" \
             "ALLUSERS=1" "UpgradeCode=$upgrade_code"; do
    [ "$(msi_property "$msi" "${row%%=*}")" = "${row#*=}" ] || fail "Property table: not $row"
  done
  ok "Property table: version $version, Solvane, icon, per machine, upgrade code"
  grep -qx "app133.ico" <<<"$(msiinfo export "$msi" Icon | cut -f1)" || fail "Icon table has no app133.ico"
  # Every build its own product, all of them one upgrade family.
  [ "$(msi_property "$other" UpgradeCode)" = "$upgrade_code" ] || fail "$other has another upgrade code"
  [ "$(msi_property "$other" ProductCode)" != "$(msi_property "$msi" ProductCode)" ] \
    || fail "two versions share a ProductCode"
  ok "another version: the same UpgradeCode, another ProductCode"
  upgrade="$(msiinfo export "$msi" Upgrade | tr -d '\r')"
  # An earlier version is removed (up to this one, exclusive); a later one
  # is only detected.
  printf '%s\n' "$upgrade" | awk -F'\t' -v c="$upgrade_code" -v v="$version" \
    '$1 == c && $2 == "" && $3 == v && $7 == "WIX_UPGRADE_DETECTED" { u = 1 }
     $1 == c && $2 == v && $3 == "" && int($5 / 2) % 2 == 1 && $7 == "WIX_DOWNGRADE_DETECTED" { d = 1 }
     END { exit !(u && d) }' || fail "Upgrade table:"$'\n'"$upgrade"
  ok "Upgrade table: earlier versions replaced, later ones detected"
  msiinfo export "$msi" LaunchCondition | tr -d '\r' |
    grep -qxF "NOT WIX_DOWNGRADE_DETECTED	A newer version of $product is already installed." \
    || fail "no launch condition refusing a downgrade with its message"
  ok "a downgrade is refused with: A newer version of $product is already installed."
  msiinfo export "$msi" Shortcut | tr -d '\r' | awk -F'\t' -v n="$product (command prompt)" \
    '$3 == n && $5 == "[System64Folder]cmd.exe" && $9 == "app133.ico" && $12 == "INSTALLDIR" { f = 1 }
     END { exit !f }' || fail "Shortcut table has no command prompt in the install folder"
  ok "Shortcut table: $product (command prompt)"
  msiinfo export "$msi" Shortcut | tr -d '\r' | awk -F'\t' -v n="$product" \
    '$3 == n && $5 == "[#fwupdate_wizard.exe]" && $9 == "app133.ico" && $12 == "INSTALLDIR" { f = 1 }
     END { exit !f }' || fail "Shortcut table has no $product shortcut to the window program"
  ok "Shortcut table: $product starts fwupdate-wizard.exe"
  # The user's settings backups are no business of the installer.
  if grep -qiE 'LocalAppData|AppDataFolder' <<<"$(msiinfo export "$msi" Directory)"; then
    fail "the package has a folder in the user's application data"
  fi
  ok "no folder in the user's application data"
  exit 0
fi

command -v timeout >/dev/null || fail "timeout is missing"
unset SOLVANE_WINE_PREFIX DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
wine_prefix_make || fail "wineboot could not set up the prefix"
prefix="$WINEPREFIX"

drive_c="$prefix/drive_c"
folder_windows='C:\Program Files\Solvane\Firmware Update\'
folder="$drive_c/Program Files/Solvane/Firmware Update"
user_folder="$drive_c/users/$(id -un)"
[ -d "$user_folder/AppData/Local" ] || fail "the prefix has no $user_folder/AppData/Local"
# A per-machine package's Start-menu folder is the all-users one on Windows;
# Wine 8 resolves ProgramMenuFolder to the user's whatever ALLUSERS says.
menu_folders=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Solvane"
              "$user_folder/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Solvane")

windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
runs=0
# msiexec <action> <package> <expected status>: no user interface, logged.
msiexec() {
  runs=$((runs + 1))
  last_log="$scratch/msiexec-$runs.log"
  timeout 300 "$wine" msiexec "$1" "$(windows_path "$2")" /qn /l*v "$(windows_path "$last_log")"
  local rc=$?
  [ "$rc" = "$3" ] || fail "msiexec $1 $(basename "$2") ended with $rc, not $3"
  ok "msiexec $1 $(basename "$2"): $rc"
}
reg_query() { timeout 60 "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
# The Apps & features entries of this product, one line each:
# DisplayVersion|Publisher. The key is there in every prefix, so a query that
# fails is a failure of the check, never "no entry".
entries() {
  local out status
  out="$(timeout 60 "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>"$scratch/reg.err")"
  status=$?
  [ "$status" = 0 ] || fail "reg query of the Apps & features entries ended $status: $(tr -d '\r' <"$scratch/reg.err")"
  printf '%s\n' "$out" | tr -d '\r' | awk -v p="$product" '
    /^HKEY/ { if (name == p) print version "|" publisher; name = version = publisher = "" }
    $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
    $1 == "DisplayVersion" { version = $3 }
    $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); publisher = $0 }
    END { if (name == p) print version "|" publisher }'
}
# Looked for again for up to 10 s before it fails: once, in CI, the first
# look after an install that had ended 0 found no entry.
expect_one_entry() {
  local found deadline=$((SECONDS + 10))
  found="$(entries)" || exit 1
  while [ "$found" != "$1|Solvane" ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.2
    found="$(entries)" || exit 1
  done
  [ "$found" = "$1|Solvane" ] || fail "Apps & features: expected one entry $1 by Solvane, found: ${found:-none}"
  ok "one Apps & features entry: $product $1 by Solvane"
}
system_path() {
  reg_query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    sed -n 's/^ *PATH  *REG_[A-Z_]*  *//p'
}
# The README.txt installed names the version of the package it came from.
expect_readme_of() {
  [ -f "$folder/README.txt" ] || fail "no README.txt installed"
  grep -qF "update $1 for Windows" <<<"$(head -n 1 "$folder/README.txt")" \
    || fail "README.txt is not the one of $1: $(head -n 1 "$folder/README.txt")"
  ok "the installed files are those of $1"
}
expect_program_runs() {
  local out
  out="$(timeout 60 "$wine" "${folder_windows}fwupdate.exe" --version | tr -d '\r')" \
    || fail "the installed fwupdate.exe --version failed"
  [ "$(printf '%s\n' "$out" | head -n 1)" = "fwupdate $version" ] \
    || fail "the installed fwupdate.exe --version said: $out"
  ok "the installed fwupdate.exe --version: fwupdate $version"
}
# PATH's folders, one a line. Wine 8 takes a removed folder out of PATH but
# leaves its separator (";;" after the next install): empty ones are skipped.
path_folders() { printf '%s\n' "$1" | tr ';' '\n' | grep -v '^$'; }
expect_path_with_folder_once() {
  local now
  now="$(system_path)"
  [ "$(path_folders "$now")" = "$(path_folders "$path_before;$folder_windows")" ] \
    || fail "system PATH is not the one before with the install folder appended once: $now"
  ok "system PATH: the install folder appended once"
}
menu_folder() {
  local f found=()
  for f in "${menu_folders[@]}"; do [ -e "$f" ] && found+=("$f"); done
  [ "${#found[@]}" -le 1 ] || fail "Start-menu folders in both places: ${found[*]}"
  printf '%s' "${found[0]:-}"
}

path_before="$(system_path)"
[ -n "$path_before" ] || fail "the prefix has no system PATH to compare with"

case "$scenario" in
  install-remove)
    stage="$extra"
    backups="$user_folder/AppData/Local/solvane-fwupdate"
    mkdir -p "$backups/old" &&
      printf 'settings\r\n' >"$backups/update-20260101-120000-192.168.1.10.settings" &&
      printf 'journal\r\n' >"$backups/update-20260101-120000-192.168.1.10.log" &&
      printf 'older\r\n' >"$backups/old/update-20251201-080000-10.0.0.11.settings" \
      || fail "could not write the backups folder"
    touch -d '2026-01-01 12:00' "$backups/old" "$backups"
    snapshot() {
      (cd "$backups" && find . -printf '%y %p %s %T@ %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
    }
    backups_before="$(snapshot)"
    [ "$(printf '%s\n' "$backups_before" | grep -c '^f ')" = 3 ] || fail "the backups folder is not as written"

    msiexec /i "$msi" 0
    for f in fwupdate.exe fwupdate-wizard.exe solvane-sim.exe README.txt LICENSE.txt LICENSE.rtf; do
      [ -f "$stage/$f" ] || fail "no $f in $stage"
      cmp -s "$stage/$f" "$folder/$f" || fail "$f is not installed as packed"
    done
    ok "the programs, README and licence installed in $folder_windows"
    expect_program_runs
    expect_one_entry "$version"
    expect_path_with_folder_once
    menu="$(menu_folder)"
    [ -n "$menu" ] || fail "no Start-menu folder"
    lnk="$menu/$product (command prompt).lnk"
    [ -f "$lnk" ] || fail "no $lnk"
    lnk_text="$( (strings -a "$lnk"; strings -a -e l "$lnk") | tr -d '\r')"
    for want in 'system32\cmd.exe' "$folder_windows" '/k echo' 'fwupdate.exe --help' 'app133.ico'; do
      grep -qiF -- "$want" <<<"$lnk_text" || fail "the shortcut has no $want: $lnk_text"
    done
    ok "Start menu: ${lnk#"$drive_c/"} opens cmd in the install folder"
    icon="$(printf '%s\n' "$lnk_text" | grep -io 'C:\\windows\\Installer\\[^ ]*app133.ico' | head -n 1)"
    icon_file="$drive_c/${icon:3}"
    icon_file="${icon_file//\\//}"
    msiinfo extract "$msi" Icon.app133.ico >"$scratch/icon.ico" || fail "the package has no Icon.app133.ico"
    cmp -s "$scratch/icon.ico" "$icon_file" || fail "the shortcut's icon $icon is not the product icon"
    ok "the shortcut shows the product icon"
    [ -f "$menu/$product README.lnk" ] || fail "no README shortcut"
    [ -f "$menu/$product.lnk" ] || fail "no $product shortcut for the window program"
    wizard_lnk_text="$(strings -a -e l "$menu/$product.lnk"; strings -a "$menu/$product.lnk")"
    grep -qiF 'fwupdate-wizard.exe' <<<"$wizard_lnk_text" \
      || fail "the $product shortcut does not start fwupdate-wizard.exe: $wizard_lnk_text"
    ok "Start menu: $product starts fwupdate-wizard.exe"
    [ "$(snapshot)" = "$backups_before" ] || fail "installing changed the backups folder"

    msiexec /x "$msi" 0
    [ ! -e "$folder" ] || fail "the install folder is still there: $(ls -A "$folder")"
    [ ! -e "$drive_c/Program Files/Solvane" ] || fail "Program Files\\Solvane is left behind"
    [ -z "$(menu_folder)" ] || fail "the Start-menu folder is still there"
    left="$(entries)" || exit 1
    [ -z "$left" ] || fail "an Apps & features entry is left: $left"
    [ "$(path_folders "$(system_path)")" = "$(path_folders "$path_before")" ] \
      || fail "system PATH is not as before: $(system_path)"
    ok "removed: programs, Start-menu folder, Apps & features entry, PATH entry"
    [ -d "$backups" ] || fail "the backups folder is gone"
    [ "$(snapshot)" = "$backups_before" ] || fail "the backups folder changed:
$(diff <(printf '%s\n' "$backups_before") <(snapshot))"
    ok "the backups folder and its files are as they were"
    ;;
  upgrade)
    older="$extra"
    [ -f "$older" ] || fail "no package at $older"
    older_version="$(msi_property "$older" ProductVersion)"
    msiexec /i "$older" 0
    expect_one_entry "$older_version"
    expect_readme_of "$older_version"
    msiexec /i "$msi" 0
    expect_one_entry "$version"
    expect_readme_of "$version"
    expect_program_runs
    expect_path_with_folder_once
    [ -f "$(menu_folder)/$product (command prompt).lnk" ] || fail "no Start-menu shortcut after the upgrade"
    ok "the Start-menu shortcut is there"
    ;;
  downgrade)
    newer="$extra"
    [ -f "$newer" ] || fail "no package at $newer"
    newer_version="$(msi_property "$newer" ProductVersion)"
    msiexec /i "$msi" 0
    expect_one_entry "$version"
    msiexec /i "$newer" 0
    expect_one_entry "$newer_version"
    msiexec /i "$msi" "$fatal_error"
    expect_one_entry "$newer_version"
    expect_readme_of "$newer_version"
    [ -f "$folder/fwupdate.exe" ] || fail "fwupdate.exe is gone"
    expect_path_with_folder_once
    ;;
  *)
    fail "no scenario $scenario"
    ;;
esac
