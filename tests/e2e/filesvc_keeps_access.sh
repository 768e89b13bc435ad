# labels: e2e root
# A copy keeps what is not order, on btrfs and on ext4 (made without dir_index, so
# that it lists in place): modes 0600, 0640, 0750 and 4755, owners and groups other
# than root, a POSIX ACL, user.* and security.* attributes, a hard-linked pair, a
# sparse file, time stamps to the nanosecond, before 1980, after 2107 and at 02:30 on
# the autumn night in Berlin. After the copy method and after --move, stat and
# getfattr show the same for every file. Every create of a copy asks for owner bits
# only (strace of the create calls), so no file is ever more readable than its source.
# Run by an unprivileged user, a file the user cannot give back to its owner, or one
# with a security.* attribute the user cannot set, moves by rename, with a note, and
# comes out the same too.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
need_cmd getfattr setfattr setfacl useradd userdel runuser strace mkfs.ext4

# A user and a group of the test's own, neither root.
user="kvk$$"
useradd -M -U -s /bin/sh "$user" 2>/dev/null || skip "cannot create a user"
add_cleanup "userdel '$user' 2>/dev/null; groupdel '$user' 2>/dev/null"

fixture() {  # DIR
  local d="$1"
  mkdir -p "$d"
  echo private >"$d/m0600"; chmod 0600 "$d/m0600"; chown nobody:nogroup "$d/m0600"
  echo shared >"$d/m0640"; chmod 0640 "$d/m0640"; chown "$user:$user" "$d/m0640"
  printf '#!/bin/sh\necho hi\n' >"$d/m0750"; chmod 0750 "$d/m0750"; chown "$user:nogroup" "$d/m0750"
  echo setuid >"$d/m4755"; chown "$user:$user" "$d/m4755"; chmod 4755 "$d/m4755"
  echo acl >"$d/acl"; chmod 0640 "$d/acl"; setfacl -m u:nobody:r,g:"$user":rw "$d/acl"
  echo attrs >"$d/xattr"; setfattr -n user.note -v "kept" "$d/xattr"
  setfattr -n security.kovalin -v "label" "$d/xattr"
  echo linked >"$d/link1"; ln "$d/link1" "$d/link2"
  truncate -s 64M "$d/sparse"; echo middle | dd of="$d/sparse" bs=1 seek=$((32 << 20)) conv=notrunc status=none
  echo ns >"$d/nanos"; touch -d '2021-03-04 05:06:07.123456789' "$d/nanos"
  echo old >"$d/y1960"; touch -d '1960-05-01 10:00:00.5' "$d/y1960"
  echo far >"$d/y2200"; touch -d '2200-01-01 00:00:01.25' "$d/y2200"
  echo dst >"$d/dst"; TZ=Europe/Berlin touch -d '2023-10-29 02:30:00 CET' "$d/dst"
}

# What must not change: name, mode, owner, group, links, size, modification time
# (nanoseconds), the linked pair's shared inode, every extended attribute.
snapshot() {  # DIR OUT
  (cd "$1" && for f in $(ls | LC_ALL=C sort); do
    [ "$f" = sparse ] && continue
    stat -c '%n %a %U %G %h %s %.9Y' "$f"
    getfattr -d -m - -e hex --absolute-names "$f" 2>/dev/null | { grep -v '^#' || true; } | LC_ALL=C sort
  done
  stat -c 'sparse %a %U %G %s %.9Y' sparse
  [ "$(stat -c %i link1)" = "$(stat -c %i link2)" ] && echo "link1 and link2: one inode"
  ) >"$2"
}

# The modes the creates (O_CREAT) of the fixture's copies asked for; the list file is
# the interpreter's own.
created_modes() {
  grep 'O_CREAT' "$1" | grep -v '"kovalin.map"' | grep -oE 'mode=0[0-7]+|O_CREAT[^,]*, 0[0-7]+' |
    grep -oE '0[0-7]+$' | sort -u || true
}

