# fish completion for kovalin
# Options, the values of those that take one, and directory operands. Installed in
# share/fish/vendor_completions.d, where fish loads it on first use. A test holds the
# options to those of --help.

# The operand is a directory, never a file.
complete -c kovalin -f -a '(__fish_complete_directories (commandline -ct) directory)'

complete -c kovalin -s m -l move -d 'Rename files out and back instead of copying'
complete -c kovalin -l force -d 'Run where the file system keeps its own order'
complete -c kovalin -l order -x -a 'dos name natural time tags random' -d 'The order to make'
complete -c kovalin -l seed -x -a '(random)' -d 'The shuffle of --order=random'
complete -c kovalin -l reverse -d 'The chosen order backwards'
complete -c kovalin -l playlist -r -F -d 'The files the playlist names first'
complete -c kovalin -l ignore-prefix -x -a "'The ' 'A '" -d 'Compare names without this prefix'
complete -c kovalin -l ignore-case -d 'dos and name compare A to Z without case'
complete -c kovalin -l last -r -F -d 'Names matching the pattern go last'
complete -c kovalin -l folders -x -a 'stay first last mixed' -d 'Where folder entries go'
complete -c kovalin -s r -l recursive -d 'Every folder below too'
complete -c kovalin -l exclude -r -F -d 'Names matching the pattern keep their entries'
complete -c kovalin -l image -r -F -d 'Order the unmounted volume in this image or device'
complete -c kovalin -l partition -x -a '1 2 3 4' -d 'With --image: the volume of this partition'
complete -c kovalin -s n -l dry-run -d 'Print the order a run would make; change nothing'
complete -c kovalin -l list -d 'Print the current order; change nothing'
complete -c kovalin -l progress -d 'One status line instead of the counters'
complete -c kovalin -s q -l quiet -d 'Show no progress'
complete -c kovalin -s v -l verbose -d 'Name each file as it moves'
complete -c kovalin -s h -l help -d 'Display the help and exit'
complete -c kovalin -l version -d 'Output version information and exit'
