# Shared by the benchmarks: the built program, a scratch folder, the test trees and the stopwatch.

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
install_packages time perl
build_program

program=$project_root/build/kelvarium
work=$(mktemp -d -p "${WORK:-${TMPDIR:-/tmp}}")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# Prints the command's wall seconds and peak KiB. What earlier commands wrote is on the disk before it starts.
measure() {
  sync
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -o "$work/memory" -f %M "$@" >"$work/output" 2>&1; then
    tail "$work/output" >&2
    echo "failed: $*" >&2
    exit 2
  fi
  awk -v start="$start" -v end="$EPOCHREALTIME" '{ print end - start, $1 }' "$work/memory"
}

median() { # COLUMN
  awk -v column="$1" '{ print $column }' | sort -g | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'
}

print_heading() { # PEER
  printf '%-12s %10s %10s %6s %10s\n' '' kelvarium "$1" ratio memory
}

# One row under that heading, from two files of measurements, which it removes.
report_ratio() { # NAME OUR_FILE THEIR_FILE
  echo "$(median 1 <"$2") $(median 1 <"$3") $(median 2 <"$2")" |
    awk -v name="$1" '{ printf "%-12s %8.2f s %8.2f s %6.2f %6.0f MiB\n", name, $1, $2, $1 / $2, $3 / 1024 }'
  rm "$2" "$3"
}

# Copies the regular files of the sources, as many as fit into MEGABYTES (0: all).
make_real_tree() { # FOLDER MEGABYTES SOURCE...
  local folder=$1 limit=$(($2 > 0 ? $2 * 1000000 : 1 << 62)) sources=("${@:3}")
  mkdir "$folder"
  { find "${sources[@]}" -type f -readable -printf '%s %p\0' 2>/dev/null || true; } |
    perl -0ne 'BEGIN { $room = shift } ($size, $name) = split / /, $_, 2; $room -= $size, print $name if $size <= $room' "$limit" |
    xargs -0 cp --parents --no-preserve=mode -t "$folder"
}

# Files of 32 to 256 random letters, a thousand to a folder.
make_tiny_tree() { # FOLDER COUNT
  mkdir "$1"
  perl -e 'my ($root, $count) = @ARGV;
    srand 1;
    for my $i (0 .. $count - 1) {
      my $folder = sprintf "%s/%04d", $root, $i / 1000;
      mkdir $folder;
      open my $file, ">", sprintf("%s/%07d.txt", $folder, $i) or die $!;
      print $file map { chr 97 + rand 26 } 1 .. 32 + int rand 225;
    }' "$1" "$2"
}
