#!/usr/bin/env bash
# Authenticode signatures with osslsigncode, for the build and its tests.
#   sign.sh check <pkcs12> <password variable>
#   sign.sh sign  <pkcs12> <password variable> <name> <url> --timestamp=[<url>] <file>...
# "check" opens the PKCS#12 file with its password and finds a certificate
# and a key in it, so that a wrong setting fails at configure time. "sign"
# signs each file in place: SHA-256, the name and the URL in the signature,
# an RFC 3161 time stamp when a time-stamp server is given.
# The password is read from the environment variable named, and reaches
# osslsigncode and openssl through a pipe: never a command line that ps
# shows (no program this script starts is given it as an argument, nor in
# any other variable), never a file, never printed (their own messages are
# shown without it, filtered here in the shell).
set -uo pipefail
osslsigncode="${SOLVANE_OSSLSIGNCODE:-osslsigncode}"
openssl="${SOLVANE_OPENSSL:-openssl}"

# The files of a "sign" not yet signed when it fails: removed, so that the
# build does not take an unsigned program or installer for a finished one.
unsigned=()
fail() {
  echo "sign.sh: $*" >&2
  [ ${#unsigned[@]} -gt 0 ] && rm -f -- "${unsigned[@]}"
  exit 1
}
[ $# -ge 3 ] || fail "usage: sign.sh check|sign <pkcs12> <password variable> ..."
action="$1" pkcs12="$2" password_variable="$3"
shift 3
if [ "$action" = sign ]; then
  # The time stamp's server as one argument even when there is none, so
  # that no empty argument is lost on the way and a file taken for it.
  [ $# -ge 4 ] && [[ "$3" == --timestamp=* ]] \
    || fail "usage: sign.sh sign <pkcs12> <password variable> <name> <url> --timestamp=[<url>] <file>..."
  name="$1" url="$2" timestamp_url="${3#--timestamp=}"
  shift 3
  unsigned=("$@")
fi
[[ "$password_variable" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] \
  || fail "'$password_variable' is not the name of an environment variable"
[ -f "$pkcs12" ] || fail "the signing certificate $pkcs12 does not exist (SOLVANE_SIGN_PKCS12)"
[ -r "$pkcs12" ] || fail "the signing certificate $pkcs12 cannot be read (SOLVANE_SIGN_PKCS12)"
[ -n "${!password_variable+set}" ] \
  || fail "the environment variable $password_variable (SOLVANE_SIGN_PASSWORD_ENV) is not set: it must hold the password of $pkcs12"
password="${!password_variable}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/solvane-sign.XXXXXX")" || fail "no temporary folder"
trap 'rm -rf "$scratch"' EXIT

# What a tool said, without any line that holds the password: filtered by
# the shell itself, for a filter program would have it in its arguments.
show_log() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$password" ] && [[ "$line" == *"$password"* ]]; then
      continue
    fi
    printf '%s\n' "$line" >&2
  done <"$scratch/log"
}
# osslsigncode <arguments...>, the password on its standard input (/dev/stdin
# rather than "-", which older osslsigncode releases do not know): its
# output kept, shown only on failure.
run() {
  local rc
  printf '%s' "$password" | "$osslsigncode" "$@" -readpass /dev/stdin >"$scratch/log" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || show_log
  return "$rc"
}

case "$action" in
  check)
    # What the file holds, without printing any of it; a file protected the
    # old way (RC2, as older Windows exports it) needs OpenSSL's legacy
    # algorithms, which osslsigncode loads by itself.
    pkcs12_info() {
      "$openssl" pkcs12 -in "$pkcs12" -passin fd:3 -info -noout "$@" 3< <(printf '%s' "$password") >"$scratch/log" 2>&1
    }
    if ! pkcs12_info && ! pkcs12_info -legacy; then
      show_log
      fail "the signing certificate $pkcs12 cannot be opened with the password in $password_variable (wrong password, or not a PKCS#12 file)"
    fi
    grep -q '^Certificate bag' "$scratch/log" && grep -qE '^(Shrouded Keybag|Key bag)' "$scratch/log" \
      || fail "the signing certificate $pkcs12 does not hold both a certificate and its key"
    ;;
  sign)
    stamp=()
    [ -n "$timestamp_url" ] && stamp=(-ts "$timestamp_url")
    for file in "$@"; do
      [ -f "$file" ] || fail "no file $file to sign"
      # Signed beside the file and moved over it: never a half-written one.
      partial="$file.signing"
      rm -f "$partial"
      if ! run sign -pkcs12 "$pkcs12" -h sha256 -n "$name" -i "$url" "${stamp[@]}" -in "$file" -out "$partial"; then
        rm -f "$partial"
        fail "could not sign $file"
      fi
      mv -f "$partial" "$file" || fail "could not replace $file with its signed copy"
      unsigned=("${unsigned[@]:1}")
    done
    ;;
  *)
    fail "no action $action (check or sign)"
    ;;
esac
