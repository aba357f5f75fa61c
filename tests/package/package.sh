#!/bin/sh
# The Debian package as the tests see it.
#   package.sh build BUILD_DIR OUT_DIR   makes the package with cpack from the built tree and
#                                        unpacks it into OUT_DIR/root
#   package.sh lintian OUT_DIR           lintian on it: no errors and no warnings, and every
#                                        override in use
#   package.sh hardening OUT_DIR ON|OFF  its programs built hardened: position-independent,
#                                        relro, bindnow, stack protector, fortified calls
#                                        (OFF: the build has no hardening flags, a skip)
#   package.sh docs OUT_DIR SOURCE_DIR   its documentation: the user's read-me, the licence
#                                        in the machine-readable form, large files gzipped
#   package.sh man PAGE...               the manual pages: no warnings from groff
#   package.sh install BUILD_DIR OUT_DIR the tree `cmake --install` gives under a prefix of
#                                        the user's: the package's files, but for those of the
#                                        Debian package alone (the lintian override)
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
        report=$(lintian --fail-on error,warning --show-overrides "$deb" 2>&1) ||
            { echo "$report" >&2; exit 1; }
        echo "$report"
        # An override that matches nothing hides nothing, but says that what it was for moved.
        if echo "$report" | grep -E 'unused-override|mismatched-override' >&2; then exit 1; fi
        ;;
    hardening)
        if [ "${3:-ON}" != ON ]; then
            echo "package.sh: the build is made without the hardening flags (ZT_HARDENING)" >&2
            exit 77
        fi
        need readelf ldd od
        status=0
        for binary in "$2"/root/usr/bin/*; do
            [ "$(head -c 4 "$binary" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
            name=${binary#"$2"/root}
            lacks() {
                echo "$name: $1" >&2
                status=1
            }
            readelf -h -W "$binary" | grep -q 'Type: *DYN' || lacks "not position-independent"
            readelf -l -W "$binary" | grep -q 'GNU_RELRO' || lacks "no read-only relocations (relro)"
            readelf -d -W "$binary" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
                lacks "no binding at start (bindnow)"
            imports=$(readelf --dyn-syms -W "$binary" |
                      awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
            echo "$imports" | grep -qx '__stack_chk_fail' || lacks "no stack protector"
            # Fortified: calls of the C library's checking variants. Where there are none, no
            # call of a function that has one may be left.
            if ! echo "$imports" | grep -Eqx '__[a-z0-9_]+_chk'; then
                libc=$(ldd "$binary" | awk '$1 ~ /^libc\.so/ { print $3 }')
                checked=$(readelf --dyn-syms -W "$libc" |
                          awk '{ sub(/@.*/, "", $8); print $8 }' | sed -n 's/^__\(.*\)_chk$/\1/p')
                unchecked=$(echo "$imports" | grep -Fx "$checked" | tr '\n' ' ')
                [ -z "$unchecked" ] || lacks "calls without their checked variants: $unchecked"
            fi
            [ "$status" -ne 0 ] || echo "$name: hardened"
        done
        exit "$status"
        ;;
    docs)
        need gzip cmp
        if ! /usr/bin/python3 -c 'import debian.copyright' 2> /dev/null; then
            echo "package.sh: python3-debian is not installed" >&2
            exit 77
        fi
        docs=$2/root/usr/share/doc/ztdocs
        source=$3
        status=0
        cmp -s "$docs/README" "$source/packaging/README" ||
            { echo "README: not the user's read-me" >&2; status=1; }
        for file in "$docs"/*; do
            name=${file##*/}
            [ "$name" != copyright ] || continue
            if ! gzip -t "$file" 2> /dev/null && [ "$(wc -c < "$file")" -gt 4096 ]; then
                echo "$name: over 4 KB and not gzipped" >&2
                status=1
            fi
        done
        /usr/bin/python3 "$(dirname "$0")/check_copyright.py" "$docs/copyright" "$source/LICENSE" \
            "$source" ||
            status=1
        exit "$status"
        ;;
    man)
        need groff
        shift
        status=0
        for page in "$@"; do
            warnings=$(groff -ww -z -man -t "$page" 2>&1)
            # mandoc's checks too, where it is installed: nothing at all, not even style.
            if command -v mandoc >/dev/null 2>&1; then
                warnings="$warnings$(mandoc -T lint "$page" 2>&1 || true)"
            fi
            if [ -n "$warnings" ]; then
                echo "$page:" >&2
                echo "$warnings" >&2
                status=1
            fi
        done
        exit "$status"
        ;;
    install)
        need cmake
        prefix=$3/prefix
        rm -rf "$prefix"
        cmake --install "$2" --prefix "$prefix" > "$3/install.log" 2>&1 ||
            { cat "$3/install.log" >&2; exit 1; }
        [ -x "$prefix/bin/ztdocs" ] || { echo "install: no bin/ztdocs" >&2; exit 1; }
        if [ -e "$prefix/share/lintian" ]; then
            echo "install: the Debian package's lintian override is in the user's prefix" >&2
            exit 1
        fi
        ;;
    *)
        echo "usage: package.sh build BUILD_DIR OUT_DIR | lintian OUT_DIR | hardening OUT_DIR ON|OFF" \
             "| docs OUT_DIR SOURCE_DIR | man PAGE... | install BUILD_DIR OUT_DIR" >&2
        exit 2
        ;;
esac
