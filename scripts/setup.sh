#!/usr/bin/env bash
# Installs what building, testing and running need on Debian 12, then fetches
# the allocation data. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

wanted=()
for list in scripts/deps/apt-*.txt; do
    while read -r pkg _; do
        case "$pkg" in ''|'#'*) continue ;; esac
        wanted+=("$pkg")
    done <"$list"
done
# Node.js may come from another repository than Debian's; only ask for it when
# the commands are missing.
command -v node >/dev/null 2>&1 || wanted+=(nodejs)
command -v npm >/dev/null 2>&1 || wanted+=(npm)

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Test-only tools from npm, pinned by the lock file; installed again only when the lock file is newer than
# what was installed from it.
if [ -f tests/tools/package-lock.json ]; then
    installed=tests/tools/node_modules/.package-lock.json
    if [ ! -f "$installed" ] || [ tests/tools/package-lock.json -nt "$installed" ]; then
        (cd tests/tools && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi

scripts/fetch-data.sh
