#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that dpkg lacks.
# Packages whose line is marked "# service" ship a service that must not
# start outside the tests' private network namespace: they are installed
# under a temporary /usr/sbin/policy-rc.d that refuses every start (unless
# one is already in place), and no program of theirs may be left running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
services=()
wanted=()
while read -r line; do
    pkg=${line%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] && wanted+=("$pkg")
done < "$here/debian-packages.txt"
# One query for the whole list: asking dpkg package by package took seconds
# on every ./run.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null \
    | awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }' || true)"
while read -r line; do
    pkg=${line%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    if [[ "$installed" != *" $pkg "* ]]; then
        case "$line" in
            *"# service"*) services+=("$pkg") ;;
            *) missing+=("$pkg") ;;
        esac
    fi
done < "$here/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && [ ${#services[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# Any install may pull a service package in as a dependency (rygel-playbin
# brings rygel), so while one is missing every install runs under the policy.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ${#services[@]} -gt 0 ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Refuses every service start while the test dependencies install.\nexit 101\n' \
        | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    made_policy=1
fi
trap '[ "$made_policy" = 1 ] && $sudo rm -f "$policy"' EXIT
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing Debian packages: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#services[@]} -gt 0 ]; then
    echo "Installing missing Debian packages that ship services: ${services[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${services[@]}"
fi
if [ "$made_policy" = 1 ]; then
    $sudo rm -f "$policy"
    made_policy=0
fi
for pkg in "${services[@]}"; do
    # The package's own programs too: its daemon's name need not be the
    # package's (minidlna runs minidlnad).
    for program in "$pkg" $(dpkg -L "$pkg" 2>/dev/null | grep -E '/s?bin/[^/]+$' | xargs -r -n1 basename); do
        # The kernel keeps a process's name to its first 15 characters.
        if pgrep -x -- "${program:0:15}" >/dev/null; then
            echo "error: $program of $pkg is running after its installation; stop it before running tests." >&2
            exit 1
        fi
    done
done
