#!/usr/bin/env bash
# The Authenticode signatures, with a throw-away certificate authority and
# code-signing certificate made here with openssl. "setup" signs a copy of
# the build's packed programs and builds and signs the installer from them,
# with the same script and installer build the build uses; the other
# scenarios check that set, and "configure" the build's own settings.
#   Signing.sh setup     <dir> <stage> <version> <sign.sh> <name> <url> <cmake> <BuildMsi.cmake> <wixl> <msibuild> <wxs>
#   Signing.sh verify    <dir> <version> <name> <url>
#   Signing.sh run       <dir>
#   Signing.sh timestamp <dir> <sign.sh> <name> <url>
#   Signing.sh processes <dir> <sign.sh> <name> <url>
#   Signing.sh configure <dir> <source folder> <toolchain file>
#   Signing.sh cleanup   <dir>
# <dir> holds the certificates, the password and the signed set; "setup"
# makes it afresh (private to this user), "cleanup" removes it.
set -uo pipefail
scenario="$1" dir="$(realpath -m "$2")"
shift 2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }
programs=(fwupdate.exe fwupdate-wizard.exe solvane-sim.exe)
ca="$dir/ca.pem" p12="$dir/signer.p12" password_file="$dir/password"
# The password: kept in a private file for the scenarios after the setup,
# handed to the signing only in this environment variable, as a build has it.
password_variable=SOLVANE_TEST_SIGN_PASSWORD
load_password() {
  [ -f "$password_file" ] || fail "no $password_file: did the signing setup run?"
  export "$password_variable=$(cat "$password_file")"
}

# verify_signed <file> <what>: osslsigncode verify against the test's own
# authority, the output kept in $verified.
verify_signed() {
  verified="$(osslsigncode verify -CAfile "$ca" -in "$1" 2>&1)" \
    || fail "$2 does not verify against the test authority:"$'\n'"$verified"
  grep -qx 'Signature verification: ok' <<<"$verified" || fail "$2: no verified signature:"$'\n'"$verified"
}

# openssl_cert <name> <subject> <extensions> [<issuer>]: a key and a
# certificate valid for two days, self-signed without an issuer.
openssl_cert() {
  local name="$1" subject="$2" extensions="$3" issuer="${4:-}"
  printf '%b' "$extensions" >"$dir/$name.ext"
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$dir/$name.csr" -subj "$subject" \
    2>/dev/null || fail "openssl could not make the key of $name"
  if [ -z "$issuer" ]; then
    openssl x509 -req -in "$dir/$name.csr" -signkey "$dir/$name.key" -days 2 -extfile "$dir/$name.ext" \
      -out "$dir/$name.pem" 2>/dev/null || fail "openssl could not make $name"
  else
    openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$issuer.pem" -CAkey "$dir/$issuer.key" -CAcreateserial \
      -days 2 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null || fail "openssl could not make $name"
  fi
}

