# Shell functions shared by the scripts (test, run, fuzz, bench). Source it from bash.
#
# The functions report failure through their status and do not rely on `set -e` (which bash
# ignores inside functions called from a condition), so every step checks its own result.

WISP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WISP_CACHE=${WISP_CACHE:-$HOME/.cache/wisp}
WISP_TOOLCHAIN=$WISP_ROOT/cmake/mingw-w64.cmake
# Parallel build jobs: the cores, at most 8 (several builds share one machine); WISP_JOBS overrides.
if [[ -z ${WISP_JOBS:-} ]]; then
  WISP_JOBS=$(nproc 2>/dev/null || echo 2)
  ((WISP_JOBS > 8)) && WISP_JOBS=8
fi

# Debian packages, by what needs them; they are installed without their recommendations.
# The native builds and their tests (hivex's tools read back the hives the tests write):
WISP_PACKAGES_NATIVE=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev
  libhivex-bin libwin-hivex-perl)
# The clang build of the same configuration:
WISP_PACKAGES_CLANG=(clang)
# The Windows build (GoogleTest for MinGW is built from the googletest sources):
WISP_PACKAGES_WINDOWS=(cmake ninja-build g++-mingw-w64-x86-64 mingw-w64-tools)
WISP_PACKAGES_GTEST_MINGW=(googletest)
# Running the Windows build: Wine, a virtual screen, and those of Wine's recommendations the
# tests rely on (fonts, TLS and crypto for signatures, X extensions for drawing; Open Sans stands
# in for Segoe UI):
WISP_PACKAGES_WINE=(wine wine64 xvfb x11-utils fonts-wine fonts-liberation fonts-open-sans libgnutls30 libkrb5-3
  libdbus-1-3 libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1 libxfixes3
  libgl1)
# The Windows tests' signed files (and the programs of scripts/run's seeded prefix), and
# scripts/run's screenshots (xdotool moves the pointer off the window):
WISP_PACKAGES_SIGNING=(osslsigncode openssl)
WISP_PACKAGES_SCREENSHOT=(imagemagick xdotool)

# Wine: 64-bit only, silent, and no prompts to install Mono or Gecko; winemenubuilder would
# write desktop entries into the user's home.
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wisp_say() { printf '==> %s\n' "$*"; }
wisp_warn() { printf 'wisp: %s\n' "$*" >&2; }

wisp_now() { date +%s.%N; }
wisp_elapsed() { awk -v a="$1" -v b="$(wisp_now)" 'BEGIN { printf "%.1f", b - a }'; }

# Phase durations, printed by wisp_print_phases.
WISP_PHASES=()

# wisp_phase NAME COMMAND...: runs COMMAND as one named, timed phase; returns its status.
wisp_phase() {
  local name=$1 start rc=0
  shift
  start=$(wisp_now)
  wisp_say "$name"
  "$@" || rc=$?
  local took
  took=$(wisp_elapsed "$start")
  if ((rc == 0)); then
    printf '    %s: done in %s s\n' "$name" "$took"
    WISP_PHASES+=("$(printf '%-28s %7s s' "$name" "$took")")
  else
    printf '    %s: FAILED (status %d) after %s s\n' "$name" "$rc" "$took"
    WISP_PHASES+=("$(printf '%-28s %7s s  FAILED' "$name" "$took")")
  fi
  return $rc
}

wisp_print_phases() {
  local line
  echo "Phase durations:"
  for line in "${WISP_PHASES[@]}"; do echo "  $line"; done
}

# --- Clean-up on exit --------------------------------------------------------------------

