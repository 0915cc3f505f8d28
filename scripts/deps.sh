# Installs missing Debian packages. Sourced by the build scripts, or run
# directly: sh scripts/deps.sh [build|native|armhf]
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

# install_deps [build|native|armhf]
#   build:  what a default build of the library, the tool and the unit
#           tests needs, and no more (the README's first command).
#   native: the host toolchain and libraries, the test and benchmark
#           libraries and the programs the tests run (the default):
#           strace injects the faults of the fault sweeps; the browser tests
#           reach their driver by the name "localhost", which
#           libnss-myhostname resolves where /etc/hosts is missing;
#           ansible-core and openssh-server run the Ansible collection's
#           tests against an sshd of their own; valgrind counts the
#           instructions of bench/process.sh.
#   armhf:  the 32-bit ARM cross compiler, the user-mode emulator, the
#           armhf builds of the libraries the library and its tests link,
#           the header-only libraries of the command-line tool, and the
#           host programs the tests run (bats runs the tool's tests through
#           the emulator; jq reads its output; openssl makes encrypted
#           backups).
#           The multiarch libc6:armhf provides the loader, so the emulator
#           runs without -L.
install_deps() {
    case "${1:-native}" in
    build)
        apt_install $(need_pkgs cmake ninja-build g++ pkg-config libssl-dev zlib1g-dev \
            libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev \
            libcpp-httplib-dev libkainjow-mustache-dev)
        ;;
    native)
        apt_install $(need_pkgs cmake ninja-build g++ pkg-config libssl-dev zlib1g-dev \
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
            nlohmann-json3-dev openssl bats jq util-linux binutils clang libclang-rt-14-dev \
            libcpp-httplib-dev libkainjow-mustache-dev chromium chromium-driver python3-selenium \
            libnss-myhostname strace ansible-core openssh-server openssh-client valgrind)
        ;;
    armhf)
        if ! dpkg --print-foreign-architectures | grep -qx armhf; then
            if [ "$(id -u)" != 0 ]; then
                echo "armhf is not a dpkg architecture here (run as root to add it)" >&2
                return 1
            fi
            dpkg --add-architecture armhf
        fi
        apt_install $(need_pkgs cmake ninja-build pkg-config \
            g++-arm-linux-gnueabihf qemu-user \
            libssl-dev:armhf zlib1g-dev:armhf libgtest-dev:armhf libgmock-dev:armhf \
            libstdc++6:armhf libcli11-dev nlohmann-json3-dev bats jq openssl \
            libcpp-httplib-dev:armhf libkainjow-mustache-dev)
        ;;
    *)
        echo "install_deps: unknown target $1" >&2
        return 1
        ;;
    esac
}

# Run as a script rather than sourced.
case "$0" in
*deps.sh) install_deps "$@" ;;
esac
