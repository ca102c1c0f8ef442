#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures kelvane's master library and tool against libmodbus, all talking to
# one libmodbus slave over loopback, in one run with the cases interleaved.
#
#   bench/run.sh [-r ROUNDS] [-s SECONDS] [-n ONESHOTS] [-o REPORT] [-b BUILD_DIR]
#
# KELVANE_BENCH_ONLY=serial runs only the serial rows (the tool on the line
# emulator) and prints their table; KELVANE_BENCH_SERIAL_SECONDS sets how long
# each of them counts (default 5).
#
# Client and slave are both pinned to CPU 0, so a rate measures the work the
# two ends add per transaction rather than how the scheduler spreads them over
# a busy machine. Absolute rates vary from run to run; the ratios between cases
# of the same round are the figures to compare.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
build=$root/build-bench
rounds=9
secs=1.5
oneshots=201
report=$bench/results.md

while getopts "r:s:n:o:b:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    s) secs=$OPTARG ;;
    n) oneshots=$OPTARG ;;
    o) report=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [-s SECONDS] [-n ONESHOTS] [-o REPORT] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done

for tool in cmake pkg-config taskset valgrind strace timeout; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

echo "Building in $build ..." >&2
mkdir -p "$build"
log=$build/bench-build.log
cmake -S "$bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
cmake --build "$build" -j 2 >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }

bin=$build
kelvane=$build/kelvane/kelvane
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- Serial rows ---------------------------------------------------------------
# The tool at -l 0 (FC3, 10 registers, 8N1) on the tests' line emulator, which
# paces every byte at the rate, with the libmodbus RTU slave behind it. The
# line's own limit: request (8 bytes) and reply (25 bytes) on the wire plus 3.5
# character times of silence on each side, 40 characters of 10 bits per poll.
serial_secs=${KELVANE_BENCH_SERIAL_SECONDS:-5}

# serial_row BAUD: "polls_per_second limit ratio"
serial_row() {
  local baud=$1 emu_out=$work/emu.$1 lm_out=$work/lmslave.$1 epid spid i rv master slave_path
  "$bin/lineemu" "$(awk -v s="$serial_secs" 'BEGIN{print s + 30}')" >"$emu_out" 2>&1 &
  epid=$!
  pids+=("$epid")
  for i in $(seq 50); do grep -qs '^SLAVE' "$emu_out" && break; sleep 0.1; done
  master=$(awk '/^MASTER/{print $2}' "$emu_out")
  slave_path=$(awk '/^SLAVE/{print $2}' "$emu_out")
  "$bin/lm_rtu_slave" "$slave_path" "$baud" >"$lm_out" 2>&1 &
  spid=$!
  pids+=("$spid")
  for i in $(seq 50); do grep -qs '^READY' "$lm_out" && break; sleep 0.1; done
  rv=$( set +o pipefail
    "$kelvane" -m rtu -b "$baud" -p none -l 0 -r 1 -c 10 "$master" 2>/dev/null |
      "$bin/pollcount" "$serial_secs" 5 | awk '/^tps/{print $2}' )
  kill "$spid" "$epid" 2>/dev/null || true
  wait "$spid" "$epid" 2>/dev/null || true
  awk -v r="${rv:-0}" -v b="$baud" 'BEGIN{l = b / 400; printf "%.2f %.2f %.3f\n", r, l, r / l}'
}

serial_table() {
  local baud v
  echo "## Serial lines on the line emulator"
  echo
  echo "kelvane -m rtu -b BAUD -p none -l 0 -r 1 -c 10, libmodbus RTU slave, ${serial_secs} s counted after 5 polls."
  echo "Limit: 40 characters of 10 bits per poll (8 + 25 bytes and 2 x 3.5 characters of silence)."
  echo
  echo "| Baud | polls/s | limit | ratio | target |"
  echo "|---:|---:|---:|---:|---|"
  for baud in 9600 19200 115200; do
    v=$(serial_row "$baud")
    read -r rv lim rat <<<"$v"
    case $baud in
      115200) echo "| $baud | $rv | $lim | $rat | informative |" ;;
      *) echo "| $baud | $rv | $lim | $rat | >= 0.95: $(awk -v x="$rat" 'BEGIN{print (x >= 0.95) ? "met" : "NOT met"}') |" ;;
    esac
  done
  echo
}

