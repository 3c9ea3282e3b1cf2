#!/usr/bin/env bash
# The line's record under load, on loopback with the shipped packaging/line configurations: two
# benches append LINES history lines (half each, as fast as they can) and the figures are the time
# until the last row is in the table and each line's latency from its write (its `time`, to the
# microsecond) to its row (`received`, the inserting transaction's time). Then the table is filled
# to ROWS rows and a look-up by serial is timed (EXPLAIN ANALYZE, the index on serial).
# usage: line-bench.sh SOURCE_DIR [ORVANTA_CLI] [LINES] [ROWS]
set -euo pipefail
src=$1
cli=${2:-}
lines=${3:-10000}
rows=${4:-100000}
export TZ=UTC

pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg=()
[ "$(id -u)" -ne 0 ] || as_pg=(runuser -u postgres --)
t=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-line-bench.XXXXXX")
chmod 755 "$t"
declare -A pids=()
pg_started=0
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  [ "$pg_started" = 0 ] || "${as_pg[@]}" "$pgbin/pg_ctl" -D "$t/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$t"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}

# PostgreSQL, as in the test.
pgport=$(free_port)
sock="$t/pg/socket"
mkdir -p "$t/pg/data" "$sock"
[ ${#as_pg[@]} -eq 0 ] || chown -R postgres: "$t/pg"
"${as_pg[@]}" "$pgbin/initdb" -D "$t/pg/data" -U postgres --auth-local=trust --auth-host=reject >/dev/null
printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$t/pg/data/pg_hba.conf"
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$t/pg/data" -l "$t/pg/log" -w -o "-p $pgport -k $sock -c listen_addresses=''" start >/dev/null
pg_started=1
psql_q() { psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$sock" -p "$pgport" -U postgres "$@"; }
psql_q -d postgres -c "CREATE DATABASE orvanta"
PGOPTIONS="-c client_min_messages=warning" psql_q -d orvanta -f "$src/packaging/line/schema.sql" >/dev/null
pw=$(openssl rand -hex 16)
psql_q -d orvanta -v pw="$pw" <<<"ALTER ROLE orvanta_ingest PASSWORD :'pw';"
printf '*:*:orvanta:orvanta_ingest:%s\n' "$pw" >"$t/pgpass"
chmod 600 "$t/pgpass"

# Certificates and the shipped configurations, as in the test.
certs="$t/certs"
mkdir -p "$certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=bench CA" \
  -keyout "$certs/ca.key" -out "$certs/ca.crt" 2>/dev/null
for pair in central:central.line.example bench1:bench-01.line.example bench2:bench-02.line.example; do
  name=${pair%%:*} dns=${pair#*:}
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$dns" \
    -keyout "$certs/$name.key" -out "$certs/$name.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\n' "$dns" >"$certs/$name.ext"
  openssl x509 -req -in "$certs/$name.csr" -CA "$certs/ca.crt" -CAkey "$certs/ca.key" -CAcreateserial -days 2 \
    -extfile "$certs/$name.ext" -out "$certs/$name.crt" 2>/dev/null
done
relp=$(free_port)
main_conf() { printf 'global(workDirectory="%s")\ninclude(file="%s")\n' "$t/$1/work" "$t/$1/orvanta.conf" >"$t/$1/rsyslog.conf"; }
mkdir -p "$t/central/work" "$t/central/log"
sed -e "s#/etc/orvanta-line/#$certs/#g" -e "s#port=\"2514\"#port=\"$relp\"#" \
    -e "s#host=/var/run/postgresql&port=5432#host=$sock\\&port=$pgport#" \
    -e "s#/var/log/orvanta-line/#$t/central/log/#g" \
    "$src/packaging/line/central.conf" >"$t/central/orvanta.conf"
main_conf central
for b in bench1 bench2; do
  mkdir -p "$t/$b/work" "$t/$b/History"
  : >"$t/$b/History/updates.jsonl"
  sed -e "s#/home/OPERATOR/.local/share/OrvantaUpdate/History/updates.jsonl#$t/$b/History/updates.jsonl#" \
      -e "s#/etc/orvanta-line/ca.crt#$certs/ca.crt#" -e "s#/etc/orvanta-line/bench.crt#$certs/$b.crt#" \
      -e "s#/etc/orvanta-line/bench.key#$certs/$b.key#" \
      -e "s#target=\"central.line.example\" port=\"2514\"#target=\"127.0.0.1\" port=\"$relp\"#" \
      "$src/packaging/line/bench.conf" >"$t/$b/orvanta.conf"
  main_conf "$b"
done
for c in central bench1 bench2; do
  PGPASSFILE="$t/pgpass" rsyslogd -n -f "$t/$c/rsyslog.conf" -i "$t/$c/rsyslogd.pid" >>"$t/$c/stdout.log" 2>&1 &
  pids[$c]=$!
done
# Both ends connected: one line through before the clock starts.
printf '{"run_id":"%s","time":"2020-01-01T00:00:00Z","serial":"warm-up","ok":true}\n' "$(openssl rand -hex 16)" \
  >>"$t/bench1/History/updates.jsonl"
for _ in $(seq 240); do
  [ "$(psql_q -d orvanta -c "SELECT count(*) FROM orvanta_runs")" = 1 ] && break
  sleep 0.5
done
psql_q -d orvanta -c "TRUNCATE orvanta_runs"

# Each bench appends its half, one write per line, each line's time being the moment of its write.
writer() { # bench station first count [pause]
  local f="$t/$1/History/updates.jsonl" i id ts now
  for ((i = $3; i < $3 + $4; i++)); do
    [ -z "${5:-}" ] || sleep "$5"
    now=$EPOCHREALTIME
    printf -v ts '%(%Y-%m-%dT%H:%M:%S)T.%sZ' "${now%.*}" "${now#*.}"
    printf -v id '%08x%08x%08x%08x' $((RANDOM * 32768 + RANDOM)) $((RANDOM * 32768 + RANDOM)) "$i" $((RANDOM * 32768 + RANDOM))
    printf '{"run_id":"%s","time":"%s","command":"update","com":%d,"device":"/dev/ttyUSB%d","model":"5121","type":"Orvanta 5121","serial":"B%06d","main_before":"3.17","sec_before":"2.5","main_after":"3.18","sec_after":"2.6","package":"Orvanta 5121 3.18.OVF","package_sha256":null,"signer":null,"ok":true,"help":null,"seconds":41.3,"version":"1.0.0","station":"%s"}\n' \
      "$id" "$ts" $((i % 16 + 1)) $((i % 16)) "$i" "$2" >>"$f"
  done
}
half=$((lines / 2))
start=$EPOCHREALTIME
writer bench1 bench-01 0 "$half" &
w1=$!
writer bench2 bench-02 "$half" $((lines - half)) &
w2=$!
wait "$w1" "$w2"
written=$EPOCHREALTIME
deadline=$((SECONDS + 600))
until [ "$(psql_q -d orvanta -c "SELECT count(*) FROM orvanta_runs")" = "$lines" ]; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "only $(psql_q -d orvanta -c "SELECT count(*) FROM orvanta_runs") of $lines rows after 600 s"; exit 1; }
  sleep 0.2
done
done_at=$EPOCHREALTIME
echo "lines:               $lines from two benches"
awk -v s="$start" -v w="$written" -v d="$done_at" 'BEGIN {
  printf "written in:          %.2f s (%.0f lines/s)\n", w - s, '"$lines"' / (w - s)
  printf "all in the table:    %.2f s after the first write (%.0f lines/s)\n", d - s, '"$lines"' / (d - s) }'
psql_q -d orvanta <<'EOF'
SELECT format('burst latency:       median %s ms, 90%% %s ms, worst %s ms',
              round((percentile_cont(0.5) WITHIN GROUP (ORDER BY ms))::numeric, 1),
              round((percentile_cont(0.9) WITHIN GROUP (ORDER BY ms))::numeric, 1),
              round(max(ms)::numeric, 1))
FROM (SELECT extract(epoch FROM received - start) * 1000 AS ms FROM orvanta_runs) l;
EOF

# The same at a bench's pace: a line every 0.1 s from each bench, each on its own.
writer bench1 bench-01 "$lines" 100 0.1 &
w1=$!
writer bench2 bench-02 $((lines + 100)) 100 0.1 &
w2=$!
wait "$w1" "$w2"
until [ "$(psql_q -d orvanta -c "SELECT count(*) FROM orvanta_runs")" = $((lines + 200)) ]; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "the paced lines did not all arrive"; exit 1; }
  sleep 0.2
done
psql_q -d orvanta -v first="$lines" <<'EOF'
SELECT format('paced, 200 lines:    median %s ms, 90%% %s ms, worst %s ms',
              round((percentile_cont(0.5) WITHIN GROUP (ORDER BY ms))::numeric, 1),
              round((percentile_cont(0.9) WITHIN GROUP (ORDER BY ms))::numeric, 1),
              round(max(ms)::numeric, 1))
FROM (SELECT extract(epoch FROM received - start) * 1000 AS ms FROM orvanta_runs
      WHERE substr(serial, 2)::int >= :first) l;
EOF

# A look-up by serial over ROWS rows: the rest added in SQL, through the same trigger.
psql_q -d orvanta -v n=$((rows - lines - 200)) <<'EOF' >/dev/null
INSERT INTO orvanta_runs (sender, line)
SELECT 'bench-load', jsonb_build_object('run_id', md5(g::text) || md5((g * 7)::text), 'time', now() - g * interval '1 minute',
       'command', 'update', 'com', g % 16 + 1, 'model', '5121', 'serial', 'L' || lpad((g % 40000)::text, 6, '0'),
       'main_before', '3.17', 'main_after', '3.18', 'ok', g % 9 <> 0, 'station', 'bench-' || (g % 8),
       'package', 'Orvanta 5121 3.18.OVF', 'seconds', 41.3)
FROM generate_series(1, :n) g;
ANALYZE orvanta_runs;
EOF
echo "rows:                $(psql_q -d orvanta -c "SELECT count(*) FROM orvanta_runs")"
plan=$(psql_q -d orvanta -c "EXPLAIN (ANALYZE, COSTS OFF) SELECT * FROM orvanta_runs WHERE serial = 'L012345' ORDER BY start")
echo "serial look-up plan:"
sed 's/^/    /' <<<"$plan"
psql -X -h "$sock" -p "$pgport" -U postgres -d orvanta <<'EOF' | grep -E '^Time' | sed 's/^/serial look-up psql /'
\timing on
\o /dev/null
SELECT * FROM orvanta_runs WHERE serial = 'L012345' ORDER BY start;
SELECT * FROM orvanta_runs WHERE serial = 'L012345' ORDER BY start;
EOF
if [ -x "$cli" ] && "$cli" history --help 2>&1 | grep -q -- '--db'; then
  psql_q -d orvanta -v pw="$pw" <<<"ALTER ROLE orvanta_reader PASSWORD :'pw';"
  printf '*:*:orvanta:orvanta_reader:%s\n' "$pw" >>"$t/pgpass"
  s=$EPOCHREALTIME
  PGPASSFILE="$t/pgpass" HOME="$t" ORVANTA_APP_DIR="$t/cli-app" "$cli" history \
    --db "postgresql:///orvanta?host=$sock&port=$pgport&user=orvanta_reader" --serial L012345 >/dev/null
  e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN { printf "history --db --serial: %.0f ms (whole command)\n", (e - s) * 1000 }'
fi
