# Sourced by the build scripts: installs missing Debian packages.
need_pkgs() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
            missing="$missing $p"
    done
    echo "$missing"
}

apt_install() {
    [ -z "$*" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages:$* (run as root to install them)" >&2
        return 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

install_deps() {
    apt_install $(need_pkgs cmake ninja-build g++ pkg-config libssl-dev \
        libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
        nlohmann-json3-dev openssl bats jq util-linux clang libclang-rt-14-dev)
}
