# shellcheck shell=bash
# Installing the Debian packages of the lists in scripts/deps, only those
# missing. Sourced by scripts/setup.sh and the benchmarks that install what
# they need.

# apt_listed LIST...: the packages the lists name, one a line.
apt_listed() {
    local list pkg _
    for list in "$@"; do
        while read -r pkg _; do
            case "$pkg" in '' | '#'*) continue ;; esac
            echo "$pkg"
        done <"$list"
    done
}

# apt_install_missing WHO PKG...: installs those of the packages that are
# not installed, with sudo unless run as root; WHO names the script in its
# message.
apt_install_missing() {
    local who=$1 pkg missing=() sudo_cmd=()
    shift
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    echo "$who: installing ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