echo "Serial rows ..." >&2
serial_table >"$work/serial.md"
if [ "${KELVANE_BENCH_ONLY:-}" = serial ]; then
  cat "$work/serial.md"
  exit 0
fi

# start_slave NAME MODE [ARGS]: a slave on a free port, pinned to CPU 0; sets
# the variable port_NAME.
start_slave() {
  local name=$1 mode=$2
  shift 2
  taskset -c 0 "$bin/slave" "$mode" -i 120 -L 3600 "$@" >"$work/$name.port" 2>"$work/$name.err" &
  pids+=($!)
  local i
  for i in $(seq 50); do
    if grep -q '^PORT' "$work/$name.port"; then
      printf -v "port_$name" '%s' "$(awk '/^PORT/{print $2}' "$work/$name.port")"
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: slave $name did not start" >&2
  exit 1
}

start_slave tcp tcp -v 1
start_slave rtu rtu -v 1
start_slave echo echo -v 1

cpu0=(taskset -c 0)
tool_args=(-r 1 -c 10 -p)

# --- Rates -------------------------------------------------------------------
# Each case prints its rate (transactions or polls per second), the client's
# own processor time per transaction and the slave's, in microseconds ("-"
# where there is none). The slave reports each connection when it ends.

# slave_line NAME BEFORE: the slave's report of the connection that followed
# line BEFORE of its log, once it is there.
slave_line() {
  local i
  for i in $(seq 100); do
    [ "$(wc -l <"$work/$1.err")" -gt "$2" ] && break
    sleep 0.02
  done
  sed -n "$(($2 + 1))p" "$work/$1.err"
}

# client_case SLAVE PROGRAM MODE
client_case() {
  local slave=$1 before out line p=port_$1
  before=$(wc -l <"$work/$slave.err")
  out=$("${cpu0[@]}" "$bin/$2" "$3" "${!p}" -d "$secs" | awk '/^tps/{print $2, $8}')
  line=$(slave_line "$slave" "$before")
  echo "$out $(awk '{print $NF}' <<<"$line")"
}

rate() {
  local c=$1
  case $c in
    kv_tcp) client_case tcp kvclient tcp ;;
    kv_rtu) client_case rtu kvclient rtu ;;
    lm_tcp) client_case tcp lmclient tcp ;;
    lm_rtu) client_case rtu lmclient rtu ;;
    raw_tcp) client_case tcp rawclient tcp ;;
    raw_rtu) client_case rtu rawclient rtu ;;
    raw_echo) client_case echo rawclient echo ;;
    tool_tcp | tool_eager)
      # The counter reads the pipe on the other CPU; when it has counted it
      # closes the pipe and the tool ends on SIGPIPE. tool_tcp: the counter
      # drains the pipe every millisecond. tool_eager: it waits on the pipe,
      # so every poll's write has to wake it on the other CPU.
      local pace=1 before line rv
      [ "$c" = tool_eager ] && pace=0
      before=$(wc -l <"$work/tcp.err")
      rv=$( set +o pipefail
        "${cpu0[@]}" "$kelvane" -l 0 "${tool_args[@]}" "$port_tcp" 127.0.0.1 2>/dev/null |
          taskset -c 1 "$bin/pollcount" "$secs" 200 "$pace" | awk '/^tps/{print $2}' )
      line=$(slave_line tcp "$before")
      echo "$rv - $(awk '{print $NF}' <<<"$line")" ;;
    tool_null)
      # Output to /dev/null: the slave's count gives the rate, and the tool's
      # processor time comes from the scheduler's account of it.
      local before line tp cpu_ns=0
      before=$(wc -l <"$work/tcp.err")
      "${cpu0[@]}" "$kelvane" -l 0 "${tool_args[@]}" "$port_tcp" 127.0.0.1 >/dev/null 2>&1 &
      tp=$!
      sleep "$(awk -v s="$secs" 'BEGIN{print s + 0.3}')"
      [ -r "/proc/$tp/schedstat" ] && cpu_ns=$(awk '{print $1}' "/proc/$tp/schedstat")
      kill "$tp" 2>/dev/null || true
      wait "$tp" 2>/dev/null || true
      line=$(slave_line tcp "$before")
      awk -v ns="$cpu_ns" '/requests/{n=$2; printf "%s %.2f %s\n", $4, (n > 0 && ns > 0) ? ns / 1000 / n : 0, $NF}' <<<"$line" ;;
  esac
}

