#!/bin/sh
# Stands in for zenity: records its arguments, prints what the test asks for and exits with the
# status the test asks for.
for a in "$@"; do printf '[%s]' "$a"; done > "$FAKE_ZENITY_ARGS"
printf '%s' "$FAKE_ZENITY_OUTPUT"
exit "${FAKE_ZENITY_STATUS:-0}"
