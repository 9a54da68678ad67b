# Sourced by deps.sh and test.sh: Debian package installs that wait while another one runs.
# A fresh machine's automatic updates, or a second apt-get, hold dpkg's locks for minutes at a time;
# apt-get waits for them itself only when installing (DPkg::Lock::Timeout), so the list update waits here.
VST_APT_LOCK_WAIT=${VST_APT_LOCK_WAIT:-600}
VST_APT_RETRY_PAUSE=${VST_APT_RETRY_PAUSE:-3}

vst_as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Runs apt-get with its arguments, waiting up to VST_APT_LOCK_WAIT seconds for the package locks.
vst_apt_get() {
  local deadline=$((SECONDS + VST_APT_LOCK_WAIT)) err rc said=0
  err=$(mktemp)
  while :; do
    rc=0
    vst_as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$VST_APT_LOCK_WAIT" "$@" \
      2>"$err" || rc=$?
    if [ $rc = 0 ] || ! grep -q 'Could not get lock' "$err"; then cat "$err" >&2; rm -f "$err"; return $rc; fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$err" >&2
      echo "error: another package install still holds apt's lock after ${VST_APT_LOCK_WAIT} s" \
        "($(grep -o 'held by process.*' "$err" | head -n1 || true)); run this command again when it has finished" >&2
      rm -f "$err"; return $rc
    fi
    [ $said = 1 ] || { echo "[apt] another package install is running; waiting for it" >&2; said=1; }
    sleep "$VST_APT_RETRY_PAUSE"
  done
}