cases=(kv_tcp kv_rtu lm_tcp lm_rtu raw_tcp raw_rtu raw_echo tool_tcp tool_eager tool_null)
declare -A label=(
  [kv_tcp]="kelvane library, MODBUS/TCP"
  [kv_rtu]="kelvane library, RTU over TCP"
  [lm_tcp]="libmodbus, MODBUS/TCP"
  [lm_rtu]="libmodbus RTU back end on a TCP socket (informative)"
  [raw_tcp]="minimal send/recv, MODBUS/TCP (ceiling)"
  [raw_rtu]="minimal send/recv, RTU over TCP (ceiling)"
  [raw_echo]="minimal send/recv against an echo server (machine limit)"
  [tool_tcp]="kelvane tool, -l 0 into a pipe drained every ms (polls/s)"
  [tool_eager]="kelvane tool, -l 0 into a pipe whose reader waits on it (polls/s)"
  [tool_null]="kelvane tool, -l 0 into /dev/null, counted by the slave (polls/s)"
)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Rates: $rounds rounds of ${#cases[@]} cases, ${secs} s each ..." >&2
: >"$work/rates.txt"
for r in $(seq "$rounds"); do
  for c in "${cases[@]}"; do
    v=$(rate "$c")
    [ -n "$v" ] || { echo "run.sh: case $c gave no rate" >&2; exit 1; }
    read -r rv cv sv <<<"$v"
    echo "$r $c $rv ${cv:--} ${sv:--}" >>"$work/rates.txt"
  done
  echo "  round $r done" >&2
done

median_of() { # values on stdin
  sort -g | awk '{v[NR]=$1} END{if(NR==0){print "nan"; exit} if(NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'
}
med() { awk -v c="$1" '$2==c{print $3}' "$work/rates.txt" | median_of; }
cpu_med() { awk -v c="$1" '$2==c && $4!="-"{print $4}' "$work/rates.txt" | median_of; }
slave_cpu_med() { awk -v c="$1" '$2==c && $5!="-"{print $5}' "$work/rates.txt" | median_of; }
# The rate the pair would reach on a processor of its own: one transaction
# per client plus slave processor time. Other load on the machine stretches
# the wall-clock rates but hardly these.
norm_rate() { awk -v c="$1" '$2==c && $4!="-" && $5!="-" && $4+$5>0{print 1e6/($4+$5)}' "$work/rates.txt" | median_of; }
norm_ratio() {
  awk -v a="$1" -v b="$2" '$4=="-" || $5=="-" || $4+$5<=0{next}
    $2==a{x[$1]=1e6/($4+$5)} $2==b{y[$1]=1e6/($4+$5)}
    END{for(r in x) if(r in y) print x[r]/y[r]}' "$work/rates.txt" | median_of | awk '{printf "%.3f\n", $1}'
}
# Median over the rounds of the ratio a/b taken within each round.
ratio() {
  awk -v a="$1" -v b="$2" '$2==a{x[$1]=$3} $2==b{y[$1]=$3} END{for(r in x) if(y[r]>0) print x[r]/y[r]}' \
    "$work/rates.txt" | median_of | awk '{printf "%.3f\n", $1}'
}

# --- Instructions and system calls per transaction --------------------------
# Marginal between two run lengths, so that start-up and connection cancel.
n1=1000
n2=3000
client_cmd() {
  case $1 in
    kv_tcp) echo "$bin/kvclient tcp $port_tcp" ;;
    kv_rtu) echo "$bin/kvclient rtu $port_rtu" ;;
    lm_tcp) echo "$bin/lmclient tcp $port_tcp" ;;
    lm_rtu) echo "$bin/lmclient rtu $port_rtu" ;;
    raw_tcp) echo "$bin/rawclient tcp $port_tcp" ;;
    raw_rtu) echo "$bin/rawclient rtu $port_rtu" ;;
  esac
}
ir_of() { # COUNT CMD...
  local n=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" -n "$n" -w 10 2>&1 >/dev/null |
    awk '/Collected/{print $4}'
}
sys_of() { # FILE COUNT CMD...
  local f=$1 n=$2
  shift 2
  strace -c -f -o "$f" "$@" -n "$n" -w 10 >/dev/null
  awk '$NF=="total"{print $4}' "$f"
}
# Per-call-name difference of two strace -c tables, divided by the count.
sys_detail() {
  awk -v d="$3" 'FNR==1{file++} /^-|^%|total$/{next}
    {name=$NF; c=$4; if(file==1) a[name]=c; else b[name]=c}
    END{for(k in b){v=(b[k]-a[k])/d; if(v>=0.05) printf "%s %.2f, ", k, v} }' "$1" "$2" | sed 's/, $//'
}

