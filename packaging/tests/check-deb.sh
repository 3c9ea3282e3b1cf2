#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it into a scratch root and checks
# that every file is in place, that the desktop entry, AppStream metadata and manual pages are
# accepted by their tools, and that the installed programs start for an ordinary user with a
# fresh home, keeping their data in the user's data location.
# usage: check-deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the package ---
( cd "$build" && timeout 300 cpack -G DEB --config CPackConfig.cmake -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ) \
  || { cat "$scratch/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$scratch/out/orvanta-update_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out"; echo "FAIL: no $deb"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libzip libsodium libpq5 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
appdir="$root/usr/lib/orvanta-update"
# libpq is the command line's (history --db), never the window's.
readelf -d "$appdir/orvanta-cli" | grep -q 'NEEDED.*libpq' || fail "orvanta-cli does not link libpq"
readelf -d "$appdir/orvanta-update" | grep -q 'NEEDED.*libpq' && fail "orvanta-update links libpq"
for f in \
  usr/lib/orvanta-update/orvanta-update usr/lib/orvanta-update/orvanta-cli usr/lib/orvanta-update/orvanta-panelsim \
  "usr/lib/orvanta-update/Software License Agreement.rtf" \
  usr/share/applications/orvanta-update.desktop \
  usr/share/icons/hicolor/128x128/apps/orvanta-update.png \
  usr/share/man/man1/orvanta-update.1.gz usr/share/man/man1/orvanta-cli.1.gz usr/share/man/man1/orvanta-panelsim.1.gz \
  usr/share/bash-completion/completions/orvanta-cli \
  usr/share/metainfo/example.telmark.orvanta_update.metainfo.xml \
  usr/lib/tmpfiles.d/orvanta-update.conf \
  usr/share/doc/orvanta-update/examples/line/bench.conf \
  usr/share/doc/orvanta-update/examples/line/central.conf \
  usr/share/doc/orvanta-update/examples/line/schema.sql; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for p in orvanta-update orvanta-cli orvanta-panelsim; do
  [ "$(readlink "$root/usr/bin/$p")" = "../lib/orvanta-update/$p" ] || fail "/usr/bin/$p is not a link to the program"
  [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p does not run"
done
# Nothing outside /usr but the administrator's key directory, empty: removing the package then
# leaves nothing behind that was not put there by hand.
outside=$(cd "$root" && find . -mindepth 1 ! -path './usr' ! -path './usr/*' ! -path './etc' ! -path './etc/orvanta-update' \
  ! -path './etc/orvanta-update/keys')
[ -z "$outside" ] || fail "files outside /usr: $outside"
[ -d "$root/etc/orvanta-update/keys" ] || fail "no /etc/orvanta-update/keys"

# --- the port lock directory: made for dialout by systemd-tmpfiles, at boot and by postinst ---
control="$scratch/control"
dpkg-deb -e "$deb" "$control"
[ -x "$control/postinst" ] || fail "no executable postinst"
sh -n "$control/postinst" || fail "postinst does not parse"
grep -q "systemd-tmpfiles --create /usr/lib/tmpfiles.d/orvanta-update.conf" "$control/postinst" \
  || fail "postinst does not make the lock directory"
if [ "$(id -u)" -eq 0 ] && command -v systemd-tmpfiles >/dev/null; then
  made="$scratch/tmpfiles-root"
  mkdir -p "$made/etc"
  cp /etc/passwd /etc/group "$made/etc/"
  systemd-tmpfiles --create --root="$made" "$root/usr/lib/tmpfiles.d/orvanta-update.conf" \
    || fail "systemd-tmpfiles refuses orvanta-update.conf"
  [ "$(stat -c '%F %a %U %G' "$made/run/lock/orvanta-update" 2>&1)" = "directory 2775 root dialout" ] \
    || fail "lock directory made as: $(stat -c '%F %a %U %G' "$made/run/lock/orvanta-update" 2>&1)"
fi

# --- the line's examples: rsyslog accepts both files as they are shipped ---
if command -v rsyslogd >/dev/null; then
  for conf in bench central; do
    printf 'global(workDirectory="%s")\ninclude(file="%s")\n' "$scratch" \
      "$root/usr/share/doc/orvanta-update/examples/line/$conf.conf" >"$scratch/rsyslog-$conf.conf"
    # The certificates are the administrator's to make: their absence is the only error allowed.
    rsyslogd -N1 -f "$scratch/rsyslog-$conf.conf" >"$scratch/rsyslog-$conf.log" 2>&1 || true
    if grep -i "error" "$scratch/rsyslog-$conf.log" | grep -qv "certificate file /etc/orvanta-line/.* couldn't be accessed"; then
      cat "$scratch/rsyslog-$conf.log"; fail "rsyslogd rejects examples/line/$conf.conf"
    fi
  done
fi

# --- metadata tools ---
desktop-file-validate "$root/usr/share/applications/orvanta-update.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.telmark.orvanta_update.metainfo.xml" \
  || fail "appstreamcli validate"
for page in orvanta-update orvanta-cli orvanta-panelsim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >"$scratch/$page.txt") \
    || fail "man $page"
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q "^NAME" "$scratch/$page.txt" || fail "man $page has no NAME section"
done
grep -q "ORVANTA_APP_DIR" "$scratch/orvanta-cli.txt" || fail "orvanta-cli(1) names no environment variable"
grep -q "ORVANTA_SYSTEM_KEYS_DIR" "$scratch/orvanta-cli.txt" || fail "orvanta-cli(1) does not name ORVANTA_SYSTEM_KEYS_DIR"
grep -q "EXIT STATUS" "$scratch/orvanta-cli.txt" || fail "orvanta-cli(1) names no exit status"
bash -n "$root/usr/share/bash-completion/completions/orvanta-cli" || fail "completion does not parse"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  words=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_WORDS=(orvanta-cli po); COMP_CWORD=1; COMP_LINE="orvanta-cli po"; COMP_POINT=${#COMP_LINE}
    _orvanta_cli; echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/orvanta-cli")
  [ "$words" = "ports" ] || fail "completion of 'po' gave '$words'"
fi

# --- the programs, as an ordinary user with a fresh home and no settings of ours ---
for p in orvanta-update orvanta-cli orvanta-panelsim; do
  out=$(timeout 20 env -i PATH=/usr/bin:/bin "$root/usr/bin/$p" --version 2>&1) || fail "$p --version"
  [ "$out" = "$p $version" ] || fail "$p --version said '$out'"
  timeout 20 env -i PATH=/usr/bin:/bin "$root/usr/bin/$p" --help >/dev/null 2>&1 || fail "$p --help"
done

home="$scratch/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$appdir" # an installed copy: its directory is not the user's to write
fi
run_as_user() { "${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }

run_as_user timeout 60 "$root/usr/bin/orvanta-cli" ports >"$scratch/ports.txt" 2>&1 || { cat "$scratch/ports.txt"; fail "orvanta-cli ports"; }
data="$home/.local/share/OrvantaUpdate"
[ -d "$data/Library" ] && [ -d "$data/Temp" ] || fail "orvanta-cli made no data in $data"
[ "$(stat -c %a "$data/Temp" 2>/dev/null)" = 700 ] || fail "Temp is not private"
[ -z "$(find "$appdir" -mindepth 1 -type d)" ] || fail "data made beside the installed program"

if [ "$(id -u)" -eq 0 ]; then
  # root may write the program's directory, yet an installed copy keeps its data in root's home.
  mkdir -p "$scratch/roothome"
  env -i HOME="$scratch/roothome" PATH=/usr/bin:/bin timeout 60 "$root/usr/bin/orvanta-cli" ports >/dev/null 2>&1 \
    || fail "orvanta-cli ports as root"
  [ -d "$scratch/roothome/.local/share/OrvantaUpdate/Temp" ] || fail "orvanta-cli as root made no data in its home"
  [ -z "$(find "$appdir" -mindepth 1 -type d)" ] || fail "data made beside the installed program by root"
fi

rm -rf "$data"
status=0
run_as_user QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/orvanta-update" >"$scratch/update.txt" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$scratch/update.txt"; fail "orvanta-update stopped by itself (status $status)"; }
[ -d "$data/Library" ] && [ -d "$data/Temp" ] || fail "orvanta-update made no data in $data"
grep -q "Point size <= 0" "$scratch/update.txt" && fail "orvanta-update warns about point sizes"


if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $deb: all checks passed"
