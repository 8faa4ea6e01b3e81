#!/usr/bin/env bash
# Builds the Windows program as it is shipped and zips it with what it needs beside it: its DLLs and plug-ins, the
# "assets" folder and the third-party licences. The backend it talks to is fixed at build time, from the environment:
#   ZEPHYN_SUPABASE_URL, ZEPHYN_SUPABASE_PUBLISHABLE_KEY, ZEPHYN_SITE_BASE, ZEPHYN_GEOIP_URL (https addresses and the
#   key), ZEPHYN_SUPPORT_EMAIL, and optionally ZEPHYN_SPEEDTEST_SERVERS_URL.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ROOT"

MAX_BYTES=$((20 * 1024 * 1024))

require_https() {
    local name=$1 value=${!1:-}
    [ -n "$value" ] || die "$name is not set: a package is built for a real backend, never for the sandbox"
    [[ $value == https://?* ]] || die "$name must be an https address, not '$value'"
    [[ $value != *127.0.0.1* && $value != *localhost* ]] || die "$name names this computer: '$value'"
}

for name in ZEPHYN_SUPABASE_URL ZEPHYN_SITE_BASE ZEPHYN_GEOIP_URL; do require_https "$name"; done
[ -n "${ZEPHYN_SUPABASE_PUBLISHABLE_KEY:-}" ] || die "ZEPHYN_SUPABASE_PUBLISHABLE_KEY is not set"
[[ $ZEPHYN_SUPABASE_PUBLISHABLE_KEY != *sandbox* ]] || die "ZEPHYN_SUPABASE_PUBLISHABLE_KEY is the sandbox's key"
[[ ${ZEPHYN_SUPPORT_EMAIL:-} == ?*@?* ]] || die "ZEPHYN_SUPPORT_EMAIL is not set to an e-mail address"
speedtest=${ZEPHYN_SPEEDTEST_SERVERS_URL:-https://librespeed.org/backend-servers/servers.php}
ZEPHYN_SPEEDTEST_SERVERS_URL=$speedtest require_https ZEPHYN_SPEEDTEST_SERVERS_URL

ZEPHYN_WINDOWS_SDK=$(scripts/windows-sdk.sh)
export ZEPHYN_WINDOWS_SDK
build_dir=build/package
# The addresses are compiled in, so every package is configured afresh from the environment.
rm -f "$build_dir/CMakeCache.txt"
cmake --preset package >/dev/null \
    -DZEPHYN_SUPABASE_URL="$ZEPHYN_SUPABASE_URL" \
    -DZEPHYN_SUPABASE_PUBLISHABLE_KEY="$ZEPHYN_SUPABASE_PUBLISHABLE_KEY" \
    -DZEPHYN_SITE_BASE="$ZEPHYN_SITE_BASE" \
    -DZEPHYN_GEOIP_URL="$ZEPHYN_GEOIP_URL" \
    -DZEPHYN_SUPPORT_EMAIL="$ZEPHYN_SUPPORT_EMAIL" \
    -DZEPHYN_SPEEDTEST_SERVERS_URL="$speedtest"
say "Building the package"
ninja -C "$build_dir" -j "$JOBS" Zephyn zephyn_assets >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
stage=$build_dir/stage/Zephyn
rm -rf "$build_dir/stage" && mkdir -p "$stage/licenses"
lay_out_program "$build_dir/bin" "$stage"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/plugins/*/*.dll

# The licences of what the package holds: ours come with the assets; the libraries' follow.
cp -r "$ZEPHYN_WINDOWS_SDK/licenses/qt" "$stage/licenses/"
for package in libspdlog-dev libfmt-dev nlohmann-json3-dev gcc-mingw-w64-base mingw-w64-common; do
    cp "/usr/share/doc/$package/copyright" "$stage/licenses/$package.txt"
done
mv "$stage"/assets/licenses/* "$stage/licenses/" && rmdir "$stage/assets/licenses"

# Nothing of the development world goes out.
leftovers=$(cd "$stage" && find . \( -iname '*sandbox*' -o -iname '*relay*' -o -iname 'Qt6Test*' \
    -o -iname 'qoffscreen*' -o -iname '*_tests*' \) -print)
[ -z "$leftovers" ] || die "the package would hold development files: $leftovers"
! grep -qa -e '127\.0\.0\.1:27800' -e 'sb_publishable_sandbox' "$stage/Zephyn.exe" ||
    die "Zephyn.exe still names the sandbox"

zip=$ROOT/$build_dir/Zephyn-$version-win64.zip
rm -f "$zip"
(cd "$build_dir/stage" && zip -qr -9 "$zip" Zephyn)
bytes=$(stat -c %s "$zip")
[ "$bytes" -le "$MAX_BYTES" ] || die "the package is $bytes bytes, more than $MAX_BYTES"
say "Package: ${zip#"$ROOT"/} ($((bytes / 1024)) KiB)"
