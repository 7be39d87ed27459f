# SPDX-License-Identifier: MIT
# Shared by the scripts: installs what a fresh Debian 12 lacks for building
# and testing qxtidy, then configures and builds a preset.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Another apt (an upgrade, another build's install) may hold dpkg's lock for
# a while: apt waits for it instead of failing at once.
APT_WAITS=(-o DPkg::Lock::Timeout=900)

# Installs the Debian packages among "$@" that are not installed yet.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get "${APT_WAITS[@]}" update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get "${APT_WAITS[@]}" install -y -qq "${missing[@]}" >/dev/null
    fi
}

BUILD_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libutf8proc-dev)
# CPack's .deb with computed dependencies (dpkg-shlibdeps needs file), checked
# by Debian's lintian.
PACKAGE_TOOLS=(dpkg-dev file lintian)
LINT_TOOLS=(clang-format clang-tidy groff-base python3)

# The static programs for a NAS, one for each processor as its archive names
# it: glibc and utf8proc linked in, cross-built for the ARM ones against
# Debian's packages of those architectures, and tested under qemu-user,
# whose tests run against the target's C library and utf8proc as Debian
# installs them beside the build machine's own.
NAS_ARCHITECTURES=(x86_64 aarch64 armhf armel)

# Debian's name of a NAS processor's architecture, and its cross compiler's
# triplet (none for the build machine's own).
debian_architecture() {
    case "$1" in
        x86_64) echo amd64 ;;
        aarch64) echo arm64 ;;
        *) echo "$1" ;;
    esac
}
cross_triplet() {
    case "$1" in
        aarch64) echo aarch64-linux-gnu ;;
        armhf) echo arm-linux-gnueabihf ;;
        armel) echo arm-linux-gnueabi ;;
    esac
}

# The NAS processors among "$@" whose packages Debian's archive can install
# beside the build machine's C library, one a line: a port the security
# archive does not carry (armel) may lack the libc6 of the installed
# version, which multiarch needs. Adds their architectures to dpkg.
installable_nas_architectures() {
    local nas architecture triplet added=false
    for nas in "$@"; do
        architecture="$(debian_architecture "$nas")"
        if [ -n "$(cross_triplet "$nas")" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            as_root dpkg --add-architecture "$architecture"
            added=true
        fi
    done
    if [ "$added" = true ]; then
        as_root apt-get "${APT_WAITS[@]}" update -qq
    fi
    for nas in "$@"; do
        triplet="$(cross_triplet "$nas")"
        architecture="$(debian_architecture "$nas")"
        if [ -z "$triplet" ] ||
            apt-get install -s -qq "g++-$triplet" "libutf8proc-dev:$architecture" >/dev/null 2>&1; then
            echo "$nas"
        fi
    done
}

# Installs what the static programs for the NAS processors "$@" need: the
# architecture added to dpkg, the cross compiler, utf8proc of that
# architecture and qemu-user; GoogleTest's sources, built with the tests.
ensure_nas_packages() {
    local packages=(googletest libutf8proc-dev) added=false architecture triplet
    for nas in "$@"; do
        triplet="$(cross_triplet "$nas")"
        [ -n "$triplet" ] || continue
        architecture="$(debian_architecture "$nas")"
        if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            as_root dpkg --add-architecture "$architecture"
            added=true
        fi
        packages+=("g++-$triplet" "libutf8proc-dev:$architecture" qemu-user-static)
    done
    if [ "$added" = true ]; then
        as_root apt-get "${APT_WAITS[@]}" update -qq
    fi
    ensure_packages "${packages[@]}"
}

# The locales in which the tests run the tool: ja_JP.UTF-8 for the terminal
# tests and Wine; CP932, where the tool prints the table's bytes as they are;
# and EUC-JP, which only iconv converts into. Each is registered in
# /etc/locale.gen and made by locale-gen, so that a later locale-gen (which
# the locales package runs when an install upgrades it, and which rebuilds
# the archive from that file) makes them again instead of dropping them.
TEST_LOCALES=("ja_JP.UTF-8 UTF-8" "ja_JP.SJIS WINDOWS-31J" "ja_JP.eucJP EUC-JP")

# glibc lists a locale by its name in lower case, its charset without the
# dash: ja_JP.utf8, ja_JP.sjis, ja_JP.eucjp.
locale_listed() {
    local listed
    listed="$(echo "${1%%.*}.$(echo "${1#*.}" | tr -d -- - | tr '[:upper:]' '[:lower:]')")"
    locale -a 2>/dev/null | grep -qix -- "$listed"
}

# Registers and makes whichever of the test locales is missing. The suites
# that compare bytes call it again just before they run: a package installed
# since the last check may have rebuilt the locale archive.
ensure_test_locales() {
    ensure_packages locales
    local entry missing=false
    for entry in "${TEST_LOCALES[@]}"; do
        # Debian's locales keeps an uncommented line, its own or not.
        grep -qx -- "$entry" /etc/locale.gen ||
            as_root sed -i "s|^# *$entry\$|$entry|" /etc/locale.gen
        grep -qx -- "$entry" /etc/locale.gen ||
            echo "$entry" | as_root tee -a /etc/locale.gen >/dev/null
        locale_listed "${entry%% *}" || missing=true
    done
    [ "$missing" = true ] || return 0
    echo "Generating the test locales"
    as_root locale-gen --keep-existing >/dev/null
    for entry in "${TEST_LOCALES[@]}"; do
        locale_listed "${entry%% *}" || { echo "locale-gen did not make ${entry%% *}" >&2; exit 1; }
    done
}

# ctest for the preset "$1" (further arguments are ctest's), after the test
# locales are checked again.
run_suite() {
    local preset="$1"
    shift
    ensure_test_locales
    ctest --preset "$preset" "$@"
}

build_preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

# Names each test that the last ctest run of preset "$1" skipped, with the
# reason the test gave: ctest's own summary says only "Skipped".
show_skipped() {
    local log="$ROOT/build/$1/Testing/Temporary/LastTest.log"
    [ -f "$log" ] && awk -f "$ROOT/scripts/skip_reasons.awk" "$log"
    return 0
}

# For the scripts that take no arguments: refuses any, with the usage.
takes_no_arguments() {
    if [ "$#" -gt 0 ]; then
        echo "usage: $0 (no arguments)" >&2
        exit 2
    fi
}
