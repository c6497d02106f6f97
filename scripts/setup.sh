#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Usage: scripts/setup.sh [--tests|--fuzz|--format]   (what only the test suite, or only the fuzz
# build, needs besides; --format installs only the formatter)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libbullet-dev libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev nettle-dev
  # Boost.Beast on Asio (headers only): the program's loopback HTTP servers.
  libboost-dev
  # The tests and benchmarks; cpp-httplib is the tests' independent HTTP client and server only.
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # The play window and rendered pictures: SDL2, OpenGL on Mesa (llvmpipe where there is no
  # GPU, EGL for the off-screen driver), Dear ImGui with its SDL2/OpenGL3 back-ends, stb's PNG writer.
  libsdl2-dev libimgui-dev libstb-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core
)
if [[ "${1:-}" == "--tests" ]]; then
  # Mono: the save-file oracle; Xvfb: the window test's virtual display; Python and pytest: the
  # remote driver's client and its example test (python/).
  packages+=(mono-devel xvfb xauth python3 python3-pytest)
elif [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
elif [[ "${1:-}" == "--format" ]]; then
  packages=(clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
# One line per step; the package manager's own output goes to a log, shown only when a step fails.
log=$(mktemp -t stuntline-setup.XXXXXX)
step() {
  echo "setup: $1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log"
    echo "setup: failed (the whole output: $log)"
    exit 1
  fi
}
step "updating the package lists" $sudo apt-get update -qq
step "installing ${#missing[@]} packages" $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
rm -f "$log"
echo "setup: done"
