# Shared by ./dev and the scripts beside this file. Source it; it runs nothing.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Whatever is slow to make and the same for every checkout lives outside the checkout.
CACHE=${ZEPHYN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zephyn}
JOBS=${JOBS:-$(nproc)}

say() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs those of the given Debian packages that are missing.
need_packages() {
    local missing=() package
    for package; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    say "Installing ${missing[*]}"
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Fails when something on this computer already listens at the sandbox's loopback ports, which the development
# build's addresses name: its client would meet that sandbox, not ours.
sandbox_ports_free() {
    local port
    for port; do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            die "127.0.0.1:$port is taken, perhaps by another sandbox; end it first"
        fi
    done
}

# lay_out_program <bin folder> <folder>: Zephyn.exe as the package holds it, with its DLLs, plug-ins and "assets",
# and none of what only the tests load.
lay_out_program() {
    local bin=$1 into=$2
    mkdir -p "$into"
    cp "$bin/Zephyn.exe" "$into/"
    find "$bin" -maxdepth 1 -name '*.dll' ! -name 'Qt6Test*' -exec cp {} "$into/" \;
    cp -r "$bin/plugins" "$bin/assets" "$into/"
    rm -f "$into"/plugins/platforms/qoffscreen*
}
