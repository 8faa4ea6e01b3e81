#!/usr/bin/env bash
# Cross-builds Qt Base and libcrypto for Windows from Debian's source packages, and prints the folder that holds them.
# The result is cached under a key made of this recipe. Exit status 75: a source package is no longer served.
set -euo pipefail
source "$(dirname "$0")/common.sh"

TOOLCHAIN=$ROOT/cmake/mingw-toolchain.cmake
SOURCE_UNAVAILABLE=75

key=$({ cat "$0" "$TOOLCHAIN"; dpkg-query -W qt6-base-dev; } | sha256sum | cut -c1-12)
sdk=$CACHE/windows-sdk-$key
work=$sdk.work

# Asks the machine's own Debian mirrors for sources, through a private list that leaves its apt set-up alone.
fetch_sources() {
    mkdir -p "$work/apt/lists/partial"
    apt-get indextargets --format \
        'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(REPO_URI) $(RELEASE) main' \
        'Identifier: Packages' 'Origin: Debian' | sort -u >"$work/apt/sources.list"
    local apt=(apt-get -qq -o "Dir::Etc::sourcelist=$work/apt/sources.list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::lists=$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    "${apt[@]}" update && "${apt[@]}" source qt6-base && "${apt[@]}" source --tar-only openssl
}

build_libcrypto() (
    mkdir openssl && tar -xf openssl_*.orig.tar.gz -C openssl --strip-components=1 && cd openssl
    ./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$sdk" --libdir=lib
    make -j"$JOBS" build_libs
    make install_dev
    install -D -m 644 LICENSE.txt "$sdk/licenses/openssl/LICENSE.txt"
)

# With this MinGW, a thread_local that has a destructor crashes at thread exit. Qt Core has three;
# each becomes a reference to an object on the heap.
patch_qt() {
    local file
    for file in text/qregularexpression.cpp animation/qabstractanimation.cpp; do
        sed -i -E 's/static thread_local (std::unique_ptr<.*>) (\w+);/static thread_local \1 \&\2 = *new \1;/' \
            "src/corelib/$file"
    done
    [ "$(grep -rhE 'thread_local .* = \*new ' src/corelib | wc -l)" = 3 ]
}

build_qt() (
    cd qt6-base-*/
    patch_qt
    local off=() feature
    for feature in sql dbus printsupport xml concurrent tabletevent vulkan pkg_config; do
        off+=("-DFEATURE_$feature=OFF")
    done
    cmake -S . -B ../qt-build -G Ninja --toolchain "$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sdk" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DINPUT_opengl=no -DINPUT_openssl=no -DFEATURE_schannel=ON "${off[@]}"
    cmake --build ../qt-build -j "$JOBS"
    cmake --install ../qt-build
    mkdir -p "$sdk/licenses/qt"
    cp LICENSES/LGPL-3.0-only.txt LICENSES/GPL-3.0-only.txt debian/copyright "$sdk/licenses/qt/"
)

# The header-only libraries are the host's own, apart from the rest of /usr/include.
copy_headers() {
    cp -r /usr/include/{nlohmann,spdlog,fmt} "$sdk/include/"
}

mkdir -p "$CACHE"
exec 9>"$sdk.lock"
flock 9
if [ ! -e "$sdk/complete" ]; then
    say "Building Qt Base and libcrypto for Windows, once (about 12 minutes; log: $sdk.log)"
    rm -rf "$sdk" "$work"
    mkdir -p "$work"
    cd "$work"
    fetch_sources >"$sdk.log" 2>&1 || { tail "$sdk.log" >&2; exit $SOURCE_UNAVAILABLE; }
    trap 'tail -n 40 "$sdk.log" >&2' EXIT
    { build_libcrypto; build_qt; copy_headers; } >>"$sdk.log" 2>&1
    trap - EXIT
    touch "$sdk/complete"
    cd "$CACHE" && rm -rf "$work"
fi
echo "$sdk"
