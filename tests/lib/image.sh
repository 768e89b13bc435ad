# Helpers for the tests of kovalin --image: images built with mtools as sticks are
# written, and read back with an independent reader. Source after common.sh.
export MTOOLS_SKIP_CHECK=1
export LC_ALL=C.UTF-8

# image_put IMG DIR NAME...: files of those names (random bytes, a few KB each) copied
# into DIR ("" for the root) in the order given; "/NAME" makes the folder NAME instead.
image_put() {
  local img="$1" dir="$2" name
  shift 2
  mkdir -p "$SCRATCH/put"
  for name in "$@"; do
    if [[ $name == /* ]]; then
      mmd -i "$img" "::/${dir:+$dir/}${name#/}"
      continue
    fi
    head -c $((RANDOM % 5000 + 1)) /dev/urandom >"$SCRATCH/put/$name"
    mcopy -i "$img" "$SCRATCH/put/$name" "::/${dir:+$dir/}"
    rm -f "$SCRATCH/put/$name"
  done
}

# image_order IMG [DIR]: the names of DIR as mdir reads them from the image, in the
# order of their entries; folders with a trailing "/".
image_order() {
  local img="$1" dir="${2:-}"
  dir="${dir#/}"; dir="${dir%/}"
  local prefix="::/"
  [ -n "$dir" ] && prefix="::/$dir/"
  mdir -a -b -i "$img" "$prefix" | while IFS= read -r line; do
    printf '%s\n' "${line#"$prefix"}"
  done
}

# image_dump IMG OUT: every file of the image copied out, with its date.
image_dump() {
  rm -rf "$2"; mkdir -p "$2"
  mcopy -s -n -m -i "$1" "::/*" "$2/" 2>/dev/null || true
}

# image_meta_bytes IMG: the bytes of the boot sector, the reserved sectors and every
# FAT copy (the run never writes them).
image_meta_bytes() {
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(512)
bps, = struct.unpack_from('<H', b, 11); res, = struct.unpack_from('<H', b, 14)
fats = b[16]; f16, = struct.unpack_from('<H', b, 22); f32, = struct.unpack_from('<I', b, 36)
print(bps * (res + fats * (f16 or f32)))
PY
}

# image_unchanged_meta BEFORE AFTER: fails unless boot sector and FATs are identical.
image_unchanged_meta() {
  local n
  n="$(image_meta_bytes "$1")"
  cmp -n "$n" "$1" "$2" >/dev/null || fail "the boot sector or a FAT changed"
}

# image_mounted_refused WHAT IMG TARGET WORDS: with IMG mounted, kovalin --image=TARGET
# (IMG or its loop device) exits 20 saying WORDS (a grep pattern) and leaves IMG as it was.
image_mounted_refused() {
  local what="$1" img="$2" target="$3" words="$4" sum rc=0
  sum="$(sha256sum <"$img")"
  "$KOVALIN" --image="$target" 2>"$SCRATCH/m.err" || rc=$?
  [ "$rc" -eq 20 ] || fail "$what: exit $rc: $(cat "$SCRATCH/m.err")"
  grep -q "$words" "$SCRATCH/m.err" || fail "$what: $(cat "$SCRATCH/m.err")"
  [ "$sum" = "$(sha256sum <"$img")" ] || fail "$what: the image changed"
  echo "ok: $what: $(cat "$SCRATCH/m.err")"
}
