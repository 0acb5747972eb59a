#!/usr/bin/env bash
# Checks that the source tree keeps the shape the README describes: engine/ and editor/ hold only
# subsystem folders, tests mirror them, every folder is in the README's layout table, and includes
# between engine folders go only downwards (model at the bottom, the processor at the top).
set -uo pipefail
shopt -s nullglob
root="${1:?usage: check-layout.sh SOURCE_ROOT}"
cd "$root" || exit 2
failures=0
fail() { echo "layout: $*"; failures=$((failures + 1)); }

for top in engine editor; do
    for f in "$top"/*; do
        [ -f "$f" ] && fail "$f lies outside the subsystem folders of $top/"
    done
    for d in "$top"/*/; do
        d="${d%/}"
        grep -q "^| \`$d/\` |" README.md || fail "$d/ is missing from the README's layout table"
    done
    for d in tests/"$top"/*/; do
        d="${d%/}"
        [ -d "${d#tests/}" ] || fail "$d/ mirrors no folder of $top/"
    done
done
for d in $(grep -oE '^\| `(engine|editor)/[a-z]+/` \|' README.md | grep -oE '(engine|editor)/[a-z]+'); do
    [ -d "$d" ] || fail "the README's layout table names $d/, which does not exist"
done

# Which engine folders each engine folder may include, besides itself.
declare -A allowed=(
    [model]=""
    [platform]=""
    [analysis]="model"
    [render]="model"
    [key]="model analysis"
    [state]="model"
    [processor]="model analysis render key state platform"
)
for d in engine/*/; do
    folder="$(basename "$d")"
    [ -n "${allowed[$folder]+set}" ] || { fail "engine/$folder/ has no include rule in this check"; continue; }
    # grep -o leaves "file:#include \"target\"" for each quoted include.
    while IFS=: read -r file include; do
        target="${include#*\"}"
        target="${target%\"}"
        case "$target" in
            editor/* | bench/* | tools/* | tests/*) fail "$file includes $target: the engine never includes the editor, bench, tools or tests" ;;
            engine/*/*)
                to="${target#engine/}"
                to="${to%%/*}"
                [ "$to" = "$folder" ] && continue
                [[ " ${allowed[$folder]} " == *" $to "* ]] || fail "$file includes $target: engine/$folder/ may include only ${allowed[$folder]:-itself}"
                ;;
            engine/*) fail "$file includes $target, which names no subsystem folder" ;;
        esac
    done < <(grep -roE '^#include "[^"]+"' "$d")
done

if [ "$failures" -gt 0 ]; then
    echo "layout: $failures problem(s)"
    exit 1
fi
echo "layout: engine/ and editor/ match the README and the include rules"
