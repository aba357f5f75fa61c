#!/bin/sh
# The Debian package as the tests see it.
#   package.sh build BUILD_DIR OUT_DIR   makes the package with cpack from the built tree and
#                                        unpacks it into OUT_DIR/root
#   package.sh lintian OUT_DIR           lintian on it: no errors and no warnings
#   package.sh man PAGE...               the manual pages: no warnings from groff
# Ends with 77 (a skip) when a tool it needs is not installed.
set -eu

need() {
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null 2>&1; then
            echo "package.sh: $tool is not installed" >&2
            exit 77
        fi
    done
}

deb_of() {
    set -- "$1"/ztdocs_*_"$(dpkg --print-architecture)".deb
    if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
        echo "package.sh: no single package in the output folder" >&2
        exit 1
    fi
    echo "$1"
}

case "$1" in
    build)
        need cpack dpkg-deb dpkg-shlibdeps file
        build=$2
        out=$3
        rm -rf "$out"
        mkdir -p "$out"
        cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 ||
            { cat "$out/cpack.log" >&2; exit 1; }
        deb=$(deb_of "$out")
        dpkg-deb -x "$deb" "$out/root"
        echo "made $deb"
        dpkg-deb -f "$deb" Package Version Architecture Depends Section Maintainer
        ;;
    lintian)
        need lintian dpkg
        deb=$(deb_of "$2")
        lintian --fail-on error,warning "$deb"
        ;;
    man)
        need groff
        shift
        status=0
        for page in "$@"; do
            warnings=$(groff -ww -z -man -t "$page" 2>&1)
            if [ -n "$warnings" ]; then
                echo "$page:" >&2
                echo "$warnings" >&2
                status=1
            fi
        done
        exit "$status"
        ;;
    *)
        echo "usage: package.sh build BUILD_DIR OUT_DIR | lintian OUT_DIR | man PAGE..." >&2
        exit 2
        ;;
esac
