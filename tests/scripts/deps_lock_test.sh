#!/usr/bin/env bash
# scripts/deps.sh beside a second run that is still building the same cache: it waits for that run
# and reuses what it built, instead of deleting its half-built prefix. The package tools are stubs
# (every package installed, no source to download), so it runs in a few seconds without a network.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "skipped: no deb-src entry (scripts/deps.sh would add one)"
  exit 0
fi

mkdir -p "$WORK/repo/scripts" "$WORK/bin"
cp "$ROOT/scripts/deps.sh" "$ROOT/scripts/apt.sh" "$WORK/repo/scripts/"
cat >"$WORK/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
case "$*" in *Status*) echo "install ok installed" ;; *) echo "1.0" ;; esac
STUB
cat >"$WORK/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
case "$*" in
  *--print-uris*) echo "'http://deb.example/${!#}_1.0.dsc' ${!#}_1.0.dsc 100 SHA256:0" ;;
  *--download-only*) exit 1 ;;
esac
exit 0
STUB
printf '#!/usr/bin/env bash\nexit 0\n' >"$WORK/bin/apt-cache"
chmod +x "$WORK/bin/"* "$WORK/repo/scripts/deps.sh"
export PATH="$WORK/bin:$PATH" VST_DEPS_CACHE="$WORK/cache"

# Alone and without sources, a run names its prefix and fails.
"$WORK/repo/scripts/deps.sh" >/dev/null 2>"$WORK/first.err"
prefix=$(sed -n 's/^\[deps\] building into //p' "$WORK/first.err")
[ -n "$prefix" ] || { echo "the first run did not name its prefix:"; cat "$WORK/first.err"; exit 1; }
rm -rf "$prefix"

# Another run holds the cache: it is half-way through the prefix for a second, then completes it.
mkdir -p "$WORK/cache"
flock "$WORK/cache/.lock" -c "mkdir -p '$prefix' && touch '$prefix/libpng.a' && sleep 1 && touch '$prefix/.complete'" &
holder=$!
for _ in $(seq 1 100); do [ -f "$prefix/libpng.a" ] && break; sleep 0.02; done

status=0
out=$("$WORK/repo/scripts/deps.sh" 2>"$WORK/second.err") || status=$?
wait "$holder"
failed=0
[ "$status" -eq 0 ] || { echo "the waiting run failed ($status):"; cat "$WORK/second.err"; failed=1; }
[ "$(printf '%s\n' "$out" | tail -n 1)" = "$prefix" ] || { echo "the waiting run did not answer the prefix: $out"; failed=1; }
grep -q "waiting" "$WORK/second.err" || { echo "the waiting run did not say that it waits"; failed=1; }
[ -f "$prefix/libpng.a" ] && [ -f "$prefix/.complete" ] || { echo "the other run's prefix was deleted"; failed=1; }

# Package installs and list updates wait while another apt-get holds the lock, and say so; one still
# held after the wait ends with a message that names the holder. The stub apt-get is refused the
# lock APT_REFUSALS times and writes what apt-get writes then, where it writes it: a list update
# and an install that does not wait name the holder on standard error; an install told to wait
# (DPkg::Lock::Timeout) names it on standard output while it waits (unless quiet), then gives up
# on standard error without naming it.
cat >"$WORK/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
n=$(cat "$APT_TRIES" 2>/dev/null || echo 0); echo $((n + 1)) >"$APT_TRIES"
[ "$n" -lt "$APT_REFUSALS" ] || exit 0
wait=0 quiet=0 update=0
for a in "$@"; do
  case "$a" in DPkg::Lock::Timeout=*) wait=${a#*=} ;; -qq|-q=2) quiet=1 ;; update) update=1 ;; esac
done
held="Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
if [ $update = 1 ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
if [ "$wait" -gt 0 ]; then
  [ $quiet = 1 ] || echo "Waiting for cache lock: $held..."
else
  echo "E: $held" >&2
fi
echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
exit 100
STUB
export APT_TRIES="$WORK/tries" APT_REFUSALS=2 VST_APT_RETRY_PAUSE=0.1
out=$(bash -c '. "$0"; vst_apt_get install -y -qq nasm' "$ROOT/scripts/apt.sh" 2>&1) ||
  { echo "the install did not wait for the lock: $out"; failed=1; }
[ "$(cat "$APT_TRIES")" = 3 ] || { echo "the install tried $(cat "$APT_TRIES") times, not 3"; failed=1; }
echo "$out" | grep -q "waiting" || { echo "the install did not say that it waits: $out"; failed=1; }
export APT_REFUSALS=1000 VST_APT_LOCK_WAIT=1
for command in "update -qq" "install -y -qq nasm" "install -y nasm"; do
  rm -f "$APT_TRIES"
  if out=$(bash -c '. "$0"; vst_apt_get $1' "$ROOT/scripts/apt.sh" "$command" 2>&1); then
    echo "apt-get $command, whose lock is never free, succeeded"; failed=1
  fi
  echo "$out" | grep -q "still holds apt's lock after 1 s (held by process 4242 (apt-get))" ||
    { echo "apt-get $command: no clear message for a lock that stays held: $out"; failed=1; }
done

[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"