count_cases=(kv_tcp kv_rtu lm_tcp lm_rtu raw_tcp raw_rtu)
declare -A ir sc scd
echo "Instruction and system call counts ..." >&2
for c in "${count_cases[@]}"; do
  read -r -a cmd <<<"$(client_cmd "$c")"
  i1=$(ir_of "$n1" "${cmd[@]}")
  i2=$(ir_of "$n2" "${cmd[@]}")
  ir[$c]=$(awk -v a="$i1" -v b="$i2" -v d=$((n2 - n1)) 'BEGIN{printf "%.0f", (b-a)/d}')
  s1=$(sys_of "$work/s1.txt" "$n1" "${cmd[@]}")
  s2=$(sys_of "$work/s2.txt" "$n2" "${cmd[@]}")
  sc[$c]=$(awk -v a="$s1" -v b="$s2" -v d=$((n2 - n1)) 'BEGIN{printf "%.2f", (b-a)/d}')
  scd[$c]=$(sys_detail "$work/s1.txt" "$work/s2.txt" $((n2 - n1)))
done

# The tool polls until it is stopped: run it for two lengths of time and
# divide by the polls it printed.
tool_run() { # SECONDS OUTFILE WRAPPER...
  local t=$1 o=$2
  shift 2
  timeout -s TERM "$t" "$@" "$kelvane" -l 0 "${tool_args[@]}" "$port_tcp" 127.0.0.1 >"$o" 2>/dev/null || true
  grep -c '^-- Polling' "$o" || true
}
p1=$(tool_run 2 "$work/t1.out" valgrind --tool=callgrind --callgrind-out-file="$work/cg1")
p2=$(tool_run 4 "$work/t2.out" valgrind --tool=callgrind --callgrind-out-file="$work/cg2")
ti1=$(awk '/^summary:/{print $2}' "$work/cg1")
ti2=$(awk '/^summary:/{print $2}' "$work/cg2")
ir[tool_tcp]=$(awk -v a="$ti1" -v b="$ti2" -v p="$p1" -v q="$p2" 'BEGIN{if (q == p) print "nan"; else printf "%.0f", (b-a)/(q-p)}')
p1=$(tool_run 1 "$work/t1.out" strace -c -f -o "$work/s1.txt")
p2=$(tool_run 2 "$work/t2.out" strace -c -f -o "$work/s2.txt")
ts1=$(awk '$NF=="total"{print $4}' "$work/s1.txt")
ts2=$(awk '$NF=="total"{print $4}' "$work/s2.txt")
sc[tool_tcp]=$(awk -v a="$ts1" -v b="$ts2" -v p="$p1" -v q="$p2" 'BEGIN{if (q == p) print "nan"; else printf "%.2f", (b-a)/(q-p)}')
scd[tool_tcp]=""
[ "$p2" -gt "$p1" ] && scd[tool_tcp]=$(sys_detail "$work/s1.txt" "$work/s2.txt" $((p2 - p1)))

