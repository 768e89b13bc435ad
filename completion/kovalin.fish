# fish completion for kovalin
# Options, the values of those that take one, and directory operands. Installed in
# share/fish/vendor_completions.d, where fish loads it on first use. A test holds the
# options to those of --help.

# The operand is a directory, never a file.
complete -c kovalin -f -a '(__fish_complete_directories (commandline -ct) directory)'

# An option that takes a value is offered as "--order=", which fish follows with no
# space, so that the value comes next; its values are completed after "--order=" and
# after "--order ".
function __kovalin_option_token
    string match -q -- '-*' (commandline -ct)
end
# The options that take a value and begin the token at the cursor, as "--order=",
# each with its description (fish's own matching would offer "--exclude=" for "--x").
function __kovalin_value_options
    set -l token (commandline -ct)
    for option in \
        'order The order to make' \
        'seed The shuffle of --order=random' \
        'rules Each folder\'s order options from this file' \
        'playlist The files the playlist names first' \
        'ignore-prefix Compare names without this prefix' \
        'last Names matching the pattern go last' \
        'folders Where folder entries go' \
        'junk Where the junk other systems leave goes' \
        'number Rename the files in the order to a template or preset' \
        'exclude Names matching the pattern keep their entries' \
        'image Order the unmounted volume in this image or device' \
        'partition With --image: the volume of this partition'
        set -l name_description (string split -m1 ' ' -- $option)
        string match -q -- "$token*" "--$name_description[1]="
        and printf '%s\t%s\n' "--$name_description[1]=" $name_description[2]
    end
end
# __kovalin_value_of OPTION: whether the token at the cursor is OPTION's value.
function __kovalin_value_of
    set -l before (commandline -opc)
    string match -q -- "$argv[1]=*" (commandline -ct); or test "$before[-1]" = $argv[1]
end

complete -c kovalin -n __kovalin_option_token -a '(__kovalin_value_options)'
complete -c kovalin -s p -l player -d 'The usual job: --move --order=natural --folders=first --recursive'
complete -c kovalin -s m -l move -d 'Rename files out and back instead of copying'
complete -c kovalin -l force -d 'Run where the file system keeps its own order'
complete -c kovalin -n '__kovalin_value_of --order' -l order -x -a 'dos name natural time tags random' -d 'The order to make'
complete -c kovalin -n '__kovalin_value_of --seed' -l seed -x -a '(random)' -d 'The shuffle of --order=random'
complete -c kovalin -l reverse -d 'The chosen order backwards'
complete -c kovalin -n '__kovalin_value_of --rules' -l rules -r -F -d 'Each folder\'s order options from this file'
complete -c kovalin -n '__kovalin_value_of --playlist' -l playlist -r -F -d 'The files the playlist names first'
complete -c kovalin -n '__kovalin_value_of --ignore-prefix' -l ignore-prefix -x -a "'The ' 'A '" -d 'Compare names without this prefix'
complete -c kovalin -l ignore-case -d 'dos and name compare A to Z without case'
complete -c kovalin -n '__kovalin_value_of --last' -l last -r -F -d 'Names matching the pattern go last'
complete -c kovalin -n '__kovalin_value_of --folders' -l folders -x -a 'stay first last mixed' -d 'Where folder entries go'
complete -c kovalin -n '__kovalin_value_of --junk' -l junk -x -a 'last keep delete' -d 'Where the junk other systems leave goes'
complete -c kovalin -n '__kovalin_value_of --number' -l number -x -a 'prefix dfplayer dfplayer-mp3 undo' -d 'Rename the files in the order to a template or preset'
complete -c kovalin -l stamp-times -d 'Set modification times to the order, oldest first'
complete -c kovalin -s r -l recursive -d 'Every folder below too'
complete -c kovalin -n '__kovalin_value_of --exclude' -l exclude -r -F -d 'Names matching the pattern keep their entries'
complete -c kovalin -n '__kovalin_value_of --image' -l image -r -F -d 'Order the unmounted volume in this image or device'
complete -c kovalin -l unmount -d 'Unmount the stick, order it as an image, mount it again'
complete -c kovalin -l eject -d 'Unmount the stick, order it as an image, power it off'
complete -c kovalin -n '__kovalin_value_of --partition' -l partition -x -a '1 2 3 4' -d 'With --image: the volume of this partition'
complete -c kovalin -s n -l dry-run -d 'Print the order a run would make; change nothing'
complete -c kovalin -l list -d 'Print the current order; change nothing'
complete -c kovalin -l numbers -d 'With --list or --dry-run: the number a player gives each file'
complete -c kovalin -l check -d 'Exit 0 when the order stands already, 3 when not; change nothing'
complete -c kovalin -l progress -d 'One status line instead of the counters'
complete -c kovalin -s q -l quiet -d 'Show no progress'
complete -c kovalin -s v -l verbose -d 'Name each file as it moves'
complete -c kovalin -s h -l help -d 'Display the help and exit'
complete -c kovalin -l version -d 'Output version information and exit'
