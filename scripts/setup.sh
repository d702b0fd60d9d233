#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev libtiff-dev clang
          pkgconf cups cups-client cups-filters cups-ipp-utils libcups2-dev ghostscript dpkg-dev file lintian
          libpappl-dev libjpeg-dev chromium python3 libisal-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
