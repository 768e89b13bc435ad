# zsh -f zsh_complete.zsh FPATH_DIR DIRECTORY LINE
#     Prints, one per line and sorted, the candidates that zsh's own completion system
#     (compinit, with the completion functions of FPATH_DIR first) offers when LINE is
#     typed in DIRECTORY and Tab is pressed: an interactive zsh in a pseudo-terminal
#     (zsh/zpty), whose compadd records every match it is handed.
zmodload zsh/zpty
out=$(mktemp)
zpty z zsh -f -i
# wait_for TEXT: reads the pane until TEXT comes (at most 10 s).
wait_for() {
  local line i
  for i in {1..100}; do
    while zpty -r -t z line 2>/dev/null; do [[ $line == *$1* ]] && return 0; done
    sleep 0.1
  done
  return 1
}
zpty -w z "PS1=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)2}"
zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; (( \$#hits )) && print -rl -- \"\${hits[@]}\" >>$out; builtin compadd \"\$@\"; }"
zpty -w z "zstyle ':completion:*' menu no; print READY''-MARK"
wait_for READY-MARK
zpty -w -n z "$3"$'\t'
zpty -w -n z $'\C-u'"print DONE''-MARK"$'\n'
wait_for DONE-MARK
zpty -d z
sort -u $out
rm -f $out
