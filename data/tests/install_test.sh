#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the installation: the
# programs run from there with their private libraries (relative run path,
# also after the prefix is moved), the classifier, the chart rules and the
# samples are in the data folder, the desktop entry opens map files with
# lotvel; then cpack makes a Debian package with the same contents and the
# packages it needs at run time.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
tests=$(cd "$(dirname "$0")/../../app/tests" && pwd)
charts=$(cd "$(dirname "$0")/../../tools/map/tests/charts" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/usr" > /dev/null
mv "$scratch/usr" "$scratch/moved"   # an installation may be moved
prefix="$scratch/moved"
bindir=$(find "$prefix" -type f -name lotvel -path '*/bin/*' -printf '%h\n' | head -1)
[[ -n "$bindir" ]] || fail "no lotvel in $prefix"
for program in lotvel lotvel-map lotvel-nmea lotvel-replay; do
  [[ -x "$bindir/$program" ]] || fail "$program not installed"
  readelf -d "$bindir/$program" | grep -q 'R.*PATH.*\$ORIGIN' || fail "$program has no relative run path"
done
libdir=$(find "$prefix" -name libzuvedoza.so -printf '%h\n' | head -1)
for lib in libzuvedoza.so librarodoze.so libzizadido.so; do
  [[ -f "$libdir/$lib" ]] || fail "$lib not installed"
done
data="$prefix/share/lotvel"
[[ -f "$data/plan501.rsc" ]] || fail "no classifier in $data"
[[ -f "$data/nautical-chart-rules.json" ]] || fail "no chart rules in $data"
[[ -f "$data/samples/patrokl-bay.nmea" ]] || fail "no sample track in $data/samples"
desktop="$prefix/share/applications/lotvel.desktop"
grep -qx 'Exec=lotvel %f' "$desktop" || fail "desktop entry does not open files with lotvel"
grep -q '^MimeType=.*application/x-lotvel-map' "$desktop" || fail "desktop entry lacks the map type"
grep -q 'pattern="\*.sit"' "$prefix/share/mime/packages/lotvel.xml" || fail "no mime type for .sit"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$desktop"; fi

# The installed programs run: the engine is found through the run path.
map="$scratch/installed.map"
"$bindir/lotvel-map" create-plan "$map" "$data/plan501.rsc" --frame 4774000,22739000,4776000,22740500 ||
  fail "installed lotvel-map cannot create a plan"
"$bindir/lotvel-map" info "$map" | grep -q $'^extent\t4774000.000\t22739000.000' || fail "plan not framed"
# An S-57 cell comes in with the chart rules of the data folder.
site="$scratch/chart.sit"
"$bindir/lotvel-map" create-site "$site" "$data/plan501.rsc" --zone 2 || fail "installed lotvel-map cannot create a site"
"$bindir/lotvel-map" import "$charts/1R7EMS02.000" "$site" --layer LIGHTS > "$scratch/import.log" 2>&1 ||
  { cat "$scratch/import.log" >&2; fail "installed lotvel-map cannot import a chart cell by its shipped rules"; }
grep -q '^imported 36 objects from 36 features' "$scratch/import.log" || fail "the cell's lights: $(tail -1 "$scratch/import.log")"
first=$("$bindir/lotvel-nmea" "$data/samples/patrokl-bay.nmea" | sed -n 1p)
[[ "$first" == 020000.00* ]] || fail "installed lotvel-nmea cannot read the sample: $first"

# The installed program finds its classifier in the data folder and writes
# maps named without a folder into the home folder: the plan and user-map
# forms driven through the accessibility interface.
mkdir -p "$scratch/home"
/usr/bin/python3 -B "$tests/forms_e2e.py" \
  --bin "$bindir" --home "$scratch/home" --expect-folder "$scratch/home" > "$scratch/forms.log" 2>&1 ||
  { cat "$scratch/forms.log" >&2; fail "the installed program's forms"; }
grep -q "classifier $data/plan501.rsc" "$scratch/forms.log" || fail "the installed program did not use its classifier"

# The Debian package holds the same files under /usr.
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" > "$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/lotvel ./usr/share/lotvel/plan501.rsc ./usr/share/lotvel/nautical-chart-rules.json \
  ./usr/share/applications/lotvel.desktop \
  ./usr/share/lotvel/samples/patrokl-bay.nmea; do
  grep -q " $f\$" <<< "$contents" || fail "$f missing from the package"
done
grep -q 'libzuvedoza.so$' <<< "$contents" || fail "engine missing from the package"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<< "$depends" || fail "package does not depend on Qt"
grep -q 'qt6-translations-l10n' <<< "$depends" || fail "package does not depend on Qt's translations: $depends"
echo "installation and package: ok"
