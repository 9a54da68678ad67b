# Sourced by deps.sh and test.sh: Debian package installs that wait while another one runs.
# A fresh machine's automatic updates, or a second apt-get, hold dpkg's locks for minutes at a time.
# apt-get is asked not to wait itself: a quiet apt-get waiting for a lock says nothing at all, and
# when it gives up it no longer names the holder. Here a refused lock is tried again every few
# seconds, with one line that says so, and the holder is named when the wait ends.
VST_APT_LOCK_WAIT=${VST_APT_LOCK_WAIT:-600}
VST_APT_RETRY_PAUSE=${VST_APT_RETRY_PAUSE:-3}

vst_as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Whether apt-get's output ($1 standard output, $2 standard error) tells of a lock another process
# holds. A refused lock reads "E: Could not get lock ... It is held by process N (name)" on standard
# error; an apt-get that waited for it first writes "Waiting for cache lock: ..." on standard output,
# then "E: Unable to acquire the dpkg frontend lock ..." on standard error.
vst_apt_lock_refused() {
  grep -q 'Waiting for cache lock' "$1" ||
    grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory' "$2"
}

# The lock's holder as apt-get names it ("held by process N (name)"), or nothing.
vst_apt_lock_holder() { grep -ohE 'held by process [0-9]+ \([^)]*\)' "$@" 2>/dev/null | head -n1 || true; }

# Runs apt-get with its arguments, waiting up to VST_APT_LOCK_WAIT seconds for the package locks.
# apt-get's standard output goes to standard output as it comes, its errors to standard error.
vst_apt_get() {
  local deadline=$((SECONDS + VST_APT_LOCK_WAIT)) out err status rc said=0 holder
  out=$(mktemp)
  err=$(mktemp)
  status=$(mktemp)
  while :; do
    echo 0 >"$status"
    { vst_as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$err" ||
        echo $? >"$status"; } | tee "$out" || true
    rc=$(cat "$status")
    if [ "$rc" = 0 ] || ! vst_apt_lock_refused "$out" "$err"; then
      cat "$err" >&2; rm -f "$out" "$err" "$status"; return "$rc"
    fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$err" >&2
      holder=$(vst_apt_lock_holder "$err" "$out")
      echo "error: another package install still holds apt's lock after ${VST_APT_LOCK_WAIT} s${holder:+ ($holder)};" \
        "run this command again when it has finished" >&2
      rm -f "$out" "$err" "$status"; return "$rc"
    fi
    [ $said = 1 ] || { echo "[apt] another package install is running; waiting for it" >&2; said=1; }
    sleep "$VST_APT_RETRY_PAUSE"
  done
}
