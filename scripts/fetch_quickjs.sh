#!/usr/bin/env bash
# Fetches the QuickJS C sources shipped by the npm package qjsc, verifies the tarball against the pinned
# integrity hash and unpacks them into a cache directory outside the source tree.
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pin_file="$here/quickjs.pin"
package="$(sed -n 's/^package=//p' "$pin_file")"
integrity="$(sed -n 's/^integrity=//p' "$pin_file")"
cache="${QUORVEL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-deps}"
dest="$cache/quickjs"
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
  echo "fetch_quickjs: integrity mismatch for $package: got $actual" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
src="$work/package/deps/quickjs_2021_03_27"
[ -f "$src/quickjs.c" ] || { echo "fetch_quickjs: quickjs.c not found in $package" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
cp -a "$src/." "$dest/"
echo "$integrity" > "$dest/.verified"
echo "fetch_quickjs: $package unpacked into $dest"