check_volume() {  # WHAT MOUNTPOINT
  local what="$1" mnt="$2" method rc
  for method in copy move; do
    local d="$mnt/$method"
    fixture "$d"
    snapshot "$d" "$SCRATCH/before"
    local opts=(); [ "$method" = move ] && opts=(--move)
    rc=0
    (cd "$d" && strace -f -qq -o "$SCRATCH/trace" -e trace=openat,openat2,creat "$KOVALIN" "${opts[@]}" \
      </dev/null >/dev/null 2>"$SCRATCH/err") || rc=$?
    [ "$rc" = 0 ] || fail "$what $method: exit $rc: $(cat "$SCRATCH/err")"
    if [ "$method" = copy ]; then
      printf 'kovalin: %s has more than one hard link, so it was moved by renaming, which keeps them together\n' \
        link1 link2 | cmp - "$SCRATCH/err" || fail "$what copy: stderr is $(cat -A "$SCRATCH/err")"
    else
      [ ! -s "$SCRATCH/err" ] || fail "$what move: stderr is $(cat "$SCRATCH/err")"
    fi
    snapshot "$d" "$SCRATCH/after"
    diff "$SCRATCH/before" "$SCRATCH/after" >&2 || fail "$what $method: a file changed (< before, > after)"
    [ "$(stat -c %b "$d/sparse")" -lt 1024 ] || fail "$what $method: the sparse file has $(stat -c %b "$d/sparse") blocks"
    [ "$(dd if="$d/sparse" bs=1 skip=$((32 << 20)) count=6 status=none)" = middle ] ||
      fail "$what $method: the sparse file's data moved"
    [ "$(ls -f "$d" | grep -vx '\.\|\.\.' | tr '\n' ' ')" = "$(ls "$d" | LC_ALL=C sort | tr '\n' ' ')" ] ||
      fail "$what $method: not in order: $(ls -f "$d" | tr '\n' ' ')"
    # Every copy asked for its source's owner bits at most: nothing for group or others.
    local m modes
    modes="$(created_modes "$SCRATCH/trace")"
    [ "$method" = move ] || [ -n "$modes" ] || fail "$what copy: no create of a copy in the trace"
    for m in $modes; do
      [ $((8#$m & 8#077)) = 0 ] || fail "$what $method: a copy was created with mode $m"
    done
    echo "ok: $what $method keeps every mode, owner, attribute, link, hole and time stamp"
  done

  # Unprivileged: the user's own files copy as before; one of nobody's, which the user
  # can read but not give back, moves by rename and stays nobody's.
  local d="$mnt/user"
  mkdir -p "$d"
  echo mine >"$d/b-mine"; chmod 0640 "$d/b-mine"
  echo group >"$d/c-setgid"; chmod 2750 "$d/c-setgid"
  chown "$user:$user" "$d" "$d/b-mine" "$d/c-setgid"
  echo theirs >"$d/a-theirs"; chown nobody:nogroup "$d/a-theirs"; chmod 0644 "$d/a-theirs"
  echo labelled >"$d/d-labelled"; chown "$user:$user" "$d/d-labelled"
  setfattr -n security.kovalin -v "label" "$d/d-labelled"
  snapshot_user() {
    (cd "$d" && stat -c '%n %a %U %G %.9Y' a-theirs b-mine c-setgid d-labelled &&
      getfattr -n security.kovalin --absolute-names d-labelled)
  }
  snapshot_user >"$SCRATCH/before"
  local inode; inode="$(stat -c %i "$d/a-theirs")"
  chmod 711 "$SCRATCH" "$(dirname "$mnt")"
  rc=0
  (cd "$d" && runuser -u "$user" -- "$KOVALIN" </dev/null >/dev/null 2>"$SCRATCH/err") || rc=$?
  [ "$rc" = 0 ] || fail "$what as $user: exit $rc: $(cat "$SCRATCH/err")"
  printf 'kovalin: %s\n' \
    'a-theirs belongs to an owner or group that this run cannot give a copy, so it was moved by renaming' \
    'd-labelled has extended attributes that this run cannot set on a copy, so it was moved by renaming' |
    cmp - "$SCRATCH/err" || fail "$what as $user: stderr is $(cat -A "$SCRATCH/err")"
  snapshot_user >"$SCRATCH/after"
  diff "$SCRATCH/before" "$SCRATCH/after" >&2 || fail "$what as $user: a file changed"
  [ "$(stat -c %i "$d/a-theirs")" = "$inode" ] || fail "$what as $user: a-theirs was copied"
  echo "ok: $what as an unprivileged user: what it cannot give back moves by rename"
}

with_btrfs_loop btrfs
check_volume btrfs "$btrfs"
with_loop_fs ext4 ext4 128 -O ^dir_index
check_volume ext4 "$ext4"
