#!/usr/bin/env bash
# A site with a standby, failing over under load: a primary and a synchronous standby on loopback
# ports (initdb, pg_basebackup -R, synchronous_standby_names), then bench_failover's ticket
# stations and counters working on them while the primary is stopped at once (-m immediate, as a
# machine that dies) and the standby promoted. Prints what bench_failover measures; exit status 0
# when nothing reported done was lost, nothing was done twice and every station came back, 77 when
# the PostgreSQL server programs are not installed (./test runs it as the test failover.standby).
#   bench/failover.sh [BUILD_DIR] [bench_failover options...]      (BUILD_DIR: build)
# PROMOTE_AFTER=SECONDS in the environment waits that long before the promotion, as a site whose
# standby is promoted by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bench=$build/bin/bench_failover
[ -x "$bench" ] || { echo "build bench_failover first: cmake --build $build --target bench_failover" >&2; exit 2; }
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pgbin" ] || { echo "the PostgreSQL server programs are not installed" >&2; exit 77; }
work=$(mktemp -d /tmp/tallyvo-failover.XXXXXX)

run_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$work"
    run_pg=(runuser -u postgres --)
fi
chmod 700 "$work"

cleanup() {
    set +e
    for d in primary standby; do
        [ -f "$work/$d/postmaster.pid" ] && "${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/$d" -m immediate -w stop >/dev/null 2>&1
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
    local p=$1
    while (echo >/dev/tcp/127.0.0.1/$p) 2>/dev/null; do p=$((p + 1)); done
    echo $p
}
# Below the range the system hands out to outgoing connections: a port taken as the source of
# some other program's connection between this look and the server's start would fail the start.
first_port=56432
read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral=32768
[ "$ephemeral" -gt 2100 ] && first_port=$((ephemeral - 2000))
p1=$(free_port $first_port)
p2=$(free_port $((p1 + 1)))
password=failover-bench

"${run_pg[@]}" "$pgbin/initdb" -D "$work/primary" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
cat >>"$work/primary/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $p1
unix_socket_directories = '$work'
max_connections = 100
CONF
# The standby copies and streams as postgres over loopback; the first matching line decides.
sed -i '1i host replication postgres 127.0.0.1/32 trust' "$work/primary/pg_hba.conf"
"${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/primary" -l "$work/primary.log" -w -t 30 start >/dev/null
"${run_pg[@]}" psql -q -h "$work" -p "$p1" -U postgres \
    -c "CREATE ROLE tallyvo LOGIN PASSWORD '$password'" -c "CREATE DATABASE tallyvo OWNER tallyvo" >/dev/null

# The standby: a copy of the primary that streams from it (-R writes the connection and the
# standby signal), on its own port.
"${run_pg[@]}" "$pgbin/pg_basebackup" -h 127.0.0.1 -p "$p1" -U postgres -D "$work/standby" -R -X stream --no-sync --checkpoint=fast \
    --no-password </dev/null
cat >>"$work/standby/postgresql.conf" <<CONF
port = $p2
CONF
"${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/standby" -l "$work/standby.log" -w -t 30 start >/dev/null
for _ in $(seq 100); do
    state=$("${run_pg[@]}" psql -At -h "$work" -p "$p1" -U postgres -c "SELECT sync_state FROM pg_stat_replication")
    [ "$state" = sync ] && break
    if [ "$state" = async ] && [ -z "${asked:-}" ]; then
        # Now that a standby streams: every commit waits until the standby has it, so what a
        # station was told is stored is on both servers.
        "${run_pg[@]}" psql -q -h "$work" -p "$p1" -U postgres \
            -c "ALTER SYSTEM SET synchronous_standby_names = '*'" -c "SELECT pg_reload_conf()" >/dev/null
        asked=1
    fi
    sleep 0.1
done
[ "$state" = sync ] || { echo "the standby did not become synchronous" >&2; exit 1; }
echo "primary on 127.0.0.1:$p1, synchronous standby on 127.0.0.1:$p2"

url="postgresql://tallyvo:$password@127.0.0.1:$p1,127.0.0.1:$p2/tallyvo?target_session_attrs=read-write"
kill_cmd="${run_pg[*]} $pgbin/pg_ctl -D $work/primary -m immediate -w stop"
promote_cmd="sleep ${PROMOTE_AFTER:-0}; ${run_pg[*]} $pgbin/pg_ctl -D $work/standby -w -t 60 promote"
set +e
"$bench" --db "$url" --kill "$kill_cmd" --promote "$promote_cmd" "$@" 2>"$work/bench.err"
status=$?
set -e
# The stations' one-line notices, one of each kind.
grep -o 'notice: .*' "$work/bench.err" | sed -E 's/[0-9]+(\.[0-9]+){3}:[0-9]+/HOST:PORT/g' | sort | uniq -c | sed 's/^/  /'
grep -v 'notice: ' "$work/bench.err" >&2 || true
exit $status
