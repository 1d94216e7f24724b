#!/usr/bin/env bash
# Fetches the colour library's ES modules (npm), verifies the tarball against the pinned integrity hash and
# unpacks the modules into a cache directory outside the source tree. The build embeds them into the client.
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pin_file="$here/color_utilities.pin"
package="$(sed -n 's/^package=//p' "$pin_file")"
integrity="$(sed -n 's/^integrity=//p' "$pin_file")"
cache="${QUORVEL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-deps}"
dest="$cache/color_utilities"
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
  echo "fetch_color_utilities: integrity mismatch for $package: got $actual" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
src="$work/package"
[ -f "$src/scheme/scheme_content.js" ] || { echo "fetch_color_utilities: modules not found in $package" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
# The modules only: no tests, type declarations or source maps.
(cd "$src" && find . -name '*.js' ! -name '*_test.js' -print0 | tar --null -cf - -T -) | tar -xf - -C "$dest"
cp "$src/LICENSE" "$dest/"
echo "$integrity" > "$dest/.verified"
echo "fetch_color_utilities: $package unpacked into $dest"
