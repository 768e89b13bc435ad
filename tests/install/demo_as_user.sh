# The README's first command, scripts/demo, run by an ordinary user on this machine
# (where the packages are installed): it builds in the user's own copy of the tree and
# shows a real ordering of a FAT32 image under User-Mode Linux, which needs no root.
# Long (a build of its own): registered only with KOVALIN_CAMPAIGN=full.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_root
need_uml
need_cmd useradd userdel su git

user="kvdemo$$"
useradd -m "$user" || skip "cannot add a user"
add_cleanup "userdel -r '$user' 2>/dev/null"
home="$(getent passwd "$user" | cut -d: -f6)"
mkdir "$home/kovalin"
(cd "$KOVALIN_SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -C "$home/kovalin" -xf -
chown -R "$user:" "$home/kovalin"

su "$user" -c 'cd ~/kovalin && JOBS=4 scripts/demo' >"$SCRATCH/demo.out" 2>&1 ||
  fail "the demo failed for an ordinary user: $(tail -20 "$SCRATCH/demo.out")"
grep -q "under the kernel's vfat driver (User-Mode Linux)" "$SCRATCH/demo.out" ||
  fail "the demo did not order the FAT image: $(cat "$SCRATCH/demo.out")"
after="$(sed -n '/^On the stick after:/,$p' "$SCRATCH/demo.out" | tail -n +2 | sed 's/^    //')"
[ "$after" = "$(LC_ALL=C sort <<<"$after")" ] && [ "$(wc -l <<<"$after")" -ge 10 ] ||
  fail "the stick is not in order afterwards: $after"
echo "ok"
