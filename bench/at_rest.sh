# What a process costs at rest, for the figures scripts; sourced, not run.

# Nanoseconds on a CPU, all threads: the scheduler's own count, finer than clock ticks
# (4 s at 100 ticks a second would give the floor's 2 % as 8 +- 1 ticks).
cpu_ns() { { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{n += $1} END {printf "%.0f\n", n}'; }
# Voluntary context switches, all threads: each is a sleep that something ended.
switches() {
  { cat /proc/"$1"/task/*/status 2>/dev/null || true; } |
    awk '/^voluntary_ctxt_switches:/ {n += $2} END {printf "%.0f\n", n}'
}

# rest PID: "CPU WAKEUPS" over the next 4 s: the share of one core in % and the wake-ups
# per second.
rest() {
  local t0 t1 s0 s1 w0 w1
  t0=$(cpu_ns "$1")
  s0=$(switches "$1")
  w0=$(date +%s%N)
  sleep 4
  t1=$(cpu_ns "$1")
  s1=$(switches "$1")
  w1=$(date +%s%N)
  echo "$(echo "scale=2; 100 * ($t1 - $t0) / ($w1 - $w0)" | bc)" \
    "$(echo "scale=2; 1000000000 * ($s1 - $s0) / ($w1 - $w0)" | bc)"
}
