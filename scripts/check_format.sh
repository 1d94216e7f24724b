#!/usr/bin/env bash
# Fails when a C++ source file of the repository is not as clang-format leaves it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check_format: clang-format is missing (scripts/packages.txt installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c' '*.hpp')
[ "${#files[@]}" -eq 0 ] || clang-format --dry-run -Werror "${files[@]}"
