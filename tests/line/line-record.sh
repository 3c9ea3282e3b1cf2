#!/usr/bin/env bash
# The line's record for real, on loopback: a throw-away PostgreSQL cluster with schema.sql, one
# central rsyslog and two bench rsyslogs running the shipped packaging/line configurations (only
# paths, ports, the database's address and the test's own certificates substituted), and a third
# bench whose certificate the centre does not permit. Runs are appended to both benches' history
# files while the centre is stopped for 20 s, a bench rsyslog is killed and started again and
# PostgreSQL restarts. Every local JSON line must arrive exactly once, equal as jsonb; the line that
# is not JSON must be skipped and counted; the refused bench's lines must never arrive.
# usage: line-record.sh SOURCE_DIR [ORVANTA_CLI]
# Exit 77 (a skip for CTest) when rsyslog, its modules or PostgreSQL are not installed.
set -euo pipefail
src=$1
cli=${2:-}
guard=${ORVANTA_LINE_GUARD:-120} # seconds any wait may take before the test gives up

skip() { echo "SKIP: $*"; exit 77; }
say() { echo "[$(date +%T)] $*"; }

# --- what it needs ---
command -v rsyslogd >/dev/null || skip "rsyslogd is not installed (scripts/ensure-deps.sh installs rsyslog)"
moddir=""
for d in /usr/lib/*/rsyslog /usr/lib/rsyslog /usr/lib64/rsyslog; do
  [ -f "$d/imfile.so" ] && moddir=$d && break
done
[ -n "$moddir" ] || skip "no rsyslog module directory"
for m in imfile omrelp imrelp ompgsql mmjsonparse impstats; do
  [ -f "$moddir/$m.so" ] || skip "rsyslog module $m is not installed (rsyslog-relp, rsyslog-pgsql)"
done
pgbin=""
for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && pgbin=$d && break
done
[ -n "$pgbin" ] || skip "PostgreSQL's initdb is not installed (postgresql)"
for p in openssl psql; do command -v "$p" >/dev/null || skip "$p is not installed"; done

as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || skip "no postgres user to run the cluster as"
  as_pg=(runuser -u postgres --)
fi

# --- scratch directory, and every process we start ended by its PID on the way out ---
t=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-line.XXXXXX")
chmod 755 "$t"
declare -A pids=()
pg_started=0
cleanup() {
  local status=$?
  for name in "${!pids[@]}"; do
    kill -TERM "${pids[$name]}" 2>/dev/null || true
  done
  for name in "${!pids[@]}"; do
    for _ in $(seq 100); do kill -0 "${pids[$name]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[$name]}" 2>/dev/null || true
  done
  if [ "$pg_started" = 1 ]; then
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$t/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ "$status" -ne 0 ] && [ -z "${ORVANTA_LINE_KEEP:-}" ]; then
    for f in "$t"/*/stdout.log "$t"/*/internal.log "$t/pg/log"; do
      [ -f "$f" ] && { echo "--- $f (tail)"; tail -n 30 "$f"; }
    done
  fi
  if [ -n "${ORVANTA_LINE_KEEP:-}" ]; then echo "kept $t"; else rm -rf "$t"; fi
  exit "$status"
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

# Polls a command until it succeeds, at most $guard seconds: a guard against a hang, not a timing check.
wait_for() {
  local what=$1; shift
  local deadline=$((SECONDS + guard))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: gave up after ${guard}s waiting for $what"; return 1; }
    sleep 0.5
  done
}

# --- PostgreSQL: a cluster of our own, its socket in our directory, reached by no TCP port ---
pgport=$(free_port)
sock="$t/pg/socket"
mkdir -p "$t/pg/data" "$sock"
[ ${#as_pg[@]} -eq 0 ] || chown -R postgres: "$t/pg"
"${as_pg[@]}" "$pgbin/initdb" -D "$t/pg/data" -U postgres --auth-local=trust --auth-host=reject \
  >"$t/pg/initdb.log" 2>&1 || { cat "$t/pg/initdb.log"; exit 1; }
# The test's superuser comes in freely; the two roles only with their passwords, as on a real line.
cat >"$t/pg/data/pg_hba.conf" <<EOF
local all postgres trust
local all all scram-sha-256
EOF
pg_ctl_start() {
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$t/pg/data" -l "$t/pg/log" -w -t 60 \
    -o "-p $pgport -k $sock -c listen_addresses=''" start >/dev/null
}
pg_ctl_start
pg_started=1
psql_su() { psql -X -q -v ON_ERROR_STOP=1 -h "$sock" -p "$pgport" -U postgres "$@"; }
psql_su -d postgres -c "CREATE DATABASE orvanta"
PGOPTIONS="-c client_min_messages=warning" psql_su -d orvanta -f "$src/packaging/line/schema.sql" >/dev/null
ingest_pw=$(openssl rand -hex 16)
reader_pw=$(openssl rand -hex 16)
psql_su -d orvanta -v ipw="$ingest_pw" -v rpw="$reader_pw" <<'EOF'
ALTER ROLE orvanta_ingest PASSWORD :'ipw';
ALTER ROLE orvanta_reader PASSWORD :'rpw';
EOF
# Passwords live in a pgpass file that libpq reads, never in a configuration.
printf '*:*:orvanta:orvanta_ingest:%s\n*:*:orvanta:orvanta_reader:%s\n' "$ingest_pw" "$reader_pw" >"$t/pgpass"
chmod 600 "$t/pgpass"
say "PostgreSQL on socket $sock port $pgport"

# --- certificates: one CA, the centre, two benches, and a third bench the centre does not list ---
certs="$t/certs"
mkdir -p "$certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Orvanta test line CA" \
  -keyout "$certs/ca.key" -out "$certs/ca.crt" 2>/dev/null
make_cert() { # name dns
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$2" \
    -keyout "$certs/$1.key" -out "$certs/$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth,clientAuth\n' "$2" >"$certs/$1.ext"
  openssl x509 -req -in "$certs/$1.csr" -CA "$certs/ca.crt" -CAkey "$certs/ca.key" -CAcreateserial -days 2 \
    -extfile "$certs/$1.ext" -out "$certs/$1.crt" 2>/dev/null
  chmod 600 "$certs/$1.key"
}
make_cert central central.line.example
make_cert bench1 bench-01.line.example
make_cert bench2 bench-02.line.example
make_cert intruder bench-99.line.example

# --- rsyslog: the shipped files, with only paths, ports and the database's address changed ---
relp=$(free_port)
# Each rsyslogd reads a small main file of ours (its work directory, where its own messages go) that
# includes the shipped file, as /etc/rsyslog.conf includes /etc/rsyslog.d/ on a real machine. No
# system input is loaded: nothing touches /dev/log or the system's rsyslog.
main_conf() { # name
  cat >"$t/$1/rsyslog.conf" <<EOF
global(workDirectory="$t/$1/work")
include(file="$t/$1/orvanta.conf")
*.* action(type="omfile" file="$t/$1/internal.log")
EOF
}
make_bench() { # name cert
  mkdir -p "$t/$1/work" "$t/$1/History"
  : >"$t/$1/History/updates.jsonl"
  sed -e "s#/home/OPERATOR/.local/share/OrvantaUpdate/History/updates.jsonl#$t/$1/History/updates.jsonl#" \
      -e "s#/etc/orvanta-line/ca.crt#$certs/ca.crt#" \
      -e "s#/etc/orvanta-line/bench.crt#$certs/$2.crt#" \
      -e "s#/etc/orvanta-line/bench.key#$certs/$2.key#" \
      -e "s#target=\"central.line.example\" port=\"2514\"#target=\"127.0.0.1\" port=\"$relp\"#" \
      "$src/packaging/line/bench.conf" >"$t/$1/orvanta.conf"
  grep -q "port=\"$relp\"" "$t/$1/orvanta.conf" || { echo "FAIL: bench.conf has no target to substitute"; exit 1; }
  main_conf "$1"
}
mkdir -p "$t/central/work" "$t/central/log"
sed -e "s#/etc/orvanta-line/#$certs/#g" \
    -e "s#port=\"2514\"#port=\"$relp\"#" \
    -e "s#host=/var/run/postgresql&port=5432#host=$sock\\&port=$pgport#" \
    -e "s#/var/log/orvanta-line/#$t/central/log/#g" \
    -e 's#interval="60"#interval="1"#' \
    "$src/packaging/line/central.conf" >"$t/central/orvanta.conf"
for want in "port=\"$relp\"" "host=$sock&" 'interval="1"'; do
  grep -qF "$want" "$t/central/orvanta.conf" || { echo "FAIL: central.conf: nothing substituted for $want"; exit 1; }
done
main_conf central
make_bench bench1 bench1
make_bench bench2 bench2
make_bench intruder intruder

for c in central bench1 bench2 intruder; do
  rsyslogd -N1 -f "$t/$c/rsyslog.conf" >"$t/$c/check.log" 2>&1 || { cat "$t/$c/check.log"; echo "FAIL: rsyslogd rejects the $c configuration"; exit 1; }
done

start_rsyslog() { # name
  PGPASSFILE="$t/pgpass" rsyslogd -n -f "$t/$1/rsyslog.conf" -i "$t/$1/rsyslogd.pid" >>"$t/$1/stdout.log" 2>&1 &
  pids[$1]=$!
}
stop_rsyslog() { # name signal
  local pid=${pids[$1]}
  kill "-$2" "$pid"
  wait_for "rsyslog $1 to end" bash -c "! kill -0 $pid 2>/dev/null"
  wait "$pid" 2>/dev/null || true
  unset "pids[$1]"
}
start_rsyslog central
start_rsyslog bench1
start_rsyslog bench2
start_rsyslog intruder
say "central rsyslog on RELP port $relp; benches bench1, bench2 and the refused intruder started"

# --- history lines, built here the way the tool writes them: compact JSON, one write per line ---
expected="$t/expected.jsonl" # every JSON line written on bench1 and bench2
: >"$expected"
n=0
run_id() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }
append() { # bench line
  printf '%s\n' "$2" >>"$t/$1/History/updates.jsonl"
}
run() { # bench station [package-json-string] [run_id|-]
  n=$((n + 1))
  local pkg=${3:-'"Orvanta 5121 3.18.OVF"'} id=${4:-$(run_id)} ok=true help=null
  [ $((n % 7)) -ne 0 ] || { ok=false; help=12; }
  local line
  line=$(printf '{"run_id":"%s","time":"%s","command":"update","com":%d,"device":"/dev/ttyUSB%d","model":"5121","type":"Orvanta 5121","serial":"S%05d","main_before":"3.17","sec_before":"2.5","main_after":"3.18","sec_after":"2.6","package":%s,"package_sha256":"%s","signer":null,"ok":%s,"help":%s,"seconds":41.3,"version":"1.0.0","station":"%s"}' \
    "$id" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" $((n % 16 + 1)) $((n % 16)) "$n" "$pkg" \
    "$(printf '%s' "$n" | sha256sum | cut -c1-64)" "$ok" "$help" "$2")
  append "$1" "$line"
  printf '%s\n' "$line" >>"$expected"
}
station1=bench-01 station2=bench-02

# Before the tool named its runs: an older line without run_id or station.
old='{"time":"2023-11-02T09:14:07Z","command":"update","com":3,"device":"/dev/ttyS2","model":"5120","type":"Orvanta 5120","serial":"S00099","main_before":"3.10","sec_before":"2.1","main_after":"3.17","sec_after":"2.5","package":"Orvanta 5120 3.17.OVF","package_sha256":null,"signer":null,"ok":true,"help":null,"seconds":52.0,"version":"0.9.4"}'
append bench1 "$old"; printf '%s\n' "$old" >>"$expected"
run bench1 $station1
# A package name with ' and \ (and a " and a non-ASCII letter): stored byte for byte.
run bench1 $station1 '"Zürich O'"'"'Neil \\ \"night\" build.OVF"'
run bench2 $station2
# A line cut by a power loss; the tool closes it with a newline before the next one.
printf '%s\n' '{"run_id":"0c5e","time":"2024-03-0' >>"$t/bench2/History/updates.jsonl"
notjson='{"run_id":"0c5e","time":"2024-03-0'
run bench2 $station2
# The same run sent twice (a bench restored from a copy of its history): stored once.
twice=$(run_id)
run bench2 $station2 '"Orvanta 5121 3.18.OVF"' "$twice"
tail -n 1 "$t/bench2/History/updates.jsonl" >>"$t/bench2/History/updates.jsonl"
for i in 1 2 3; do
  append intruder "$(printf '{"run_id":"%s","time":"2024-01-01T00:00:00Z","command":"update","serial":"INTRUDER%d","ok":true,"station":"bench-99"}' "$(run_id)" "$i")"
done

psql_q() { psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$sock" -p "$pgport" -U postgres -d orvanta "$@"; }
# How many expected lines are in the table, compared as jsonb; the lines go in through \copy in
# CSV with a quote and delimiter that never occur, so every byte of a line is read as written.
# The SQL after a table local_lines of the expected lines; psql reads the SQL from a file and the
# lines from its standard input (pstdin).
with_local_lines() {
  { echo "CREATE TEMP TABLE local_lines (n serial, line text);"
    echo "\\copy local_lines (line) FROM pstdin WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02')"
    cat; } >"$t/query.sql"
  psql_q -f "$t/query.sql" <"$expected"
}
arrived() {
  with_local_lines <<'EOF'
SELECT count(DISTINCT l.line::jsonb) FROM local_lines l WHERE EXISTS (SELECT FROM orvanta_runs r WHERE r.line = l.line::jsonb);
EOF
}
all_arrived() { [ "$(arrived 2>/dev/null)" = "$(distinct_expected)" ]; }
distinct_expected() { sort -u "$expected" | wc -l; }

wait_for "the first lines" all_arrived
say "first $(distinct_expected) runs arrived"

# --- fault 1: the centre away for 20 s while both benches go on ---
stop_rsyslog central TERM
say "central rsyslog stopped"
for i in $(seq 10); do
  run bench1 $station1
  run bench2 $station2
  sleep 2
done
start_rsyslog central
say "central rsyslog started again"
wait_for "the lines written while the centre was away" all_arrived

# --- fault 2: a bench's rsyslog killed outright, lines written meanwhile, started again ---
run bench1 $station1
stop_rsyslog bench1 KILL
say "bench1 rsyslog killed"
run bench1 $station1
run bench1 $station1
start_rsyslog bench1
run bench1 $station1
wait_for "the lines around the killed bench" all_arrived
say "bench1 rsyslog started again, its lines arrived"

# --- fault 3: PostgreSQL restarted while lines arrive ---
run bench2 $station2
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$t/pg/data" -m fast -w stop >/dev/null
say "PostgreSQL stopped"
run bench1 $station1
run bench2 $station2
sleep 3
pg_ctl_start
say "PostgreSQL started again"
run bench1 $station1
run bench2 $station2
wait_for "the lines around the database's restart" all_arrived

# --- the verdict ---
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Each local line exactly once, equal as jsonb; nothing else in the table.
report=$(with_local_lines <<'EOF'
SELECT 'line ' || l.n || ' stored ' || (SELECT count(*) FROM orvanta_runs r WHERE r.line = l.line::jsonb) || ' times: ' || l.line
FROM local_lines l
WHERE (SELECT count(*) FROM orvanta_runs r WHERE r.line = l.line::jsonb) <> 1;
SELECT 'not written by a bench: ' || r.line::text FROM orvanta_runs r
WHERE NOT EXISTS (SELECT FROM local_lines l WHERE l.line::jsonb = r.line);
EOF
)
[ -z "$report" ] || fail "$report"
rows=$(psql_q -c "SELECT count(*) FROM orvanta_runs")
[ "$rows" = "$(distinct_expected)" ] || fail "$rows rows for $(distinct_expected) distinct runs"
[ "$(psql_q -c "SELECT count(*) FROM orvanta_runs WHERE run_id = '$twice'")" = 1 ] || fail "the run sent twice is not stored once"
# The awkward package name, as text, exactly.
pkg=$(psql_q -c "SELECT package FROM orvanta_runs WHERE package LIKE 'Z%'")
[ "$pkg" = "Zürich O'Neil \\ \"night\" build.OVF" ] || fail "package stored as: $pkg"
# The older line: keyed by its content, no run_id.
[ "$(psql_q -c "SELECT count(*) FROM orvanta_runs WHERE run_id IS NULL AND run_key LIKE 'sha256:%' AND serial = 'S00099'")" = 1 ] \
  || fail "the older line without run_id is not stored once under a digest"
# Columns filled from the line, the sender as the transport saw it.
[ "$(psql_q -c "SELECT count(DISTINCT station) FROM orvanta_runs WHERE station IS NOT NULL")" = 2 ] || fail "not two stations"
bad_sender=$(psql_q -c "SELECT count(*) FROM orvanta_runs WHERE sender IS NULL OR sender = ''")
[ "$bad_sender" = 0 ] || fail "$bad_sender rows without a sender"
# The refused bench: nothing of it arrived, and the centre said why.
[ "$(psql_q -c "SELECT count(*) FROM orvanta_runs WHERE serial LIKE 'INTRUDER%' OR station = 'bench-99'")" = 0 ] \
  || fail "lines from a bench with a certificate not permitted were stored"
# The line that is not JSON: not stored, kept aside and counted in rsyslog's statistics.
[ "$(psql_q -c "SELECT count(*) FROM orvanta_runs WHERE line::text LIKE '%0c5e%'")" = 0 ] || fail "the cut line was stored"
grep -qF "$notjson" "$t/central/log/not-json.log" 2>/dev/null || fail "the cut line is not in not-json.log"
counted() { grep -q '"not_json": *1' "$t/central/log/stats.log" 2>/dev/null; }
wait_for "the statistics to count the cut line" counted || fail "impstats never counted not_json"

# --- the CLI's view of the central record ---
if [ "${ORVANTA_LINE_CHECK_CLI:-}" = 1 ]; then
  say "comparing orvanta-cli history --db --json with the two local files"
  [ -x "$cli" ] || fail "no orvanta-cli at '$cli'"
  command -v jq >/dev/null || fail "jq is not installed"
  url="postgresql:///orvanta?host=$sock&port=$pgport&user=orvanta_reader"
  # The two benches' files together, as `history` reads a local file (the cut line is skipped).
  mkdir -p "$t/cli-app/History"
  cat "$t/bench1/History/updates.jsonl" "$t/bench2/History/updates.jsonl" >"$t/cli-app/History/updates.jsonl"
  if PGPASSFILE="$t/pgpass" HOME="$t" ORVANTA_APP_DIR="$t/cli-app" timeout 30 "$cli" history --db "$url" --json >"$t/cli.json" 2>"$t/cli.err" \
     && ORVANTA_APP_DIR="$t/cli-app" timeout 30 "$cli" history --json >"$t/local.json" 2>>"$t/cli.err"; then
    # The same runs, by content: every local run once, nothing more (a line appended twice is one run).
    jq -c -S '.[]' "$t/cli.json" | sort >"$t/cli.sorted" || fail "history --db --json is not a JSON array"
    jq -c -S '.[]' "$t/local.json" | sort -u >"$t/local.sorted" || fail "history --json is not a JSON array"
    [ "$(sort -u "$t/cli.sorted" | wc -l)" = "$(wc -l <"$t/cli.sorted")" ] || fail "history --db --json shows a run twice"
    [ "$(wc -l <"$t/cli.sorted")" = "$(distinct_expected)" ] || fail "history --db --json shows $(wc -l <"$t/cli.sorted") runs"
    diff "$t/local.sorted" "$t/cli.sorted" >"$t/cli.diff" || { cat "$t/cli.diff"; fail "history --db --json differs from the local files"; }
  else
    cat "$t/cli.err"
    fail "orvanta-cli history --db failed"
  fi
else
  say "history --db comparison not run (set ORVANTA_LINE_CHECK_CLI=1)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
say "line record: $(distinct_expected) runs from two benches arrived once each; cut line skipped and counted; unlisted bench refused"
