# labels: e2e
# Bash completion, driven through bash's own machinery: `complete -p` names the
# function, and the function, called with COMP_WORDS and COMP_CWORD as bash sets them,
# offers exactly the options of --help, the values of options that take one, and
# directories (never files) for the operand.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/options.sh"
script="$KOVALIN_SOURCE_DIR/completion/kovalin"

# complete_words WORD...: the candidates bash's completion gives with the cursor at
# the end of the last WORD, one per line, sorted; run in $SCRATCH/stick.
complete_words() {
  (cd "$SCRATCH/stick" && bash --norc --noprofile -c '
    source "$1"; shift
    registered="$(complete -p kovalin)"
    function="${registered#*-F }"; function="${function%% *}"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" kovalin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$script" "$@") | { grep . || true; } | sort
}

registered="$(bash --norc --noprofile -c 'source "$1" && complete -p kovalin' bash "$script")"
[[ $registered == "complete -F "*" kovalin" ]] || fail "complete -p kovalin gives: $registered"

mkdir -p "$SCRATCH/stick/My Music" "$SCRATCH/stick/Photos" "$SCRATCH/stick/-odd"
touch "$SCRATCH/stick/song.mp3" "$SCRATCH/stick/My file"

# The options, those that take a value offered as "--order=".
diff <(help_options) <(complete_words kovalin - | sed 's/=$//') >"$SCRATCH/options.diff" ||
  fail "--help (<) and the completion (>) offer different options: $(cat "$SCRATCH/options.diff")"
diff <(help_value_options) <(complete_words kovalin - | sed -n 's/=$//p') >"$SCRATCH/options.diff" ||
  fail "--help (<) and the completion (>) differ in the options that take a value: $(cat "$SCRATCH/options.diff")"

# words|expected candidates ("," between them)
while IFS='|' read -r words expected; do
  read -ra argv <<<"$words"
  [ "${words: -1}" = " " ] && argv+=("")
  got="$(complete_words "${argv[@]}" | paste -sd, -)"
  [ "$got" = "$expected" ] || fail "\"$words\": offered \"$got\", expected \"$expected\""
done <<'EOF2'
kovalin --mo|--move
kovalin --ord|--order
kovalin --order|--order=
kovalin --fo|--folders=,--force
kovalin --order =|dos,name,natural,random,tags,time
kovalin --order = na|name,natural
kovalin --order na|name,natural
kovalin --dry|--dry-run
kovalin --x|
kovalin |-odd,My Music,Photos
kovalin M|My Music
kovalin --move P|Photos
kovalin --move s|
kovalin -- -|-odd
kovalin -o|
EOF2

# Every option that takes a value offers some, in both spellings.
while read -r option; do
  [ -n "$option" ] || continue
  [ -n "$(complete_words kovalin "$option" "")" ] || fail "$option VALUE: nothing offered"
  [ -n "$(complete_words kovalin "$option" = "")" ] || fail "$option=VALUE: nothing offered"
done < <(help_value_options)
echo "ok"