WISP_CLEANUPS=()
wisp_on_exit() { WISP_CLEANUPS+=("$1"); }
wisp_run_cleanups() {
  local i
  for ((i = ${#WISP_CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${WISP_CLEANUPS[i]}" || true; done
  WISP_CLEANUPS=()
}
trap wisp_run_cleanups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- Packages ----------------------------------------------------------------------------

wisp_package_installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}

# Installs those of the given Debian packages that are missing; does nothing when none is.
wisp_install_packages() {
  local missing=() package
  for package in "$@"; do
    wisp_package_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "    installing: ${missing[*]}"
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq || return
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null || return
}

# --- Caches ------------------------------------------------------------------------------

wisp_hash() { sha256sum | cut -c1-16; }

# wisp_cache_locked COMMAND...: runs COMMAND with the cache locked against the other runs on
# this machine, so that two do not build the same entry at once, nor one remove a template
# another is copying. The lock is held for that command only: held for a whole run, it would
# make every other run wait for that one to end.
wisp_cache_locked() {
  local fd rc=0
  mkdir -p "$WISP_CACHE" || return
  exec {fd}>"$WISP_CACHE/.lock" || return
  if flock "$fd"; then
    "$@" || rc=$?
  else
    rc=1
  fi
  exec {fd}>&-
  return $rc
}

# GoogleTest built by the MinGW compilers, kept outside the clone and keyed by everything that
# goes into it. Sets WISP_GTEST_MINGW to its install prefix; the stable link
# $WISP_CACHE/gtest-mingw (used by the "windows" preset) points at it.
wisp_gtest_mingw() {
  local key
  key=$({
    dpkg-query -W -f='${Version}\n' googletest
    x86_64-w64-mingw32-g++-posix --version | head -n1
    dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix
    cat "$WISP_TOOLCHAIN"
  } | wisp_hash) || return
  WISP_GTEST_MINGW=$WISP_CACHE/gtest-mingw-$key
  wisp_cache_locked wisp_build_gtest_mingw "$WISP_GTEST_MINGW"
}

# wisp_build_gtest_mingw DIR: builds GoogleTest into DIR unless it is there; with the cache lock.
wisp_build_gtest_mingw() {
  local dir=$1
  if [[ ! -f $dir/.complete ]]; then
    echo "    building GoogleTest for MinGW into $dir"
    local work
    work=$(mktemp -d "$WISP_CACHE/gtest-build.XXXXXX") || return
    rm -rf "$dir"
    cmake -S /usr/src/googletest -B "$work" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$WISP_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$dir" -DBUILD_GMOCK=ON >"$work.log" 2>&1 &&
      cmake --build "$work" -j "$WISP_JOBS" >>"$work.log" 2>&1 &&
      cmake --install "$work" >>"$work.log" 2>&1
    local rc=$?
    if ((rc != 0)); then
      cat "$work.log" >&2
      rm -rf "$work" "$work.log" "$dir"
      return $rc
    fi
    rm -rf "$work" "$work.log"
    touch "$dir/.complete"
  fi
  ln -sfn "$(basename "$dir")" "$WISP_CACHE/gtest-mingw"
}

# Makes a new Wine prefix at $1. Its text is part of the template key: change it and the
# template is built again.
#
# Programs run inside a Wine virtual desktop of 1280 x 800: their windows get frames, and
# closing one does not wait for a window manager that bare Xvfb lacks (about 2 s per window).
wisp_build_wine_prefix() {
  WINEPREFIX=$1 wineboot -i >/dev/null 2>&1 || return
  WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
    >/dev/null 2>&1 || return
  WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f \
    >/dev/null 2>&1 || return
  # Wine has no Segoe UI: the interface's two faces are drawn with Open Sans, a similar
  # humanist sans (fonts-open-sans), so that the window looks as it will on Windows.
  local face
  for face in "Segoe UI" "Segoe UI Variable Text"; do
    WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "Open Sans" /f \
      >/dev/null 2>&1 || return
  done
  WINEPREFIX=$1 wineserver -w
}

# A ready Wine prefix to copy from, built once per Wine version and prefix recipe. Sets
# WISP_WINE_TEMPLATE.
wisp_wine_template() {
  local key
  key=$({
    wine --version
    declare -f wisp_build_wine_prefix
    echo "$WINEARCH $WINEDLLOVERRIDES"
  } | wisp_hash) || return
  WISP_WINE_TEMPLATE=$WISP_CACHE/wine-template-$key
  wisp_cache_locked wisp_build_wine_template "$WISP_WINE_TEMPLATE"
}

# wisp_build_wine_template DIR: builds the template prefix DIR unless it is there, and removes
# those of other recipes; with the cache lock.
wisp_build_wine_template() {
  local dir=$1
  [[ -f $dir.complete ]] && return 0
  echo "    building the Wine template prefix $dir"
  local start
  start=$(wisp_now)
  rm -rf "$dir" "$dir.building"
  if ! wisp_build_wine_prefix "$dir.building"; then
    rm -rf "$dir.building"
    return 1
  fi
  mv "$dir.building" "$dir" && touch "$dir.complete" || return
  # Templates of other Wine versions or recipes are 700 MB each and no longer used.
  local old
  for old in "$WISP_CACHE"/wine-template-*.complete; do
    [[ $old == "$dir.complete" ]] || rm -rf "${old%.complete}" "$old"
  done
  echo "    template prefix built in $(wisp_elapsed "$start") s"
}

# wisp_fresh_prefix PATH: replaces PATH by a copy of the template prefix.
wisp_fresh_prefix() {
  local prefix=$1 start
  start=$(wisp_now)
  if [[ -d $prefix ]]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    rm -rf "$prefix" || return
  fi
  mkdir -p "$(dirname "$prefix")" || return
  wisp_cache_locked cp -a "$WISP_WINE_TEMPLATE" "$prefix" || return
  echo "    prefix $prefix copied in $(wisp_elapsed "$start") s"
}

# --- Display and Wine session ------------------------------------------------------------

# Starts an Xvfb on a free display number and points DISPLAY at it; it is stopped on exit.
wisp_start_xvfb() {
  local geometry=${1:-1280x800x24} numberFile number="" i
  numberFile=$(mktemp) || return
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$numberFile" \
    >/dev/null 2>&1 &
  local pid=$!
  wisp_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
  for ((i = 0; i < 200; i++)); do
    read -r number <"$numberFile" 2>/dev/null
    [[ -n $number ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numberFile"
  if [[ -z $number ]]; then
    wisp_warn "Xvfb did not start"
    return 1
  fi
  export DISPLAY=:$number
  echo "    Xvfb on $DISPLAY ($geometry)"
}

# wisp_wine_session PREFIX: uses PREFIX for the rest of the run, with one wineserver and one
# idle process kept alive so that each program under test starts warm (Wine's own services
# exit a few seconds after the last program). All is ended on exit.
wisp_wine_session() {
  export WINEPREFIX=$1
  wineserver -p || return
  wisp_on_exit "WINEPREFIX='$WINEPREFIX' wineserver -k >/dev/null 2>&1; WINEPREFIX='$WINEPREFIX' wineserver -w"
  # cmd waits on an empty pipe whose writer is held by this shell.
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/wisp-idle.XXXXXX") && mkfifo "$fifo" || return
  wine cmd /c pause <"$fifo" >/dev/null 2>&1 &
  local idle=$!
  exec {WISP_IDLE_FD}>"$fifo"
  rm -f "$fifo"
  wisp_on_exit "kill $idle 2>/dev/null; exec {WISP_IDLE_FD}>&-"
  # Once this returns, Wine's services run; programs started later find them up.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
