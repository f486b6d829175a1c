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
version=$(sed -n 's/.*kVersionText = "\([^"]*\)".*/\1/p' "$source/src/call/door_session.h")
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
            ./usr/share/doc/verdax/copyright ./usr/share/doc/verdax/README.md \
            ./usr/share/doc/verdax/verdax.logrotate; do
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

echo "+++ the package explains itself"
# The guide is where the manual and every --help say it is, and the
# logrotate example names the board the README sets up.
guide=/usr/share/doc/verdax/README.md
for page in verdax vxsetup verdax-sz; do
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q "/usr/share/doc/verdax/README.md" \
    || { echo "FAIL: man $page does not point to $guide" >&2; exit 1; }
  "$root/usr/bin/$page" --help | grep -q "$guide" \
    || { echo "FAIL: $page --help does not point to $guide" >&2; exit 1; }
done
board=/srv/bbs/doors/verdax
grep -q "the board in\$" "$root$guide" && grep -q "^\`$board\`; put your own" "$root$guide" \
  || { echo "FAIL: the guide's recipes do not take the board in $board" >&2; exit 1; }
grep -q "^$board/verdax.log {" "$root/usr/share/doc/verdax/verdax.logrotate" \
  || { echo "FAIL: verdax.logrotate does not rotate $board/verdax.log" >&2; exit 1; }
grep -q "^    $board/verdax.log {" "$root$guide" \
  || { echo "FAIL: the guide's logrotate example does not name $board/verdax.log" >&2; exit 1; }
if grep -n "^ *sudo " "$root$guide"; then
  echo "FAIL: the guide has a bare sudo line, which fails as root without sudo" >&2; exit 1
fi

echo "+++ vxsetup init --sample from the package"
sample="$root/usr/share/verdax/examples/board"
before=$(find "$sample" | sort | md5sum)
"$root/usr/bin/vxsetup" init --sample "$scratch/sample" >/dev/null \
  || { echo "FAIL: vxsetup init --sample" >&2; exit 1; }
entries=$(wc -c <"$scratch/sample/filebase.dat")
records=$(grep -cv '^[[:space:]]*\(#\|$\)' "$sample/catalogue.txt")
[ "$entries" -eq $((records * 115)) ] \
  || { echo "FAIL: the copy's filebase.dat has $entries bytes, not $records records" >&2; exit 1; }
for file in VERDAX.CFG DOOR.SYS FILES/WELCOME.TXT mx010.001 secsorry.ans; do
  [ -f "$scratch/sample/$file" ] || { echo "FAIL: the copy has no $file" >&2; exit 1; }
done
(cd "$scratch/sample" && printf 'Q\r' | VERDAX_CONSOLE=none PATH="$root/usr/bin:/usr/bin:/bin" \
  timeout 30 "$root/usr/bin/verdax" >/dev/null 2>&1) || true
grep -q '"JOHN SMITH" start ' "$scratch/sample/verdax.log" \
  || { echo "FAIL: the door did not log its call in the copy" >&2; exit 1; }
[ "$(find "$sample" | sort | md5sum)" = "$before" ] \
  || { echo "FAIL: the package's sample board changed" >&2; exit 1; }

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
