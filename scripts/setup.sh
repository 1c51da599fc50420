#!/usr/bin/env bash
# Installs what building, testing and running need on Debian 12, then fetches
# the allocation data. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/apt.sh

mapfile -t wanted < <(apt_listed scripts/deps/apt-*.txt)
# Node.js may come from another repository than Debian's; only ask for it when
# the commands are missing.
command -v node >/dev/null 2>&1 || wanted+=(nodejs)
command -v npm >/dev/null 2>&1 || wanted+=(npm)
apt_install_missing setup "${wanted[@]}"

# Test-only tools from npm, pinned by the lock file; installed again only when the lock file is newer than
# what was installed from it.
if [ -f tests/tools/package-lock.json ]; then
    installed=tests/tools/node_modules/.package-lock.json
    if [ ! -f "$installed" ] || [ tests/tools/package-lock.json -nt "$installed" ]; then
        (cd tests/tools && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi

scripts/fetch-data.sh
