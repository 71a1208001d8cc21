# Helpers for the Wine smoke tests; a test script sources this file. wine-run.sh has started a
# virtual X server; TAVRO_WINE_WORK is the test's own folder in the build tree and
# TAVRO_WINDOWS_BIN the folder of the cross-built programs.
#
#   wine_prefix                  creates (once) and uses the test's own Wine prefix
#   wine_start VAR EXE [ARGS]    starts EXE under Wine in the background, its pid into VAR
#   wine_wait PID [SECONDS]      waits for a started program; its exit status into WINE_STATUS
#   poll_until SECONDS CMD...    runs CMD until it succeeds; fails (status 1) after SECONDS
#   boxprobe ARGS...             runs boxprobe.exe (wait / press / drain message boxes)
#   private_cupsd QUEUE...       starts a private CUPS scheduler knowing these raw queues and
#                                points CUPS_SERVER at it (stopped when the test ends)
#   expect_eq WHAT WANTED GOT    fails the test with a message unless WANTED equals GOT
#   fail MESSAGE                 fails the test
set -euo pipefail

: "${TAVRO_WINE_WORK:?wine-harness: TAVRO_WINE_WORK is not set}"
: "${TAVRO_WINDOWS_BIN:?wine-harness: TAVRO_WINDOWS_BIN is not set}"
: "${TAVRO_WINDOWS_TESTING:?wine-harness: TAVRO_WINDOWS_TESTING is not set}"

# The 64-bit Wine loader, called directly: the "wine" wrapper would pick the 32-bit loader
# whenever it is installed, even where the kernel cannot run it.
TAVRO_WINE=${TAVRO_WINE_LOADER:-/usr/lib/wine/wine64}
export WINELOADER=$TAVRO_WINE
export WINEPREFIX=$TAVRO_WINE_WORK/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine turns the command line into UTF-16 with the locale's character set.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

TAVRO_WINE_PIDS=()
TAVRO_CUPSD_DIR=

# Stops what the test started: its Wine programs, the prefix's wineserver, the scheduler.
wine_cleanup() {
  local pid
  for pid in "${TAVRO_WINE_PIDS[@]}"; do
    if own_child "$pid"; then kill "$pid" 2>/dev/null || true; fi
  done
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -n "$TAVRO_CUPSD_DIR" ]; then
    bash "$TAVRO_WINDOWS_TESTING/private-cupsd.sh" stop "$TAVRO_CUPSD_DIR" || true
  fi
}
trap wine_cleanup EXIT

# Fails the test with a message on stderr.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Fails unless two texts are equal, showing both.
expect_eq() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- expected ---\n%s\n--- got ---\n%s\n' "$1" "$2" "$3" >&2
    exit 1
  fi
}

# Creates the test's Wine prefix when it does not exist yet.
wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    timeout 300 "$TAVRO_WINE" wineboot --init >"$TAVRO_WINE_WORK/wineboot.log" 2>&1 ||
      fail "wineboot could not create the prefix (see $TAVRO_WINE_WORK/wineboot.log)"
    timeout 120 wineserver -w || true
  fi
}

# Starts a Windows program in the background; stores the pid of its wine process in VAR.
wine_start() {
  local var=$1
  shift
  # No local variable here: VAR may have any name.
  "$TAVRO_WINE" "$@" &
  TAVRO_WINE_PIDS+=("$!")
  printf -v "$var" '%s' "$!"
}

# Waits up to SECONDS (default 120) for a started program; sets WINE_STATUS to its exit status.
wine_wait() {
  local pid=$1 seconds=${2:-120}
  if ! poll_until "$seconds" program_ended "$pid"; then
    fail "the program (pid $pid) did not end within $seconds seconds"
  fi
  WINE_STATUS=0
  wait "$pid" || WINE_STATUS=$?
  # Reaped: the id may now belong to another process, so cleanup must not signal it.
  local kept=() p
  for p in "${TAVRO_WINE_PIDS[@]}"; do
    [ "$p" = "$pid" ] || kept+=("$p")
  done
  TAVRO_WINE_PIDS=("${kept[@]}")
}

# True while PID is a process this shell started that has not ended yet. An id alone may name
# another process by now (the shell collects its ended children by itself, and ids are reused
# soon on a busy machine): the parent process tells.
own_child() {
  local stat state parent
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # after the program name: state, parent, ...
  read -r state parent _ <<<"$stat"
  [ "$parent" = "$$" ] && [ "$state" != Z ]
}

# True once the started program has ended.
program_ended() {
  ! own_child "$1"
}

# Runs the command again, 0.2 seconds apart, until it succeeds; returns 1 when it has not within
# SECONDS seconds. The deadline is wall-clock time and meant to be generous: on a busy machine
# each try may take long, and what the test waits for may come late, but it has to come.
poll_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Runs boxprobe.exe with the given arguments; its output is the boxes in UTF-8.
boxprobe() {
  "$TAVRO_WINE" "$TAVRO_WINDOWS_BIN/boxprobe.exe" "$@"
}

# Starts a private CUPS scheduler in the test's folder with the given raw queues.
private_cupsd() {
  TAVRO_CUPSD_DIR=$TAVRO_WINE_WORK/cups
  CUPS_SERVER=$(bash "$TAVRO_WINDOWS_TESTING/private-cupsd.sh" start "$TAVRO_CUPSD_DIR" "$@")
  export CUPS_SERVER
}
