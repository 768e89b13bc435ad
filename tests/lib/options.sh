# The options kovalin's --help names, for tests that hold the manual and the shell
# completion to them. Source after tests/lib/common.sh.
#
# help_options
#     Prints each option of `kovalin --help` once, one per line, sorted: "-h",
#     "--help", "--", with any value cut off ("--order=KEY" gives "--order").
# help_value_options
#     The same for the options that take a value.
# help_exit_codes
#     The numbers of the --help "Exit status:" lines, one per line.

# The option column of --help: lines that start with blanks and a dash, up to the two
# blanks before the description.
_help_option_column() {
  "$KOVALIN" --help | sed -nE 's/^ +(-[^ ].*)$/\1/p' | sed -E 's/(  |\t).*//'
}

help_options() {
  _help_option_column | tr ',' '\n' | sed -E 's/^ +//; s/[= [].*//' | grep . | sort -u
}

help_value_options() {
  _help_option_column | tr ',' '\n' | sed -E 's/^ +//' | grep -E '^-[^ =[]+([=[ ])' |
    sed -E 's/[= [].*//' | sort -u
}

help_exit_codes() {
  "$KOVALIN" --help | sed -n '/^Exit status:/,/^$/p' | sed -nE 's/^ +([0-9]+) .*/\1/p' | sort -un
}