case "$scenario" in
  setup)
    stage="$1" version="$2" sign="$3" name="$4" url="$5" cmake="$6" build_msi="$7" wixl="$8" msibuild="$9"
    wxs="${10}"
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")" && mkdir -m 700 "$dir" || fail "could not make $dir"
    ca_ext='basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n'
    openssl_cert ca "/CN=Solvane Test Root/O=Solvane test" "$ca_ext"
    openssl_cert signer "/CN=Solvane Test Code Signing/O=Solvane" \
      'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' ca
    openssl_cert tsa "/CN=Solvane Test Time Stamps/O=Solvane" \
      'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' ca
    # Another authority, which signed none of it: verifying against it fails.
    openssl_cert other-ca "/CN=Another Root/O=Someone else" "$ca_ext"
    (umask 077 && openssl rand -hex 16 >"$password_file") || fail "no password"
    load_password
    openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$ca" -out "$p12" \
      -passout "env:$password_variable" || fail "openssl could not make $p12"

    # osslsigncode through a wrapper that keeps each command line it is given,
    # for the check that none of them holds the password.
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec osslsigncode "$@"\n' "$dir/command-lines" \
      >"$dir/osslsigncode" && chmod +x "$dir/osslsigncode" || fail "no osslsigncode wrapper"
    export SOLVANE_OSSLSIGNCODE="$dir/osslsigncode"
    mkdir "$dir/stage" || fail "no $dir/stage"
    cp "$stage"/* "$dir/stage/" || fail "could not copy $stage"
    list=()
    for p in "${programs[@]}"; do list+=("$dir/stage/$p"); done
    "$sign" sign "$p12" "$password_variable" "$name" "$url" --timestamp= "${list[@]}" \
      || fail "sign.sh could not sign the programs"
    msi="$dir/solvane-fwupdate-$version-windows-x64.msi"
    "$cmake" "-DWIXL=$wixl" "-DMSIBUILD=$msibuild" "-DWXS=$wxs" "-DSTAGE=$dir/stage" "-DVERSION=$version" \
      "-DOUTPUT=$msi" -P "$build_msi" || fail "the installer could not be built"
    "$sign" sign "$p12" "$password_variable" "$name" "$url" --timestamp= "$msi" \
      || fail "sign.sh could not sign the installer"
    ok "a test authority, a code-signing certificate, the programs and the installer signed with it"
    ;;

  verify)
    version="$1" name="$2" url="$3"
    msi="$dir/solvane-fwupdate-$version-windows-x64.msi"
    for f in "${programs[@]/#/stage/}" "$(basename "$msi")"; do
      verify_signed "$dir/$f" "$f"
      for want in 'Message digest algorithm  *: SHA256' "Text description: $name" "URL description: $url" \
                  'Subject: /CN=Solvane Test Code Signing/O=Solvane' 'Timestamp is not available'; do
        grep -qE -- "^[[:space:]]*$want\$" <<<"$verified" || fail "$f: no '$want' in:"$'\n'"$verified"
      done
      if osslsigncode verify -CAfile "$dir/other-ca.pem" -in "$dir/$f" >/dev/null 2>&1; then
        fail "$f verifies against an authority that did not sign it"
      fi
    done
    load_password
    [ "$(grep -c -- '-readpass /dev/stdin' "$dir/command-lines")" = 4 ] \
      || fail "osslsigncode was not run once for each program and the installer, reading the password from a pipe:
$(cat "$dir/command-lines")"
    grep -qFf "$password_file" "$dir/command-lines" && fail "an osslsigncode command line held the password"
    ok "the password reached osslsigncode on no command line"
    ok "programs and installer: SHA-256, '$name', $url, the test signer, no time stamp; not another authority's"

    # What the installer installs are the signed programs.
    mkdir -p "$dir/extracted" && rm -rf "$dir/extracted"/* || fail "no $dir/extracted"
    msiextract -C "$dir/extracted" "$msi" >/dev/null || fail "msiextract could not unpack $msi"
    for p in "${programs[@]}"; do
      mapfile -t found < <(find "$dir/extracted" -type f -name "$p")
      [ ${#found[@]} = 1 ] || fail "the installer holds ${#found[@]} copies of $p"
      cmp -s "${found[0]}" "$dir/stage/$p" || fail "the installer's $p is not the signed one"
      verify_signed "${found[0]}" "the installer's $p"
    done
    ok "the installer holds the signed programs, and they verify"

    # One byte changed after signing, in the middle of the program's code.
    copy="$dir/changed-fwupdate.exe"
    cp "$dir/stage/fwupdate.exe" "$copy" || fail "no copy"
    at=$(( $(stat -c %s "$copy") / 2 ))
    old="$(od -An -tu1 -j "$at" -N 1 "$copy" | tr -d ' ')"
    printf "\\$(printf '%03o' $(( (old + 1) % 256 )))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
    cmp -s "$copy" "$dir/stage/fwupdate.exe" && fail "the copy was not changed"
    if out="$(osslsigncode verify -CAfile "$ca" -in "$copy" 2>&1)"; then
      fail "fwupdate.exe changed by one byte still verifies:"$'\n'"$out"
    fi
    grep -q 'MISMATCH' <<<"$out" || fail "the changed fwupdate.exe fails, but not on its digest:"$'\n'"$out"
    ok "fwupdate.exe changed by one byte at $at fails the verification (digest mismatch)"
    ;;

  run)
    here="$(cd "$(dirname "$0")/../.." && pwd)"
    out="$("$here/scripts/wine-run.sh" "$dir/stage/fwupdate.exe" --version | tr -d '\r')" \
      || fail "the signed fwupdate.exe --version failed: $out"
    grep -qx 'fwupdate [0-9.]*' <<<"$(head -n 1 <<<"$out")" || fail "the signed fwupdate.exe --version said: $out"
    ok "the signed fwupdate.exe runs: $(head -n 1 <<<"$out")"
    out="$("$here/scripts/wine-run.sh" "$dir/stage/solvane-sim.exe" --help | tr -d '\r')" \
      || fail "the signed solvane-sim.exe --help failed: $out"
    grep -q '^Usage: solvane-sim' <<<"$out" || fail "the signed solvane-sim.exe --help said: $out"
    ok "the signed solvane-sim.exe runs: $(head -n 1 <<<"$out")"
    # The two together: the signed command line reads the signed simulator,
    # on a loopback address of this test's own (another run of the suite may
    # hold any fixed one).
    for _ in $(seq 50); do
      address="127.83.$((RANDOM % 250)).$((1 + RANDOM % 250))"
      ss -Hltn "src $address:48898" | grep -q . || break
    done
    "$here/scripts/wine-run.sh" "$dir/stage/solvane-sim.exe" --address "$address" >/dev/null 2>&1 &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null' EXIT
    listening() { ss -Hltn "src $address:48898" | grep -q .; }
    for _ in $(seq 600); do
      listening && break
      kill -0 "$sim_pid" 2>/dev/null || fail "the signed solvane-sim.exe ended before it listened"
      sleep 0.1
    done
    listening || fail "the signed solvane-sim.exe did not listen on $address within 60 s"
    out="$(timeout 60 "$here/scripts/wine-run.sh" "$dir/stage/fwupdate.exe" --info --address "$address" | tr -d '\r')" \
      || fail "the signed fwupdate.exe --info against the signed simulator failed: $out"
    grep -qE '^ *firmware +4\.200$' <<<"$out" || fail "fwupdate.exe --info did not read the simulator: $out"
    ok "the signed fwupdate.exe --info reads the signed solvane-sim.exe: firmware 4.200"
    ;;

  timestamp)
    sign="$1" name="$2" url="$3"
    load_password
    work="$(mktemp -d "${TMPDIR:-/tmp}/solvane-tsa.XXXXXX")" || fail "no temporary folder"
    server_pid=""
    finish() {
      [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
      rm -rf "$work"
    }
    trap finish EXIT
    printf '%s\n' '[tsa]' 'default_tsa = test' '[test]' "serial = $work/serial" "signer_cert = $dir/tsa.pem" \
      "signer_key = $dir/tsa.key" "certs = $ca" 'signer_digest = sha256' 'default_policy = 1.3.6.1.4.1.4146.2.3' \
      'digests = sha256, sha384, sha512' 'accuracy = secs:1' 'ess_cert_id_alg = sha256' >"$work/tsa.cnf"
    echo 01 >"$work/serial"
    # A time-stamp server on a loopback address of its own: each request
    # answered by openssl ts, the port it took written to a pipe.
    mkfifo "$work/port"
    python3 - "$work" >"$work/server.log" 2>&1 <<'EOF' &
import http.server, subprocess, sys
work = sys.argv[1]
class Tsa(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", work + "/tsa.cnf", "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
server = http.server.HTTPServer(("127.83.105.7", 0), Tsa)
with open(work + "/port", "w") as port:
    port.write(str(server.server_address[1]) + "\n")
server.serve_forever()
EOF
    server_pid=$!
    # Opened for reading and writing, so that the open does not wait for a
    # server that never starts.
    exec 3<>"$work/port"
    read -r -t 30 -u 3 port || fail "the time-stamp server did not start: $(cat "$work/server.log")"
    cp "$dir/stage/solvane-sim.exe" "$work/" || fail "no copy"
    "$sign" sign "$p12" "$password_variable" "$name" "$url" "--timestamp=http://127.83.105.7:$port/" \
      "$work/solvane-sim.exe" || fail "sign.sh could not sign with a time stamp: $(cat "$work/server.log")"
    out="$(osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$work/solvane-sim.exe" 2>&1)" \
      || fail "the time-stamped program does not verify:"$'\n'"$out"
    grep -q 'Timestamp Server Signature verification: ok' <<<"$out" || fail "no verified time stamp:"$'\n'"$out"
    grep -q 'Subject: /CN=Solvane Test Time Stamps' <<<"$out" || fail "not the test server's time stamp:"$'\n'"$out"
    ok "with a time-stamp server set, the signature carries its verified RFC 3161 time stamp"

    # A server that does not answer fails the signing, and leaves no
    # program that could pass for a signed one.
    kill "$server_pid" && wait "$server_pid" 2>/dev/null
    server_pid=""
    cp "$dir/stage/solvane-sim.exe" "$work/again.exe" || fail "no copy"
    if out="$("$sign" sign "$p12" "$password_variable" "$name" "$url" "--timestamp=http://127.83.105.7:$port/" \
                "$work/again.exe" 2>&1)"; then
      fail "signing succeeded without the time-stamp server"
    fi
    [ ! -e "$work/again.exe" ] || fail "the program that could not be signed is left"
    grep -qFf "$password_file" <<<"$out" && fail "the failed signing printed the password"
    ok "without the time-stamp server the signing fails, the unsigned program is removed: $(tail -n 1 <<<"$out")"
    ;;

  processes)
    # Every process the signing starts, watched by strace as it starts: the
    # password in no program's arguments, and in the environment only in
    # the variable the build names; when a tool fails (a wrong password, an
    # unreachable time-stamp server) as when it succeeds.
    sign="$1" name="$2" url="$3"
    load_password
    command -v strace >/dev/null || fail "no strace (scripts/setup-deps.sh installs it)"
    if ! strace -f -qq -e trace=execve -o /dev/null true 2>/dev/null; then
      echo "SKIPPED: this machine lets no process watch another (ptrace)"
      exit 77
    fi
    work="$(mktemp -d "${TMPDIR:-/tmp}/solvane-processes.XXXXXX")" || fail "no temporary folder"
    trap 'rm -rf "$work"' EXIT
    # watched <trace> <command...>: the command under strace, its status.
    watched() {
      local trace="$1"
      shift
      strace -f -qq -s 65536 -v -e trace=execve -o "$trace" "$@" >"$trace.out" 2>&1
    }
    # leaks <trace> [<password file> <variable>]: each started program whose
    # arguments hold the password, or whose environment holds it other than
    # in that variable ($password_variable's by default).
    leaks() {
      python3 - "$1" "${2:-$password_file}" "${3:-$password_variable}" <<'EOF'
import re, sys
trace, password_file, variable = sys.argv[1:]
password = open(password_file).read().strip()
started = 0
for line in open(trace, errors="replace"):
    m = re.search(r'execve\("([^"]*)", \[(.*?)\], \[(.*)\]\)', line)
    if not m:
        continue
    started += 1
    program, arguments, environment = m.groups()
    if password in arguments:
        print("arguments of " + program)
    for entry in re.findall(r'"((?:[^"\\]|\\.)*)"', environment):
        if password in entry and entry != variable + "=" + password:
            print("environment of " + program + ": " + entry.split("=")[0])
if started == 0:
    print("no process was seen starting")
EOF
    }
    cp "$dir/stage/solvane-sim.exe" "$work/a.exe" && cp "$dir/stage/solvane-sim.exe" "$work/b.exe" || fail "no copy"
    # Positive control: a filter given the password, as the script once did,
    # is caught.
    watched "$work/control" bash -c 'printf "x\n" | grep -vF -- "$(cat "$1")" >/dev/null; true' sh "$password_file"
    grep -q "arguments of .*grep" <<<"$(leaks "$work/control")" || fail "the watch does not see the password in grep's arguments"
    # The wrong password, alone in the variable named.
    (umask 077 && printf 'not-%s\n' "${!password_variable}" >"$work/wrong-password") || fail "no file"
    (
      unset "$password_variable"
      SOLVANE_TEST_SIGN_WRONG="$(cat "$work/wrong-password")" watched "$work/wrong" \
        "$sign" check "$p12" SOLVANE_TEST_SIGN_WRONG
    ) && fail "the check passed with a wrong password"
    grep -q "cannot be opened with the password" "$work/wrong.out" \
      || fail "the wrong password was not said: $(cat "$work/wrong.out")"
    watched "$work/stamp" "$sign" sign "$p12" "$password_variable" "$name" "$url" --timestamp=http://127.83.105.7:9/ \
      "$work/a.exe" && fail "signing succeeded without a time-stamp server"
    grep -q "could not sign" "$work/stamp.out" || fail "the failed signing was not said: $(cat "$work/stamp.out")"
    watched "$work/good" "$sign" sign "$p12" "$password_variable" "$name" "$url" --timestamp= "$work/b.exe" \
      || fail "signing failed: $(cat "$work/good.out")"
    found="$(leaks "$work/wrong" "$work/wrong-password" SOLVANE_TEST_SIGN_WRONG)"
    [ -z "$found" ] || fail "wrong password: it reached: $found"
    grep -qFf "$work/wrong-password" "$work/wrong.out" && fail "wrong password: it was printed"
    for run in stamp good; do
      found="$(leaks "$work/$run")"
      [ -z "$found" ] || fail "$run: the password reached: $found"
      grep -qFf "$password_file" "$work/$run.out" && fail "$run: the password was printed"
    done
    grep -q 'execve("[^"]*osslsigncode", \[.*"-readpass", "/dev/stdin"' "$work/good" \
      || fail "the watch did not see osslsigncode read the password from a pipe"
    ok "every process the signing starts, failing or not: the password in no argument, and only in $password_variable"
    ;;

  configure)
    source="$1" toolchain="$2"
    load_password
    password="${!password_variable}"
    build="$dir/configure"
    rm -rf "$build"
    configure() {
      cmake -S "$source" -B "$build" -G Ninja --toolchain "$toolchain" -DSOLVANE_BUILD_GUI=OFF -DSOLVANE_BUILD_BENCH=OFF \
        -DSOLVANE_BUILD_FUZZ=OFF -DSOLVANE_BUILD_TESTS=OFF "$@" >"$dir/configure.log" 2>&1
    }
    log() { cat "$dir/configure.log"; }
    expect_failure() {
      local what="$1" want="$2"
      shift 2
      configure "$@" && fail "configuring with $what succeeded"
      grep -qF -- "$want" <<<"$(log | tr -s ' \n' ' ')" || fail "configuring with $what failed, without '$want':"$'\n'"$(log)"
      grep -qFf "$password_file" "$dir/configure.log" && fail "configuring with $what printed the password"
      ok "$what: the configure fails with: $want"
    }

    configure || fail "configuring without a certificate failed:"$'\n'"$(log)"
    [ "$(grep -c 'unsigned' "$dir/configure.log")" = 1 ] \
      || fail "without a certificate the configure does not say once that the programs are unsigned:"$'\n'"$(log)"
    ok "without a certificate: $(grep 'unsigned' "$dir/configure.log")"

    expect_failure "a missing certificate file" "the signing certificate $dir/missing.p12 does not exist" \
      "-DSOLVANE_SIGN_PKCS12=$dir/missing.p12"
    expect_failure "an unset password variable" \
      "the environment variable SOLVANE_TEST_SIGN_UNSET (SOLVANE_SIGN_PASSWORD_ENV) is not set" \
      "-DSOLVANE_SIGN_PKCS12=$p12" -DSOLVANE_SIGN_PASSWORD_ENV=SOLVANE_TEST_SIGN_UNSET
    SOLVANE_TEST_SIGN_WRONG="not-$password" expect_failure "a wrong password" \
      "the signing certificate $p12 cannot be opened with the password in SOLVANE_TEST_SIGN_WRONG" \
      "-DSOLVANE_SIGN_PKCS12=$p12" -DSOLVANE_SIGN_PASSWORD_ENV=SOLVANE_TEST_SIGN_WRONG
    expect_failure "a file that is no PKCS#12" "the signing certificate $ca cannot be opened" \
      "-DSOLVANE_SIGN_PKCS12=$ca" "-DSOLVANE_SIGN_PASSWORD_ENV=$password_variable"
    openssl pkcs12 -export -nokeys -in "$dir/signer.pem" -out "$dir/no-key.p12" -passout "env:$password_variable" \
      || fail "openssl could not make a PKCS#12 file without a key"
    expect_failure "a PKCS#12 file without a key" \
      "the signing certificate $dir/no-key.p12 does not hold both a certificate and its key" \
      "-DSOLVANE_SIGN_PKCS12=$dir/no-key.p12" "-DSOLVANE_SIGN_PASSWORD_ENV=$password_variable"
    # One exported the old way (RC2), as older Windows does, is taken.
    openssl pkcs12 -export -legacy -inkey "$dir/signer.key" -in "$dir/signer.pem" -out "$dir/legacy.p12" \
      -passout "env:$password_variable" || fail "openssl could not make a legacy PKCS#12 file"
    "$source/packaging/windows/sign.sh" check "$dir/legacy.p12" "$password_variable" \
      || fail "a PKCS#12 file of the old kind is refused"
    ok "a PKCS#12 file of the old kind (RC2) is taken"

    configure "-DSOLVANE_SIGN_PKCS12=$p12" "-DSOLVANE_SIGN_PASSWORD_ENV=$password_variable" \
      || fail "configuring with the certificate and its password failed:"$'\n'"$(log)"
    grep -qF "signed with $p12" "$dir/configure.log" || fail "the configure does not say it signs:"$'\n'"$(log)"
    ok "with the certificate: $(grep 'signed with' "$dir/configure.log")"
    if leaks="$(grep -rlFf "$password_file" "$build" "$dir/configure.log")"; then
      fail "the password is written in: $leaks"
    fi
    ok "the password is in no file of the build folder"
    # The programs are signed in the command that packs them, before the zip
    # and the installer take them; the installer is signed after it is built.
    commands="$(ninja -C "$build" -t commands windows-zip windows-msi)" || fail "ninja lists no commands"
    stage_line="$(grep -n 'strip.*stage/fwupdate.exe' <<<"$commands" | head -n 1 | cut -d: -f1)"
    [ -n "$stage_line" ] || fail "no command strips into the stage"
    stage_command="$(sed -n "${stage_line}p" <<<"$commands")"
    for p in "${programs[@]}"; do
      grep -qE "strip.* && .*sign\.sh sign .*stage/$p( |\$)" <<<"$stage_command" \
        || fail "the stage's $p is not signed after it is stripped: $stage_command"
    done
    grep -qF -- "--timestamp= " <<<"$stage_command" || fail "a time stamp is asked for without a server"
    grep -qF -- "$password_variable" <<<"$stage_command" || fail "the signing does not read $password_variable"
    while IFS=: read -r line command; do
      [ "$line" -gt "$stage_line" ] || fail "a package is made before the programs are signed: $command"
      case "$command" in
        *BuildMsi.cmake*) grep -qE 'BuildMsi\.cmake && .*sign\.sh sign .*windows-x64\.msi$' <<<"$command" \
            || fail "the installer is not signed after it is built: $command" ;;
      esac
    done < <(grep -nE 'BuildMsi\.cmake|zip -q' <<<"$commands")
    ok "the build signs the programs before the zip and the installer take them, and the installer after it"
    stamp_url=http://127.83.105.7:9/
    configure "-DSOLVANE_SIGN_TIMESTAMP_URL=$stamp_url" || fail "configuring with a time-stamp server failed:"$'\n'"$(log)"
    commands="$(ninja -C "$build" -t commands windows-zip windows-msi)" || fail "ninja lists no commands"
    [ "$(grep -cF -- "sign.sh sign" <<<"$commands")" = 2 ] \
      && [ "$(grep -F -- "sign.sh sign" <<<"$commands" | grep -cF -- "--timestamp=$stamp_url ")" = 2 ] \
      || fail "the programs and the installer are not both signed with the time stamp of $stamp_url"
    ok "with SOLVANE_SIGN_TIMESTAMP_URL the programs and the installer are signed with its time stamp"
    rm -rf "$build"
    ;;

  cleanup)
    rm -rf "$dir"
    ;;
  *)
    fail "no scenario $scenario"
    ;;
esac
