#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package Varnel needs to build, run and test.
# Usage: scripts/install-deps.sh            (build + run)
#        scripts/install-deps.sh --test     (also the mail servers and tools the tests start)
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

build_packages=(
  build-essential g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qtkeychain-qt6-dev libgl-dev
  libqt6network6 libssl3 openssl ca-certificates
  fonts-liberation2
  libboost-math-dev
  libxlsxwriter-dev libzip-dev
  librsvg2-bin dpkg-dev file
  qt6-translations-l10n libxcb1-dev
  qt6-svg-dev
  libxml2-dev
  libisal-dev
)
# The mail tests start private aiosmtpd and Dovecot servers; FreeXL is linked only by the
# reader benchmark, to compare against; openpyxl reads the exported .xlsx back. The packaging tests check the install tree and the
# .deb with desktop-file-validate, appstreamcli, lintian and man.
test_packages=(
  libbenchmark-dev libfreexl-dev
  python3 python3-aiosmtpd
  python3-openpyxl
  dovecot-core dovecot-pop3d
  desktop-file-utils appstream lintian man-db
)

packages=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  # Dovecot's package starts a system-wide service where it can; the tests never use it.
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
