#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that dpkg lacks.
# A package line may name the program of a service the package ships
# ("mpd  # service: mpd"): every install runs with service starts refused
# (a temporary /usr/sbin/policy-rc.d answering 101, when there is none), so
# nothing starts outside the tests' private network namespace, and such a
# program is looked for afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
services=()
while read -r line; do
    pkg=${line%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    if [[ $line =~ \#[[:space:]]*service:[[:space:]]*([^[:space:]]+) ]]; then
        services+=("${BASH_REMATCH[1]}")
    fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done < "$here/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    trap '$sudo rm -f "$policy"' EXIT
    printf '#!/bin/sh\n# Made by install-deps.sh for one install: no service starts.\nexit 101\n' \
        | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
for program in ${services[@]+"${services[@]}"}; do
    if pgrep -x "$program" >/dev/null; then
        echo "warning: $program runs on this machine; the tests start their own in a private network" >&2
    fi
done
