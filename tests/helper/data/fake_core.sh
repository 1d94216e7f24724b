#!/bin/sh
# A core for the black-box test of the helper: it notes its process id beside itself and stays up until stopped.
echo "$$" >> "$(dirname "$0")/cores.pids"
printf 'fake core started with %s from https://sub.test/s?token=secret123\n' "$1" >&2
exec sleep 60
