#!/usr/bin/env bash
# .ci/run stops its fresh machines when a step fails early: a copy of it runs in a scratch folder
# with stand-ins for apt-get, the fresh machines and the first step. Each fresh machine records its
# pid and that of a child it waits on, as debootstrap or a command in its root would be; the first
# step fails once all three have started. Once the run has ended, none of them may be left.
#   ci_run_test.sh CI_RUN SCRATCH
set -eu
ci_run=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/.ci" "$scratch/bin" "$scratch/pids"
cp "$ci_run" "$scratch/.ci/run"

printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/apt-get"
cat >"$scratch/.ci/fresh-machine" <<'EOF'
#!/bin/sh
sleep 300 &
echo "$$ $!" >"pids/$1$2"
wait
EOF
cat >"$scratch/.ci/packages" <<'EOF'
#!/bin/sh
for wait in $(seq 100); do
    [ "$(ls pids | wc -l)" -eq 3 ] && exit 1
    sleep 0.1
done
echo "the fresh machines did not start" >&2
exit 1
EOF
chmod +x "$scratch/bin/apt-get" "$scratch/.ci/fresh-machine" "$scratch/.ci/packages"

status=0
PATH="$scratch/bin:$PATH" timeout 60 bash "$scratch/.ci/run" >"$scratch/run.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { cat "$scratch/run.log"; echo "the run ended with $status"; exit 1; }
[ "$(ls "$scratch/pids" | wc -l)" -eq 3 ] || { cat "$scratch/run.log"; echo "the fresh machines did not start"; exit 1; }

# The stand-ins' processes, given a few seconds to end; whatever is left is killed, and fails.
left=""
for wait in $(seq 50); do
    left=""
    for pid in $(cat "$scratch"/pids/*); do
        if kill -0 "$pid" 2>/dev/null; then left="$left $pid"; fi
    done
    [ -z "$left" ] && break
    sleep 0.1
done
if [ -n "$left" ]; then
    kill $left 2>/dev/null || true
    echo "left running after .ci/run ended:$left"
    exit 1
fi
rm -rf "$scratch"
