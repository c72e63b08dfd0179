#!/bin/sh
# Writes debian/changelog for the project's version (project() in
# CMakeLists.txt) and makes its signer the Maintainer in debian/control:
# DEBFULLNAME and DEBEMAIL name the person, by default the qvx maintainers.
# The package build refuses a changelog whose version is not the project's.
# Usage: [DEBFULLNAME=... DEBEMAIL=...] scripts/debian-changelog.sh [text of the entry]
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(qvx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "debian-changelog: no project version in CMakeLists.txt" >&2; exit 1; }
name=${DEBFULLNAME:-qvx maintainers}
mail=${DEBEMAIL:-maintainers@qvx.invalid}
text=${1:-Release $version.}
# A fixed date where one is asked for (reproducible builds), else now.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
else
  date=$(LC_ALL=C date -R)
fi
cat >debian/changelog <<END
qvx ($version) unstable; urgency=medium

  * $text

 -- $name <$mail>  $date
END
who=$(printf '%s' "$name <$mail>" | sed 's/[\\/&]/\\&/g')
sed -i "s/^Maintainer: .*/Maintainer: $who/" debian/control
