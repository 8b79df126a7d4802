# Shared steps of scripts/demo, scripts/test and scripts/bench. Sourced, not run.

PEXLO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEXLO_BUILD="${PEXLO_BUILD:-$PEXLO_ROOT/build}"

PEXLO_PACKAGES=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 libwine-dev rapidjson-dev googletest cmake ninja-build
  libboost1.81-dev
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
    # Let the first server save the new prefix and exit: until it has, out-of-process COM
    # activation in the new prefix stalls for seconds at a time.
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  # An already running server (the first boot leaves one for a while) is fine.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine wineboot </dev/null >/dev/null 2>&1
  # No automatic debugger: winedbg, started by a crash, races the crashed process's exit code
  # (a crash could end with 0). With an empty debugger command the process always ends with its
  # exception code, also in Wine's own programs (cscript, regsvr32) that load ours.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
    </dev/null >/dev/null 2>&1
}

pexlo_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k </dev/null >/dev/null 2>&1 || true
}

# The machine's own Debian source ("URI SUITE [KEYRING]"): the first enabled "deb" entry of
# the apt configuration's source list, in its deb822 (*.sources) or one-line (sources.list,
# *.list) form. The project names no package host of its own, so a machine whose apt sources
# name none gets a message saying where it looked, and the caller stops. PEXLO_APT_ETC points
# the search at another folder laid out like /etc/apt (only to check that message).
pexlo_debian_source() {
  local list parts file found=""
  if [ -n "${PEXLO_APT_ETC:-}" ]; then
    list="$PEXLO_APT_ETC/sources.list" parts="$PEXLO_APT_ETC/sources.list.d/"
  else
    eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  fi
  for file in "$parts"*.sources; do
    [ -f "$file" ] || continue
    # Stanzas are separated by blank lines; comments and "Enabled: no" stanzas are skipped.
    found=$(awk -v RS= -F '\n' '{
        types = uris = suites = key = ""; enabled = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          split($i, kv, /:[ \t]*/); name = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
          sub(/^[ \t]+/, "", value); split(value, words, /[ \t]+/)
          if (name == "types") types = " " value " "
          else if (name == "uris") uris = words[1]
          else if (name == "suites") suites = words[1]
          else if (name == "signed-by") key = words[1]
          else if (name == "enabled" && tolower(words[1]) == "no") enabled = 0
        }
        if (enabled && types ~ / deb / && uris != "" && suites != "") { print uris, suites, key; exit }
      }' "$file")
    [ -n "$found" ] && break
  done
  if [ -z "$found" ]; then
    for file in "$list" "$parts"*.list; do
      [ -f "$file" ] || continue
      # deb [options] URI SUITE COMPONENTS...
      found=$(awk '$1 == "deb" {
          i = 2; key = ""
          if ($i ~ /^\[/) {
            for (; i <= NF; i++) {
              if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
              if ($i ~ /\]$/) break
            }
            i++
          }
          if ($(i + 1) != "") { print $i, $(i + 1), key; exit }
        }' "$file")
      [ -n "$found" ] && break
    done
  fi
  if [ -z "$found" ]; then
    echo "No Debian package source in this machine's apt configuration: looked for a \"deb\" entry in" \
      "${parts}*.sources, $list and ${parts}*.list. Add the machine's Debian source there and run again." >&2
    return 1
  fi
  echo "$found"
}

# Unpacks Debian's Google Benchmark source package into the build tree (once) and prints its
# folder. Debian's libbenchmark-dev holds Linux libraries only, so the benchmarks cross-build
# it from source. apt runs with a private configuration (its own deb-src list, lists and
# cache), so the machine's own apt sources are never edited.
pexlo_fetch_benchmark() {
  local dest="$PEXLO_BUILD/third-party/benchmark" work="$PEXLO_BUILD/third-party/apt" source uri suite key
  if [ ! -f "$dest/CMakeLists.txt" ]; then
    source=$(pexlo_debian_source) || return 1
    read -r uri suite key <<<"$source"
    rm -rf "$work" "$dest"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/sources.list.d" "$work/src"
    echo "deb-src ${key:+[signed-by=$key] }$uri $suite main" >"$work/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/sources.list.d"
                -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
    apt-get "${opts[@]}" update -qq >&2
    (cd "$work/src" && apt-get "${opts[@]}" source --download-only benchmark >&2 2>/dev/null)
    dpkg-source -x "$work/src"/benchmark_*.dsc "$dest" >&2
  fi
  echo "$dest"
}
