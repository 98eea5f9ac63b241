#!/bin/sh
# The demo as a phone starts it: installed at version 0.1.0, it finds 0.2.0 on a
# local update server (what mv-publish wrote, served on 127.0.0.1), downloads the
# changed script and starts. In a window when there is a display, else headless
# with a snapshot of the launcher window part-way.
#   scripts/demo-launch.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build/demo-launch"
rm -rf "$work"
mkdir -p "$work"
cp -r "$root/examples/demo" "$work/game"
rm -rf "$work/game/StreamingAssets"
publish="$build/tools/publish/mv-publish"
bundles="$root/examples/demo/StreamingAssets"   # mv-pack's output, made by the build

"$publish" "$work/game" 0.1.0 "$work/out" --bundles "$bundles"
cp -r "$work/out/package/StreamingAssets" "$work/game/"
printf '\nprint("[demo] started from the hot update")\n' >> "$work/game/scriptroot/lua/GameStart.lua"
"$publish" "$work/game" 0.2.0 "$work/out" --bundles "$bundles"

# The update server, on a port the system picks.
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/out" > "$work/port" &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
while [ ! -s "$work/port" ]; do sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/server/"
echo "update server: $url"

run() { "$build/src/mistvale" run "$work/game" --data "$work/data" --set LoadFromBundle=true --set UpdateURL="$url" "$@"; }
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    run --window
else
    EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 run --seconds 5 --snapshot 40="$build/demo-launch.png"
    echo "launcher snapshot: $build/demo-launch.png"
fi
