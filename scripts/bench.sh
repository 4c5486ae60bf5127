#!/usr/bin/env bash
# The installation benchmark (not a test; CI does not run it):
#
#   bash scripts/bench.sh
#
# Builds the benchmark's product files (tools/make_bench_payload.py, 110 MB and
# a smaller set), Setup.exe around each (MV_PRODUCT_MANIFEST) in a build tree
# of its own, and two NSIS installers of the same files (bzip2 and LZMA, both
# solid). Then, RUNS times each, in a fresh Wine prefix per run with one hidden
# window held open (scripts/e2e-session.sh), so that Wine's desktop start-up is
# not timed: Setup.exe's Fast installation through the wizard driver and a
# second installation over it, the two NSIS installers silent, and Setup.exe
# with the small payload. Then, once and not timed, the flushes of a first and
# a second installation, counted through Wine's relay channel. Prints medians
# and ratios of every figure, the flush counts, the payload reader's own
# benchmark (payload_bench), and RUNS times in one session the stored toolbar
# layouts' load, work and teardown (toolbar_bench). Everything it makes stays in its scratch folder;
# each prefix is removed after its run.
#
# Settings: MV_BENCH_DIR (scratch folder, default build/bench), MV_BENCH_RUNS
# (default 3), MV_BENCH_MEGABYTES and MV_BENCH_SMALL_MEGABYTES (110 and 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runs=${MV_BENCH_RUNS:-3}
megabytes=${MV_BENCH_MEGABYTES:-110}
small_megabytes=${MV_BENCH_SMALL_MEGABYTES:-30}
work=${MV_BENCH_DIR:-$top/build/bench}
mkdir -p "$work"
work=$(readlink -f "$work")
rm -f "$work/slow-answers.txt"
build=$work/build
results=$work/results.tsv
say() { echo "bench: $*" >&2; }

command -v makensis >/dev/null || apt-get install -y nsis >/dev/null
deps=$(bash scripts/bootstrap.sh | tail -n 1)

# A Linux path as the Windows programs see it (drive Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

configure() {
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-win64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$top/tools/wine-run" \
    -DMV_DEPS_PREFIX="$deps" -DMV_BUILD_TESTS=OFF -DMV_PRODUCT_MANIFEST="${1:-}" >/dev/null
}
jobs=${MV_JOBS:-$(nproc)}

say "building the tools and the product's stand-ins"
configure ""
cmake --build "$build" -j "$jobs" --target orvanta_program orvanta_uninstaller dsetup_standard \
  wizard_driver_program payload_bench toolbar_bench >/dev/null
driver=$build/setup/WizardDriver.exe
program=$(find "$build/standin/product/orvanta_program" -name Orvanta.exe | head -n 1)
uninstaller=$(find "$build/standin/product" -maxdepth 1 -name Uninstall.exe | head -n 1)
dsetup=$(find "$build/standin/dsetup" -name DSetup.dll -path '*standard*' | head -n 1)

# Per payload size: the files, a manifest with the product's program,
# uninstaller and DirectX setup added, Setup.exe, and (big one) the NSIS peers.
make_set() {
  local name=$1 size=$2 files=$work/files-$1
  if [ ! -f "$files/manifest.txt" ] || [ "$(cat "$files/megabytes" 2>/dev/null)" != "$size" ]; then
    rm -rf "$files"
    python3 tools/make_bench_payload.py "$files" --megabytes "$size"
    echo "$size" > "$files/megabytes"
  fi
  {
    echo "$program | <InstallPath> | program"
    echo "$uninstaller | <InstallPath> | uninstaller"
    echo "$dsetup | <Temporary> | temporary"
    sed "s#^#$files/#" "$files/manifest.txt"
  } > "$work/$name.manifest"
  configure "$work/$name.manifest"
  cmake --build "$build" -j "$jobs" --target setup_program >/dev/null
  cp "$build/setup/Setup.exe" "$work/Setup-$name.exe"
  cp "$build/standin/product/payload/payload.bz2" "$work/payload-$name.bz2"
}
say "building Setup.exe around $megabytes MB and $small_megabytes MB of files"
make_set big "$megabytes"
make_set small "$small_megabytes"
configure ""
for c in bzip2 lzma; do
  python3 tools/make_bench_nsis.py "$work/big.manifest" "$work/nsis-$c.nsi.new" --compressor "$c" \
    --output "$work/nsis-$c.exe"
  # An installer of the same script and files is not made again.
  if [ -f "$work/nsis-$c.exe" ] && cmp -s "$work/nsis-$c.nsi.new" "$work/nsis-$c.nsi"; then
    rm "$work/nsis-$c.nsi.new"
  else
    mv "$work/nsis-$c.nsi.new" "$work/nsis-$c.nsi"
    makensis -V1 "$work/nsis-$c.nsi" >/dev/null
  fi