# --- Heap allocations per transaction ----------------------------------------
echo "Heap allocations ..." >&2
allocs_of() { "$bin/kvclient" "$1" "$2" -n "$3" -w 1 | awk '/^allocs/{print $2}'; }
declare -A al
for m in tcp rtu; do
  p=port_$m
  a1=$(allocs_of "$m" "${!p}" "$n1")
  a2=$(allocs_of "$m" "${!p}" "$n2")
  al[kv_$m]=$(awk -v a="$a1" -v b="$a2" -v d=$((n2 - n1)) 'BEGIN{printf "%.3f", (b-a)/d}')
  al[kv_${m}_total]=$a2
done
# The tool: memcheck's heap summary, which it prints also when the tool is
# ended by a signal.
heap_run() {
  local t=$1 o=$2
  timeout -s TERM "$t" valgrind --tool=memcheck --log-file="$o.vg" \
    "$kelvane" -l 0 "${tool_args[@]}" "$port_tcp" 127.0.0.1 >"$o" 2>/dev/null || true
}
heap_run 2 "$work/h1.out"
heap_run 4 "$work/h2.out"
hp1=$(grep -c '^-- Polling' "$work/h1.out" || true)
hp2=$(grep -c '^-- Polling' "$work/h2.out" || true)
ha1=$(awk '/total heap usage/{gsub(",","",$5); print $5}' "$work/h1.out.vg")
ha2=$(awk '/total heap usage/{gsub(",","",$5); print $5}' "$work/h2.out.vg")
al[tool_tcp]=$(awk -v a="$ha1" -v b="$ha2" -v p="$hp1" -v q="$hp2" 'BEGIN{if (q == p) print "nan"; else printf "%.3f", (b-a)/(q-p)}')
al[tool_total]=$ha2

# --- One-shot wall time ------------------------------------------------------
echo "One-shot wall time, $oneshots runs each ..." >&2
read -r _ once_kv _ once_lm _ once_fail < <(taskset -c 0 "$bin/walltime" "$oneshots" \
  :: "$kelvane" -1 "${tool_args[@]}" "$port_tcp" 127.0.0.1 :: "$bin/lmclient" once "$port_tcp" || true)

# --- Poll-rate accuracy --------------------------------------------------------
# Three runs of 50 intervals each; a burst of other load on CPU 0 shows in one
# of them and the report gives all three, judging the median run.
echo "Poll-rate accuracy ..." >&2
poll_rate_run() { # N: prints "intervals mean_ms mean_error_ms p99_error_ms max_error_ms"
  local f=$work/stamps$1.txt p i
  start_slave "stamp$1" tcp -t "$f"
  p=port_stamp$1
  timeout -s TERM 5.5 taskset -c 0 "$kelvane" -l 100 "${tool_args[@]}" "${!p}" 127.0.0.1 >/dev/null 2>&1 || true
  for i in $(seq 50); do
    [ -s "$f" ] && break
    sleep 0.1
  done
  head -51 "$f" 2>/dev/null | awk '
    NR>1{d=($1-prev)/1e6; s+=d; e=d-100; if(e<0)e=-e; ae[++n]=e} {prev=$1}
    END{ if(n==0){print 0, "nan", "nan", "nan", "nan"; exit}
         m=s/n; for(i=1;i<=n;i++) for(j=i+1;j<=n;j++) if(ae[j]<ae[i]){t=ae[i];ae[i]=ae[j];ae[j]=t}
         k=int(0.99*n+0.999); if(k<1)k=1; err=m-100; if(err<0) err=-err
         printf "%d %.3f %.3f %.3f %.3f\n", n, m, err, ae[k], ae[n] }'
}
: >"$work/pollrate.txt"
for k in 1 2 3; do
  poll_rate_run "$k" >>"$work/pollrate.txt"
