#!/usr/bin/env bash
# The options the program takes are the ones its bash completion offers and its manual page
# describes, and the completion offers one of them per start.
set -euo pipefail
binary=${1:?program} completion=${2:?bash completion} manual=${3:?manual page}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The options as `--help` lists them (its lines "  --update   ...", "  -h, --help ...").
help_options=$("$binary" --help | grep -oE '^ +-[-a-z, ]*-[a-z]+' | grep -oE -- '-{1,2}[a-z]+' | sort -u)
[ -n "$help_options" ] || fail "--help lists no options"

# shellcheck source=/dev/null
source "$completion"
complete_line() { # the words of a command line, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _nestwick
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

completed=$(complete_line nestwick '' | sed '/^$/d')
[ "$completed" = "$help_options" ] ||
  fail "the completion offers $(echo $completed), --help lists $(echo $help_options)"

# The manual page's options section: the .B/.BR lines that open each entry after .TP.
manual_options=$(sed -n '/^\.SH オプション/,/^\.SH /p' "$manual" |
  grep -A1 '^\.TP' | grep -E '^\.BR? ' | grep -oE -- '\\-\\?-?[a-z]+' | sed 's/\\//g' | sort -u)
[ "$manual_options" = "$help_options" ] ||
  fail "the manual page describes $(echo $manual_options), --help lists $(echo $help_options)"

# line being completed | what is offered
while IFS='|' read -r line expected; do
  # shellcheck disable=SC2086
  got=$(complete_line $line | tr '\n' ' ' | sed 's/ *$//')
  [ "$got" = "$expected" ] || fail "completing '$line' offers '$got', not '$expected'"
done <<'CASES'
nestwick --st|--status
nestwick --q|--quit
nestwick --s|--show --status
nestwick -h|-h
nestwick --x|
nestwick --update --|
nestwick -platform xcb --up|--update
CASES
# An empty word being completed after a request: nothing more.
[ -z "$(complete_line nestwick --status '' | sed '/^$/d')" ] || fail "something is offered after --status"

[ "$failed" -eq 0 ] && echo "options: --help, the bash completion and the manual page agree"
exit "$failed"