done

# Samples the peak anonymous (private) memory of the Windows program named
# $2 in the prefix $1 every 20 ms until the file $3 exists; prints it in MB.
sample_memory() {
  local prefix=$1 name=$2 stop=$3 peak=0 pid kb
  while [ ! -e "$stop" ]; do
    for pid in $(pgrep -f "$name" 2>/dev/null || true); do
      # The program itself (Wine names a process by its executable), not
      # the driver or a shell that has its name among their arguments.
      tr '\0' '\n' 2>/dev/null < "/proc/$pid/cmdline" | head -n 1 | grep -q "$name" || continue
      tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qx "WINEPREFIX=$prefix" || continue
      kb=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ "${kb:-0}" -gt "$peak" ] && peak=$kb
    done
    sleep 0.02
  done
  echo $((peak / 1024))
}

session=$work/session
start_session() {
  bash scripts/e2e-session.sh start "$session" "$driver" 2>/dev/null
  # shellcheck disable=SC1091
  . "$session/wine/env"
  export MV_WINE_ENV=$session/wine/env
  prefix=$WINEPREFIX
}
stop_session() {
  bash scripts/e2e-session.sh stop "$session" 2>/dev/null || true
  rm -rf "$session/wine/prefix"
}
# On any way out: the memory sampler ends and the last session goes.
trap 'touch "$work/memory.stop"; stop_session' EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
record() { printf '%s\t%s\n' "$1" "$2" >> "$results"; }

