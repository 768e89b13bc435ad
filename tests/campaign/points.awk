# One traced process's calls (strace -ttt, without -f) as tab-separated records:
# time, process, system call, its ordinal among that call's invocations, class, the
# line, and the command (for a child). Class: "change" (changes something), "io" (a
# read), "change-io" (a write or an unlink: both), "-" (neither).
# Variables: proc (main or the child's index), cmd (the child's command word).
BEGIN { OFS = "\t" }
$2 ~ /^[a-z_0-9]+\(/ {
  ts = $1
  line = substr($0, length($1) + 2)
  sys = substr(line, 1, index(line, "(") - 1)
  nth = ++count[sys]
  class = "-"
  if (sys ~ /^(open|openat|openat2|creat)$/) {
    if (sys == "creat" || line ~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/) class = "change"
  } else if (sys ~ /^(write|pwrite64|writev|pwritev|pwritev2|copy_file_range|sendfile|unlink|unlinkat)$/) {
    class = "change-io"
  } else if (sys ~ /^(read|pread64|readv|preadv)$/) {
    class = "io"
  } else {
    class = "change"
  }
  gsub(/\t/, " ", line)
  print ts, proc, sys, nth, class, line, cmd
}
