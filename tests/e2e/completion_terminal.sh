# labels: e2e tty
# Completion as a user types it, in a real terminal (tmux): an interactive bash, zsh
# and fish with kovalin's completion loaded, keys typed into the line, and the line
# read back from the screen. An option that takes a value completes with no space after
# it, whether the user then types "=" or presses Tab again; one that takes none ends
# with a space.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"
completions="$KOVALIN_SOURCE_DIR/completion"

mkdir -p "$SCRATCH/stick/Music"

# The interactive shell of each kind, with the prompt "$ " and kovalin's completion.
cat >"$SCRATCH/bashrc" <<EOF
PS1='$ '
source '$completions/kovalin'
cd '$SCRATCH/stick'
EOF
cat >"$SCRATCH/.zshrc" <<EOF
PS1='$ '
fpath=('$completions' \$fpath)
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' menu no
cd '$SCRATCH/stick'
EOF
cat >"$SCRATCH/config.fish" <<EOF
function fish_prompt; echo -n '$ '; end
function fish_greeting; end
source '$completions/kovalin.fish'
cd '$SCRATCH/stick'
EOF
shell_command() {
  case "$1" in
    bash) echo "exec bash --noprofile --rcfile '$SCRATCH/bashrc' -i" ;;
    zsh) echo "ZDOTDIR='$SCRATCH' exec zsh -d -i" ;;
    fish) echo "exec fish --no-config -i -C 'source $SCRATCH/config.fish'" ;;
  esac
}

# typed SHELL KEYS...: the command line after KEYS (tmux send-keys names; a literal
# text is one key), in $SCRATCH/line. A mark typed at the end shows that every key
# before it was taken. Not in $( ): the tmux session must outlive the call.
typed() {
  local shell="$1" line
  shift
  shell_command "$shell" >"$SCRATCH/pane.sh"
  tmux_start "$SCRATCH/pane.sh" 100 10
  tmux_wait_for '$'
  tmux_keys "$@"
  tmux_keys -l '#MARK'
  tmux_wait_for '#MARK'
  line="$(tmux_capture | grep -F '#MARK' | tail -n1)"
  line="${line#\$ }"
  printf '%s\n' "${line%%#MARK*}" >"$SCRATCH/line"
}

need_cmd bash zsh fish
shells=(bash zsh fish)
# shells (all: every one) | keys (a literal text per word; Tab, Space) | the line they
# leave. bash completes a unique prefix to "--order" and the name whole to "--order=";
# zsh and fish go to "--order=" at once, where zsh takes a "=" typed next in place of
# its own, and fish, which cannot leave a word without a space or its "=", does not.
while IFS='|' read -r kinds keys expected; do
  read -ra words <<<"$keys"
  for shell in "${shells[@]}"; do
    [[ $kinds == all || " $kinds " == *" $shell "* ]] || continue
    typed "$shell" "${words[@]}"
    got="$(cat "$SCRATCH/line")"
    [ "$got" = "$expected" ] || fail "$shell: $keys: the line is \"$got\", expected \"$expected\""
    echo "ok: $shell: $keys"
  done
done <<'CASES'
bash zsh|kovalin Space --ord Tab =nat Tab|kovalin --order=natural 
bash|kovalin Space --ord Tab|kovalin --order
zsh fish|kovalin Space --ord Tab|kovalin --order=
all|kovalin Space --ord Tab Tab nat Tab|kovalin --order=natural 
fish|kovalin Space --ord Tab nat Tab|kovalin --order=natural 
all|kovalin Space --order= Tab|kovalin --order=
bash zsh|kovalin Space --fol Tab =f Tab|kovalin --folders=first 
all|kovalin Space --folders=f Tab|kovalin --folders=first 
all|kovalin Space --order Space nat Tab|kovalin --order natural 
all|kovalin Space --mo Tab|kovalin --move 
all|kovalin Space --move Space Mu Tab|kovalin --move Music/
CASES
