#!/usr/bin/env bash
# fetch_npm.sh <name>: fetches the npm package that scripts/<name>.pin names, verifies the tarball against its
# pinned integrity hash and unpacks the pinned part of it into a cache directory outside the source tree.
# The pin file's keys: package, integrity, subdir (the part of the package kept), marker (a file that must be
# there), and files=js to keep only the ES modules (no tests, type declarations or source maps).
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
name="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pin_file="$here/$name.pin"
pin() { sed -n "s/^$1=//p" "$pin_file"; }
package="$(pin package)"
integrity="$(pin integrity)"
cache="${QUORVEL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-deps}"
dest="$cache/$name"
if [ -f "$dest/.verified" ] && [ "$(cat "$dest/.verified")" = "$integrity" ]; then
  exit 0
fi
mkdir -p "$cache"
work="$(mktemp -d "$cache/fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball="$(ls "$work"/*.tgz)"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "fetch_npm: integrity mismatch for $package: got $actual" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
src="$work/package/$(pin subdir)"
[ -f "$src/$(pin marker)" ] || { echo "fetch_npm: $(pin marker) not found in $package" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
if [ "$(pin files)" = js ]; then
  (cd "$src" && find . -name '*.js' ! -name '*_test.js' -print0 | tar --null -cf - -T -) | tar -xf - -C "$dest"
  cp "$src/LICENSE" "$dest/"
else
  cp -a "$src/." "$dest/"
fi
echo "$integrity" > "$dest/.verified"
echo "fetch_npm: $package unpacked into $dest"