done
# The median run by its p99 error.
read -r pr_n pr_mean pr_err pr_p99 pr_max < <(sort -g -k4 "$work/pollrate.txt" | sed -n 2p)

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- Report -------------------------------------------------------------------
r_kv_lm=$(ratio kv_tcp lm_tcp)
r_kv_ceil=$(ratio kv_tcp raw_tcp)
r_kvr_ceil=$(ratio kv_rtu raw_rtu)
r_kvr_lmr=$(ratio kv_rtu lm_rtu)
r_tool_lm=$(ratio tool_tcp lm_tcp)
r_lm_ceil=$(ratio lm_tcp raw_tcp)
r_lmr_ceil=$(ratio lm_rtu raw_rtu)
r_ceil_echo=$(ratio raw_tcp raw_echo)
r_tool_kv=$(ratio tool_tcp kv_tcp)
r_eager_lm=$(ratio tool_eager lm_tcp)
r_null_lm=$(ratio tool_null lm_tcp)
r_null_kv=$(ratio tool_null kv_tcp)
r_eager_null=$(ratio tool_eager tool_null)
n_kv_lm=$(norm_ratio kv_tcp lm_tcp)
n_kv_ceil=$(norm_ratio kv_tcp raw_tcp)
n_kvr_ceil=$(norm_ratio kv_rtu raw_rtu)
n_kvr_lmr=$(norm_ratio kv_rtu lm_rtu)
n_null_lm=$(norm_ratio tool_null lm_tcp)
n_null_kv=$(norm_ratio tool_null kv_tcp)
n_lm_ceil=$(norm_ratio lm_tcp raw_tcp)
n_ceil_echo=$(norm_ratio raw_tcp raw_echo)
r_once=$(awk -v a="${once_kv:-0}" -v b="${once_lm:-0}" 'BEGIN{if (b > 0) printf "%.3f", a/b; else print "nan"}')

verdict() { # VALUE OP LIMIT
  awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN{
    if (v !~ /^-?[0-9]+(\.[0-9]+)?$/) { print "not measured"; exit }
    ok = (op==">=") ? (v+0>=l) : (v+0<=l); print ok ? "met" : "NOT met"}'
}

# MODBUS/TCP Security beside plain MODBUS/TCP, in the same run (its own
# slave, made with OpenSSL; left out where OpenSSL's headers are missing).
if pkg-config --exists openssl 2>/dev/null; then
  "$bench/tls_bench.sh" -r "$rounds" >"$work/tls.txt" 2>"$work/tls.err" \
    || echo "tls_bench.sh failed: $(tail -n 1 "$work/tls.err")" >"$work/tls.txt"
else
  echo "not measured: no OpenSSL development files" >"$work/tls.txt"
