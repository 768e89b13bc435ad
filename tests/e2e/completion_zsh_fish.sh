# labels: e2e
# zsh and fish completion, driven through each shell's own machinery as bash's is
# (completion.sh): zsh's compinit in a pseudo-terminal, fish's `complete -C`. Each
# offers exactly the options of --help (both ways: none missing, none extra), the values
# of options that take one, and directories (never files) for the operand. "--" is
# bash's alone: zsh and fish end the options there themselves.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/options.sh"
need_cmd zsh fish
completions="$KOVALIN_SOURCE_DIR/completion"

mkdir -p "$SCRATCH/stick/My Music" "$SCRATCH/stick/Photos"
touch "$SCRATCH/stick/song.mp3" "$SCRATCH/stick/My file"

# offered SHELL WORDS: the candidates SHELL offers for the command line WORDS (the
# cursor at its end), one per line, sorted, without quoting, a trailing "/" or "=",
# or an option's "--name=" before its value.
offered() {
  case "$1" in
    zsh) zsh -f "$TESTS_LIB/zsh_complete.zsh" "$completions" "$SCRATCH/stick" "$2" | sed 's/\\//g' ;;
    fish) (cd "$SCRATCH/stick" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
             "$completions/kovalin.fish" "$2") | cut -f1 ;;
  esac | sed -E 's|^--[a-z-]+=(.)|\1|; s|/$||; s|=$||' | { grep . || true; } | sort -u
}

for shell in zsh fish; do
  diff <(help_options | grep -vx -- --) <(offered "$shell" "kovalin -") >"$SCRATCH/options.diff" ||
    fail "--help (<) and $shell (>) offer different options: $(cat "$SCRATCH/options.diff")"

  # words|expected candidates ("," between them)
  while IFS='|' read -r words expected; do
    got="$(offered "$shell" "$words" | paste -sd, -)"
    [ "$got" = "$expected" ] || fail "$shell, \"$words\": offered \"$got\", expected \"$expected\""
  done <<'CASES'
kovalin --mo|--move
kovalin --dry|--dry-run
kovalin --x|
kovalin |My Music,Photos
kovalin M|My Music
kovalin --move P|Photos
kovalin --move s|
kovalin --order=|dos,name,natural,random,tags,time
kovalin --order n|name,natural
kovalin --folders=f|first
kovalin --playlist=s|song.mp3
CASES

  # Every option that takes a value offers some, in both spellings.
  while read -r option; do
    [ -n "$(offered "$shell" "kovalin $option=")" ] || fail "$shell: $option=VALUE: nothing offered"
    [ -n "$(offered "$shell" "kovalin $option ")" ] || fail "$shell: $option VALUE: nothing offered"
  done < <(help_value_options)
done
echo "ok"
