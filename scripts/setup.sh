# Shared by ./run, ./check, .ci/run and the benchmarks: installs missing Debian packages and configures a build.
# Everything here prints to standard error, so that the program's own output stays clean.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_packages=(g++ cmake ninja-build libdivsufsort-dev libxxhash-dev libhighwayhash-dev librust-blake3-dev libxbyak-dev)
test_packages=(libgtest-dev libgmock-dev openssl xxhash b3sum rhash hashdeep pv strace
  util-linux mount iproute2 perl-base mawk procps)

install_packages() {
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "No apt here. Should the build fail, install your system's equivalents of: $*" >&2
    return 0
  fi
  local package missing=() as_root=()
  for package in "$@"; do
    dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  echo "Installing missing packages: ${missing[*]}" >&2
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq </dev/null >&2 || echo "Could not refresh the package lists; trying anyway." >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-remove --no-install-recommends "${missing[@]}" </dev/null >&2
}

# For the ZFS tests, which start a daemon of their own: the package's service, which would import every pool it finds,
# is neither started nor left enabled. A machine that has ZFS tools already keeps them.
install_zfs_fuse() (
  [ ! -e /sbin/zfs ] && ! command -v zfs >/dev/null || return 0
  local policy=/usr/sbin/policy-rc.d as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  if [ ! -e "$policy" ]; then
    trap "${as_root[*]} rm -f $policy" EXIT
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" install -m 755 /dev/stdin "$policy"
  fi
  install_packages zfs-fuse
  [ ! -e /etc/init.d/zfs-fuse ] || "${as_root[@]}" update-rc.d zfs-fuse disable >&2
)

configure() { # PRESET [CMAKE OPTIONS]
  local preset=$1
  shift
  (cd "$project_root" && cmake --preset "$preset" --log-level=WARNING "$@" </dev/null >/dev/null)
}

# Brings build/kelvarium up to date, silently when it already is.
build_program() {
  install_packages "${build_packages[@]}"
  [ -f "$project_root/build/build.ninja" ] || configure release -DKELVARIUM_TESTS=OFF
  ninja -C "$project_root/build" kelvarium </dev/null |
    sed -u -E '/^ninja: (Entering directory|no work to do)|Re-checking globbed directories/d' >&2
}
