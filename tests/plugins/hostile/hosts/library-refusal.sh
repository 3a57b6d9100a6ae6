# What the adapters of hosts that leave a refused file to the framework's
# own readers share: whether the library refuses the case at open.

# refused_at_open FRAMES END REASON
refused_at_open() {
  [ "$1" = 0 ] && [ "$2" = error ] && [ "$3" != "the file is damaged at this frame" ]
}