# One Setup.exe run through the wizard: records install time, slowest answer,
# whole run and peak memory under the label $2.
run_setup() {
  local exe=$1 label=$2 out=$work/driver-${2// /-}.out stop=$work/memory.stop
  rm -f "$stop"
  sample_memory "$prefix" "Setup-" "$stop" > "$work/memory.out" &
  local sampler=$! t0 t1
  t0=$(now)
  tools/wine-run "$driver" "$(winpath "$exe")" next fast next timed-install next exit wait \
    > "$out" 2>&1 || { cat "$out" >&2; }
  t1=$(now)
  touch "$stop"
  wait "$sampler"
  grep -q 'install: done' "$out" || { say "$label: the installation failed"; cat "$out" >&2; }
  local line
  line=$(tr -d '\r' < "$out" | sed -n 's/^driver: timed install: \([0-9.]*\) s, slowest WM_NULL answer \([0-9]*\) ms, in the registration step \([0-9]*\) ms/\1 \2 \3/p')
  read -r seconds answer registration <<< "$line"
  record "$label install s" "$seconds"
  record "$label slowest answer ms" "$answer"
  record "$label registration answer ms" "$registration"
  # The answers slower than 250 ms, with the status shown right after each.
  tr -d '\r' < "$out" | sed -n "s/^driver: slow answer: /$label: /p" >> "$work/slow-answers.txt"
  record "$label whole run s" "$(elapsed "$t0" "$t1")"
  record "$label peak private MB" "$(cat "$work/memory.out")"
}

run_nsis() {
  local exe=$1 label=$2 stop=$work/memory.stop t0 t1
  rm -f "$stop"
  sample_memory "$prefix" "$(basename "$exe")" "$stop" > "$work/memory.out" &
  local sampler=$!
  t0=$(now)
  tools/wine-run "$exe" /S '/D=C:\Bench\Orvanta' </dev/null >/dev/null 2>&1 ||
    say "$label: exit code $?"
  t1=$(now)
  touch "$stop"
  wait "$sampler"
  [ -f "$prefix/drive_c/Bench/Orvanta/Bin/lib00.dll" ] ||
    say "$label: the files are not installed"
  record "$label whole run s" "$(elapsed "$t0" "$t1")"
  record "$label peak private MB" "$(cat "$work/memory.out")"
}

rm -f "$results"
for run in $(seq "$runs"); do
  say "run $run of $runs"
  start_session
  run_setup "$work/Setup-big.exe" "setup first"
  run_setup "$work/Setup-big.exe" "setup second"
  stop_session
  for c in bzip2 lzma; do
    start_session
    run_nsis "$work/nsis-$c.exe" "nsis $c"
    stop_session
  done
  start_session
  run_setup "$work/Setup-small.exe" "setup small"
  stop_session
done

# The flushes of one installation (FlushFileBuffers, and the opens and moves
# that write through), counted rather than timed, so that the figure does not
# depend on how busy the machine is: in a session of its own after the timed
# runs, Wine's relay channel, limited to the few calls that can make Windows
# wait for the disk, logs each of them (tools/count_relay_flushes.py).
count_flushes() {
  local exe=$1 label=$2 out=$work/driver.out log=$work/relay.log kind n
  WINEDEBUG=-all,+relay tools/wine-run "$driver" "$(winpath "$exe")" next fast next timed-install \
    next exit wait > "$out" 2> "$log" || cat "$out" >&2
  grep -q 'install: done' "$out" || say "$label: the installation failed"
  while IFS=$'\t' read -r kind n; do record "$label $kind" "$n"; done \
    < <(python3 tools/count_relay_flushes.py "$log")
  rm -f "$log"
}
say "counting the flushes"
start_session
tools/wine-run reg add 'HKCU\Software\Wine\Debug' /v RelayInclude \
  /d "$(python3 tools/count_relay_flushes.py --relay-include)" /f </dev/null >/dev/null 2>&1
count_flushes "$work/Setup-big.exe" "count first"
count_flushes "$work/Setup-big.exe" "count second"
stop_session

# The payload reader alone: decoding, the whole-stream test and extraction,
# on every core and on one. It extracts onto the session's own drive (D:),
# whose root only its owner may change: the extraction checks each level
# from the drive's root, and Z: (the host's root) leads to the scratch
# folder through whatever lies above it, /tmp among others.
start_session
for threads in 0 1; do
  MV_DECODER_THREADS=$threads tools/wine-run "$build/setup/payload_bench.exe" \
    "$(winpath "$work/payload-big.bz2")" "$runs" 'D:\payload_bench' \
    > "$work/payload_bench-$threads.out" 2>&1 || cat "$work/payload_bench-$threads.out" >&2
done
stop_session
rm -rf "$session/drive_d/payload_bench"

# Stored toolbar layouts of many control buttons, each loaded, worked and torn
# down in one toolbar; every run in the same session (the program makes its
# own registry key and removes it).
start_session
for run in $(seq "$runs"); do
  tools/wine-run "$build/mfcext/toolbar_bench.exe" > "$work/toolbar_bench.out" 2>&1 ||
    cat "$work/toolbar_bench.out" >&2
  while IFS=$'\t' read -r label seconds; do record "toolbar $label" "$seconds"; done \
    < <(tr -d '\r' < "$work/toolbar_bench.out" | grep -P '\t')
done
stop_session

debug_sections=$(x86_64-w64-mingw32-objdump -h "$work/Setup-big.exe" | grep -c ' \.debug_' || true)
files=$(grep -c . "$work/big.manifest")
python3 - "$results" "$work" "$debug_sections" "$megabytes" "$small_megabytes" "$files" <<'EOF'
import os, statistics, sys
results, work, debug_sections, big, small, files = sys.argv[1:]
values = {}
for line in open(results):
    label, _, value = line.rstrip("\n").partition("\t")
    try:
        values.setdefault(label, []).append(float(value))
    except ValueError:
        values.setdefault(label, [])
def med(label):
    v = values.get(label) or []
    return statistics.median(v) if v else float("nan")
def runs(label):
    return " ".join(f"{x:g}" for x in values.get(label, []))
print(f"Installation benchmark: {big} MB of files ({small} MB for the second size); medians of "
      f"{len(values.get('setup first install s', []))} runs, each in a fresh Wine prefix")
print()
print(f"{'':44} {'median':>9}  runs")
for label in ["setup first install s", "setup first whole run s", "setup second install s",
              "setup second whole run s", "nsis bzip2 whole run s", "nsis lzma whole run s",
              "setup first slowest answer ms", "setup second slowest answer ms",
              "setup first peak private MB", "setup small peak private MB",
              "nsis bzip2 peak private MB", "nsis lzma peak private MB"]:
    print(f"{label:44} {med(label):9.2f}  {runs(label)}")
print()
# Ratios are taken within each run, whose installations ran one after the
# other on the same machine, and their median is given: a busy machine slows
# a whole run, not one side of a ratio.
def ratio(a, b):
    pairs = list(zip(values.get(a, []), values.get(b, [])))
    r = [x / y for x, y in pairs if y > 0]
    return (statistics.median(r) if r else float("nan")), " ".join(f"{x:.2f}" for x in r)
first = med("setup first install s")
print("Goal 1: Setup.exe's Fast installation against NSIS (whole runs, process start to end)")
for c, name in (("bzip2", "bzip2"), ("lzma", "LZMA ")):
    whole_r, whole_runs = ratio("setup first whole run s", f"nsis {c} whole run s")
    step_r, _ = ratio("setup first install s", f"nsis {c} whole run s")
    print(f"  Setup / NSIS {name}: {whole_r:.2f} (runs {whole_runs}; install step alone {step_r:.2f})")
print("Goal 2: installing over the first installation")
second_r, second_runs = ratio("setup second install s", "setup first install s")
print(f"  second / first install step: {second_r:.2f} (runs {second_runs}; medians "
      f"{med('setup second install s'):.2f} s against {first:.2f} s)")
print("Goal 3: slowest answer to WM_NULL during an installation")
print(f"  {max(values.get('setup first slowest answer ms', [0]) + values.get('setup second slowest answer ms', [0])):.0f} ms "
      "(the slowest of all runs, but for the registration step)")
print(f"  registration step, which blocks on purpose: {max(values.get('setup first registration answer ms', [0]) + values.get('setup second registration answer ms', [0])):.0f} ms")
slow_answers = os.path.join(sys.argv[2], "slow-answers.txt")
if os.path.exists(slow_answers):
    with open(slow_answers, encoding="utf-8", errors="replace") as slow:
        for line in slow:
            print(f"  over 250 ms: {line.rstrip()}")
print(f"Flushes per installation ({files} files; counted by Wine's relay channel in a run of "
      "their own, not timed)")
def counted(which, kind):
    return (values.get(f"count {which} {kind}") or [float("nan")])[0]
for which in ("first", "second"):
    total = counted(which, "flushes")
    print(f"  {which + ' installation:':22} {total:5.0f} ({total / int(files):.2f} a file): "
          f"{counted(which, 'flush calls'):.0f} FlushFileBuffers, "
          f"{counted(which, 'write-through opens'):.0f} write-through opens, "
          f"{counted(which, 'write-through moves'):.0f} write-through moves")
    print(f"  {'':22} of them {counted(which, 'refused flush calls'):.0f} volume flushes that "
          "Wine refused, one a group, each file of the group then flushed on its own")
print("Goal 4: memory and the shipped program")
print(f"  peak private memory: {med('setup first peak private MB'):.0f} MB at {big} MB of files, "
      f"{med('setup small peak private MB'):.0f} MB at {small} MB")
for name in ("big", "small"):
    exe = os.path.join(work, f"Setup-{name}.exe")
    payload = os.path.join(work, f"payload-{name}.bz2")
    print(f"  Setup-{name}.exe: {os.path.getsize(exe) / 1e6:.1f} MB "
          f"(payload {os.path.getsize(payload) / 1e6:.1f} MB)")
print(f"  debug sections in the shipped Setup.exe: {debug_sections}")
print("Goal 5: the payload reader (payload_bench, medians)")
for threads, what in (("0", "every core"), ("1", "one thread")):
    print(f"  {what}:")
    for line in open(os.path.join(work, f"payload_bench-{threads}.out"), errors="replace"):
        print("    " + line.rstrip())
print("Goal 6: stored toolbar layouts (toolbar_bench; medians in seconds, one new toolbar each)")
steps = ["load", "40 operations", "teardown"]
print(f"  {'':34}" + "".join(f"{step:>15}" for step in steps) + f"{'objects':>10}")
for layout in ["256 sliders", "128 sliders", "256 edit boxes", "256 plain buttons",
               "128 plain buttons", "combo with item data", "combo without item data",
               "combo of half the items", "256 combos sharing the items",
               "a menu level of the most items", "a menu level of half the items",
               "items of the most levels", "items of half the levels", "the most objects",
               "half the objects", "the most objects rebuilt", "half the objects rebuilt",
               "256 menu buttons of 100 items"]:
    print(f"  {layout:34}" +
          "".join(f"{med(f'toolbar {layout}: {step}'):15.3f}" for step in steps) +
          f"{med(f'toolbar {layout}: objects'):10.0f}")
print(f"  (the bounds of a stored layout: {med('toolbar buttons'):.0f} buttons in a toolbar's list, "
      f"{med('toolbar items'):.0f} items in a menu level,\n"
      f"   {med('toolbar levels'):.0f} levels of items, {med('toolbar objects'):.0f} objects, "
      f"{med('toolbar combo items'):.0f} combo-box items)")
# Each bound against half of it: about 2 where the work grows in proportion.
pairs = [("256 sliders", "128 sliders", "sliders, the most / half the buttons"),
         ("256 plain buttons", "128 plain buttons", "plain buttons, the most / half"),
         ("combo with item data", "combo of half the items", "combo, all / half the items"),
         ("a menu level of the most items", "a menu level of half the items",
          "menu level, the most / half the items"),
         ("items of the most levels", "items of half the levels", "item levels, the most / half"),
         ("the most objects", "half the objects", "objects, the most / half"),
         ("the most objects rebuilt", "half the objects rebuilt",
          "rebuilt objects, the most / half")]
for step in ("load", "teardown"):
    for a, b, what in pairs:
        r, r_runs = ratio(f"toolbar {a}: {step}", f"toolbar {b}: {step}")
        print(f"  {what}, {step}: {r:.1f} (runs {r_runs})")
for a, b, what in (("256 sliders: load", "256 plain buttons: load", "256 sliders / plain buttons, load"),
                   ("256 sliders: 40 operations", "256 plain buttons: 40 operations",
                    "256 sliders / plain buttons, 40 operations"),
                   ("combo with item data: teardown", "combo without item data: teardown",
                    "combo teardown, with / without item data"),
                   ("256 combos sharing the items: load", "combo with item data: load",
                    "load, 256 combos / one combo of the same items"),
                   ("256 combos sharing the items: teardown", "combo with item data: teardown",
                    "teardown, 256 combos / one combo of the same items")):
    r, r_runs = ratio(f"toolbar {a}", f"toolbar {b}")
    print(f"  {what}: {r:.1f} (runs {r_runs})")
print("  (each slider and combo box hooks the toolbar: every message to the toolbar passes\n"
      "   through every hook, so their load grows with the square of them; under Wine each\n"
      "   subclass also costs a server call (GetPropW) for each message, which Windows does not)")
EOF
