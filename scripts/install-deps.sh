#!/bin/sh
# Installs the Debian packages the build needs, only when one is missing.
set -eu
pkgs="cmake ninja-build g++ pkg-config libjpeg62-turbo-dev libpng-dev zlib1g-dev libexif-dev libgtest-dev libgmock-dev libbenchmark-dev"
missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
