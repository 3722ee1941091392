#!/usr/bin/env bash
# Takes the README's pictures of the windows again: build/bin/reportpack-screenshots on a new
# demo archive, under a virtual X server at 96 DPI with IceWM framing the windows, in a
# Simplified Chinese locale (xvfb, icewm, locales and the CJK fonts come from
# tools/install-deps.sh).
#
#   bash tools/screenshots.sh [BUILD-FOLDER [OUTPUT-FOLDER]]   (default: build docs/screenshots)
#
# The windows run as a user "clerk" whose home is a folder of its own, so that the login shows
# the demo archive at /home/clerk/.local/share/reportpack/archive.db and nothing of the person
# who runs the script: as root, /home is a private empty tmpfs for the run (a mount namespace
# of its own); otherwise the home is a temporary folder, which the pictures then show. Nothing
# outside a temporary folder is written but the pictures. The refused login is a PostgreSQL
# login at 127.0.0.1:5432, where no server may listen for the picture to show the refusal.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
out=$(realpath -m "${2:-docs/screenshots}")
tool=$(realpath -m "$build/bin/reportpack-screenshots")
[[ -x $tool ]] ||
    { echo "screenshots: $tool is missing; build first (cmake --build $build)"; exit 1; }

for command in xvfb-run icewm localedef; do
    command -v "$command" >/dev/null ||
        { echo "screenshots: $command is missing; run tools/install-deps.sh"; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/reportpack-screenshots.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"

# The file dialog writes its dates and file types in the locale's language. The locale is
# compiled into the scratch folder (LOCPATH), so that the machine's locales stay as they are.
mkdir "$scratch/locale"
localedef -i zh_CN -f UTF-8 "$scratch/locale/zh_CN.UTF-8"

# Inside the virtual X server: the window manager with a title font that has the Chinese
# characters (its default has none, and IceWM does not fall back), then the windows.
cat >"$scratch/session.sh" <<'EOF'
set -eu
export ICEWM_PRIVCFG=$HOME/.icewm
mkdir -p "$ICEWM_PRIVCFG"
printf '%s\n' 'TitleFontNameXft="Noto Sans CJK SC:size=10:bold"' 'ShowTaskBar=0' \
    >"$ICEWM_PRIVCFG/preferences"
icewm >/dev/null 2>&1 &
wm=$!
sleep 2
rc=0
"$TOOL" "$OUT" "$HOME/报表" || rc=$?
kill "$wm" 2>/dev/null || true
exit "$rc"
EOF

run=(env -u SESSION_MANAGER -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_SCALE_FACTOR
    -u QT_FONT_DPI -u LC_ALL -u LANGUAGE LANG=zh_CN.UTF-8 LOCPATH="$scratch/locale"
    TOOL="$tool" OUT="$out"
    XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
    XDG_RUNTIME_DIR="$scratch/runtime"
    xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash "$scratch/session.sh")

if ((EUID == 0)) && command -v unshare >/dev/null; then
    unshare --mount --propagation private bash -c \
        'mount -t tmpfs tmpfs /home && HOME=/home/clerk "$@"' bash "${run[@]}"
else
    HOME="$scratch/clerk" "${run[@]}"
fi
