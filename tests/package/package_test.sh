#!/bin/sh
# The Debian package: make deb builds it, lintian finds no error in it, it
# installs with dpkg into a scratch root (dpkg --root), its dependencies
# resolve on this system (apt-get's simulation), and the README's set-up
# runs with the installed paths. Skipped (77) without Debian's packaging tools.
# Usage: tests/package/package_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)

missing=
for tool in dpkg-buildpackage dpkg-parsechangelog dh fakeroot lintian dpkg dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "package test skipped: Debian's packaging tools are missing:$missing"
  echo "(apt-get install debhelper dpkg-dev fakeroot lintian; .ci/run installs them)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/verdax-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "+++ make deb"
"$source/scripts/deb" "$scratch/out"
set -- "$scratch"/out/verdax_*_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: make deb left no single verdax_VERSION_ARCH.deb" >&2; exit 1; }
deb=$1
version=$(sed -n 's/.*kVersionText = "\([^"]*\)".*/\1/p' "$source/src/session/door_session.h")
case "$(basename "$deb")" in
  "verdax_${version}_$(dpkg --print-architecture).deb") ;;
  *) echo "FAIL: $(basename "$deb") is not verdax_${version}_$(dpkg --print-architecture).deb" >&2; exit 1 ;;
esac

echo "+++ lintian"
lintian --fail-on error "$deb" 2>&1 | grep -v "^running with root privileges" || true
if lintian --fail-on error "$deb" >/dev/null 2>&1; then :; else
  echo "FAIL: lintian reports errors" >&2
  exit 1
fi

echo "+++ what the package holds"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/verdax ./usr/bin/vxsetup ./usr/bin/verdax-sz \
            ./usr/share/verdax/screens/opening.ans ./usr/share/verdax/examples/board/VERDAX.CFG \
            ./usr/share/verdax/examples/make-board ./usr/share/man/man1/verdax.1.gz \
            ./usr/share/man/man1/vxsetup.1.gz ./usr/share/man/man1/verdax-sz.1.gz \
            ./usr/share/doc/verdax/copyright; do
  echo "$contents" | grep -q " $path\$" || { echo "FAIL: the package has no $path" >&2; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q "lrzsz" || { echo "FAIL: lrzsz is not a dependency" >&2; exit 1; }
# vxsetup reads archives with libarchive: its library comes from the shared-library dependencies.
dpkg-deb -f "$deb" Depends | grep -q "libarchive" || { echo "FAIL: libarchive is not a dependency" >&2; exit 1; }

echo "+++ dpkg --root"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The scratch root has none of the packages the door depends on; this system has them.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null 2>&1 \
  || { echo "FAIL: dpkg --root could not install the package" >&2; exit 1; }
dpkg --root="$root" -s verdax | grep -q "^Status: install ok installed" \
  || { echo "FAIL: dpkg does not list verdax as installed" >&2; exit 1; }
"$root/usr/bin/verdax" --version | grep -q "version $version" \
  || { echo "FAIL: the installed door does not say version $version" >&2; exit 1; }

if command -v apt-get >/dev/null 2>&1; then
  echo "+++ apt-get install (simulated) of the .deb"
  if ! apt-get install -s "$deb" >"$scratch/apt.txt" 2>&1; then
    cat "$scratch/apt.txt" >&2
    echo "FAIL: apt-get cannot resolve the package's dependencies here" >&2
    exit 1
  fi
  grep -q "^Inst verdax\|^Conf verdax\|verdax is already" "$scratch/apt.txt" \
    || { cat "$scratch/apt.txt" >&2; echo "FAIL: apt-get would not install verdax" >&2; exit 1; }
fi

echo "+++ the README's set-up with the installed paths"
python3 "$source/tests/readme/readme_test.py" "$source" "$scratch/no-build" --installed "$root" \
  >"$scratch/readme.txt" 2>&1 || { cat "$scratch/readme.txt"; echo "FAIL: the README's set-up" >&2; exit 1; }
tail -1 "$scratch/readme.txt"
echo "package test: $(basename "$deb") built, lintian clean, installed under a scratch root, set up as the README says"
