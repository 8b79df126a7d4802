# Shared steps of scripts/demo, scripts/test and scripts/bench. Sourced, not run.

PEXLO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEXLO_BUILD="${PEXLO_BUILD:-$PEXLO_ROOT/build}"

PEXLO_PACKAGES=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 libwine-dev rapidjson-dev googletest cmake ninja-build
)

pexlo_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever Debian packages the build needs and the machine lacks.
pexlo_install_packages() {
  local missing=() p
  for p in "${PEXLO_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  pexlo_as_root apt-get update -qq
  pexlo_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

pexlo_build() {
  cmake -S "$PEXLO_ROOT" -B "$PEXLO_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PEXLO_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="${PEXLO_BUILD_TYPE:-RelWithDebInfo}" \
    -DPEXLO_WERROR=ON "$@" >/dev/null
  cmake --build "$PEXLO_BUILD" --parallel "${PEXLO_JOBS:-$(nproc)}"
}

# Starts the build tree's Wine prefix: a persistent wineserver with its streams detached
# (Wine's service processes would otherwise inherit our pipes and keep ctest waiting), the
# services started once up front, and a trap that ends the server however the script ends.
pexlo_wine_start() {
  export WINEPREFIX="$PEXLO_BUILD/wineprefix"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
  trap pexlo_wine_stop EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix (first boot is slow)..."
    wineboot --init </dev/null >/dev/null 2>&1
  fi
  # An already running server (the first boot leaves one for a while) is fine.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine wineboot </dev/null >/dev/null 2>&1
}

pexlo_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k </dev/null >/dev/null 2>&1 || true
}
