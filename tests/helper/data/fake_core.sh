#!/bin/sh
# A core for the black-box test of the helper: it notes its process id in $CORE_PIDS (the helper starts it from
# its open file, so $0 does not name its directory) and stays up until stopped.
echo "$$" >> "${CORE_PIDS:-$(dirname "$0")/cores.pids}"
printf 'fake core started with %s from https://sub.test/s?token=secret123\n' "$1" >&2
exec sleep 60
