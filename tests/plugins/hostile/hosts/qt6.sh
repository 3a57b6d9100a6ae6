# The Qt 6 image format plugin (see qt.sh).
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/qt.sh"

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then qt_play "$@"; fi
