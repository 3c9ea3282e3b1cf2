#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev libzip-dev
          libgl-dev libqt6opengl6-dev qt6-qpa-plugins zip unzip clang-14 libclang-rt-14-dev
          dpkg-dev desktop-file-utils appstream man-db bash-completion libsodium-dev minisign
          xvfb xdotool jq)
# The line's central record: libpq for `history --db`; PostgreSQL and rsyslog with RELP, TLS and
# its PostgreSQL output for the tests that run the line's record for real.
packages+=(libpq-dev postgresql openssl rsyslog rsyslog-relp rsyslog-pgsql rsyslog-openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # rsyslog and PostgreSQL are here for the line's test, which runs its own: rsyslog-pgsql is not
  # to make a database of its own, and where no systemd runs (CI) no package starts a service.
  echo "rsyslog-pgsql rsyslog-pgsql/dbconfig-install boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    made_policy=1
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" || status=$?
  [ "$made_policy" = 0 ] || "${sudo_cmd[@]}" rm -f "$policy"
  exit "$status"
fi