fi
{
  echo "<!-- SPDX-License-Identifier: MIT -->"
  echo "# kelvane bench results"
  echo
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs, kernel $(uname -r), libmodbus $(pkg-config --modversion libmodbus)."
  echo "Reading 10 holding registers from slave 1 over loopback; the slave is libmodbus (bench/slave.c)."
  echo "Client and slave pinned to CPU 0; $rounds rounds, cases interleaved, ${secs} s per case."
  echo "Load average before: $load_before; after: $load_after."
  echo "The tool's command line: kelvane -l 0 -r 1 -c 10 -p PORT 127.0.0.1 (options before the host)."
  echo
  echo "## Rates (median over the rounds)"
  echo
  echo "| Case | per second | client CPU us per transaction | slave CPU us per transaction | per CPU-second of client and slave |"
  echo "|---|---:|---:|---:|---:|"
  for c in "${cases[@]}"; do
    cm=$(cpu_med "$c")
    [ "$cm" = nan ] && cm=- || cm=$(printf '%.2f' "$cm")
    sm=$(slave_cpu_med "$c")
    [ "$sm" = nan ] && sm=- || sm=$(printf '%.2f' "$sm")
    nr=$(norm_rate "$c")
    [ "$nr" = nan ] && nr=- || nr=$(printf '%.0f' "$nr")
    printf '| %s | %.0f | %s | %s | %s |\n' "${label[$c]}" "$(med "$c")" "$cm" "$sm" "$nr"
  done
  echo
  echo "The machine's speed can change during a run (other work on it, or on its host); a median of rates"
  echo "over the rounds may then mix the phases. The ratios below are taken within each round."
  echo
  echo "## Ratios (median of the per-round ratios)"
  echo
  echo "| Ratio | value | target |"
  echo "|---|---:|---|"
  echo "| library MODBUS/TCP / libmodbus MODBUS/TCP | $r_kv_lm | >= 1.30: $(verdict "$r_kv_lm" ">=" 1.30) |"
  echo "| library MODBUS/TCP / ceiling | $r_kv_ceil | >= 0.95: $(verdict "$r_kv_ceil" ">=" 0.95) |"
  echo "| library RTU over TCP / ceiling | $r_kvr_ceil | >= 0.93: $(verdict "$r_kvr_ceil" ">=" 0.93) |"
  echo "| library RTU over TCP / libmodbus RTU back end on a socket | $r_kvr_lmr | informative: libmodbus $(pkg-config --modversion libmodbus) has no RTU-over-TCP context |"
  echo "| tool polls / libmodbus MODBUS/TCP transactions | $r_tool_lm | >= 1.0: $(verdict "$r_tool_lm" ">=" 1.0) |"
  echo "| tool polls / library MODBUS/TCP transactions | $r_tool_kv | |"
  echo "| tool polls, reader woken by every poll / libmodbus MODBUS/TCP | $r_eager_lm | the wake-up of the reader on the other CPU is paid by the writer |"
  echo "| tool polls into /dev/null / libmodbus MODBUS/TCP | $r_null_lm | >= 1.15: $(verdict "$r_null_lm" ">=" 1.15) |"
  echo "| tool polls into /dev/null / library MODBUS/TCP | $r_null_kv | printing and the flush per poll |"
  echo "| tool polls, reader woken by every poll / into /dev/null | $r_eager_null | waking the reader |"
  echo "| libmodbus MODBUS/TCP / ceiling | $r_lm_ceil | |"
  echo "| libmodbus RTU back end on a socket / ceiling | $r_lmr_ceil | |"
  echo "| ceiling MODBUS/TCP / echo server | $r_ceil_echo | |"
  echo
  echo "## The same ratios per processor time (client plus slave, median of the per-round ratios)"
  echo
  echo "Both ends share CPU 0 and, when nothing else runs there, the pair's processor time per transaction"
  echo "is its wall time per transaction; these ratios are what the rates would give on an otherwise idle CPU."
  echo
  echo "| Ratio | value | target |"
  echo "|---|---:|---|"
  echo "| library MODBUS/TCP / libmodbus MODBUS/TCP | $n_kv_lm | >= 1.30: $(verdict "$n_kv_lm" ">=" 1.30) |"
  echo "| library MODBUS/TCP / ceiling | $n_kv_ceil | >= 0.95: $(verdict "$n_kv_ceil" ">=" 0.95) |"
  echo "| library RTU over TCP / ceiling | $n_kvr_ceil | >= 0.93: $(verdict "$n_kvr_ceil" ">=" 0.93) |"
  echo "| library RTU over TCP / libmodbus RTU back end on a socket | $n_kvr_lmr | informative |"
  echo "| tool polls into /dev/null / libmodbus MODBUS/TCP | $n_null_lm | >= 1.15: $(verdict "$n_null_lm" ">=" 1.15) |"
  echo "| tool polls into /dev/null / library MODBUS/TCP | $n_null_kv | |"
  echo "| libmodbus MODBUS/TCP / ceiling | $n_lm_ceil | |"
  echo "| ceiling MODBUS/TCP / echo server | $n_ceil_echo | |"
  echo
  echo "## Work per transaction (marginal between two run lengths)"
  echo
  echo "Instructions: valgrind callgrind, user space of the client only (libc included)."
  echo "System calls: strace -c -f. Clients: $n1 and $n2 transactions; the tool: its printed polls over two run times."
  echo
  echo "| Case | instructions | system calls | calls by name |"
  echo "|---|---:|---:|---|"
  for c in "${count_cases[@]}" tool_tcp; do
    l=${label[$c]}
    [ "$c" = tool_tcp ] && l="kelvane tool, -l 0, per poll (output to a file)"
    echo "| $l | ${ir[$c]} | ${sc[$c]} | ${scd[$c]} |"
  done
  echo
  echo "System calls per transaction, library over MODBUS/TCP: ${sc[kv_tcp]} (target <= 2: $(verdict "${sc[kv_tcp]}" "<=" 2));"
  echo "instructions: ${ir[kv_tcp]} (target <= 700: $(verdict "${ir[kv_tcp]}" "<=" 700)); tool, per poll: ${sc[tool_tcp]} (target <= 3: $(verdict "${sc[tool_tcp]}" "<=" 3))."
  echo
  echo "## Heap allocations"
  echo
  echo "| Case | per transaction after the first | total in the longer run |"
  echo "|---|---:|---:|"
  echo "| library MODBUS/TCP (counting malloc in the client) | ${al[kv_tcp]} | ${al[kv_tcp_total]} |"
  echo "| library RTU over TCP (the same) | ${al[kv_rtu]} | ${al[kv_rtu_total]} |"
  echo "| tool, -l 0 (valgrind memcheck heap summary) | ${al[tool_tcp]} | ${al[tool_total]} |"
  echo
  echo "Target 0 per transaction: $(verdict "${al[kv_tcp]}" "<=" 0) (MODBUS/TCP), $(verdict "${al[kv_rtu]}" "<=" 0) (RTU over TCP), $(verdict "${al[tool_tcp]}" "<=" 0) (tool)."
  echo
  echo "## One-shot wall time (median of $oneshots runs each, alternating)"
  echo
  echo "| Command | ms |"
  echo "|---|---:|"
  echo "| kelvane -1 -r 1 -c 10 -p PORT 127.0.0.1 | $once_kv |"
  echo "| libmodbus one-shot client (connect, read, print, close) | $once_lm |"
  echo
  echo "Ratio $r_once (target <= 1.0: $(verdict "$r_once" "<=" 1.0)); failed runs: $once_fail."
  echo
  echo "## Poll-rate accuracy, -l 100"
  echo
  echo "Intervals between successive requests as the slave received them; three runs of 50 intervals,"
  echo "the tool pinned to CPU 0 like the slave."
  echo
  echo "| run | intervals | mean interval ms | mean error ms | p99 error ms | max error ms |"
  echo "|---|---:|---:|---:|---:|---:|"
  awk '{printf "| %d | %s | %s | %s | %s | %s |\n", NR, $1, $2, $3, $4, $5}' "$work/pollrate.txt"
  echo
  echo "Median run (by p99 error): mean error $pr_err ms, p99 error $pr_p99 ms."
  echo "Targets: mean within 0.2 ms: $(verdict "$pr_err" "<=" 0.2); p99 within 1 ms: $(verdict "$pr_p99" "<=" 1.0)."
  echo
  cat "$work/serial.md"
  echo "## MODBUS/TCP Security"
  echo
  echo "Targets: TLS / plain polls per second >= 0.80; 2 system calls per TLS transaction;"
  echo "a reconnect with session resumption / one with a full handshake <= 0.5."
  echo
  echo '```'
  cat "$work/tls.txt"
  echo '```'
  echo
  echo "## Notes"
  echo
  echo "- libmodbus $(pkg-config --modversion libmodbus) has no RTU-over-TCP context; the RTU-over-TCP target is the ceiling."
  echo "  Its row above is libmodbus's RTU back end handed a connected TCP socket (modbus_set_socket), for information."
  echo "- Ceiling: one blocking send and one blocking recv per transaction, no time-out, no stale-input discard."
  echo "  The library makes the same two calls, bounded by the kernel's time-out; it waits on the socket only for"
  echo "  a reply that comes in pieces, and cleans the input only after a failure or bytes behind a reply."
  echo "- The tool flushes stdout after every poll (one write per poll). Into a pipe whose reader sleeps on it,"
  echo "  every such write wakes the reader on the other CPU; that wake-up is charged to the writer. The"
  echo "  'drained every ms' reader takes what has gathered once a millisecond, so the tool's own work is measured."
  echo "- Client CPU: the client's user and system time per transaction (getrusage), from the timed loop only;"
  echo "  for the tool into /dev/null the scheduler's account of its run (start-up included). Slave CPU: the slave's"
  echo "  own time from the connection's first request to its end."
  echo
  echo "## Raw rates"
  echo
  echo '```'
  echo "round case per_second client_cpu_us slave_cpu_us"
  cat "$work/rates.txt"
  echo '```'
} >"$report"

echo "Report written to $report" >&2
cat "$report"
