#!/usr/bin/env bash
# The manual page formats without a single warning and documents every option the usage text
# lists, under the program's own version. Usage: manpage_test.sh MANPAGE PROGRAM
set -euo pipefail
page=$1 program=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
version=$("$program" --version)
grep -q "^\.TH WADWALKR 6 .* \"$version\"" "$page" || { echo "the title line does not name $version"; exit 1; }
missing=0
for option in $("$program" --help | grep -o '^--[a-z-]*'); do
    # In the page's source a dash is written \-.
    grep -qF -- "${option//-/\\-}" "$page" || { echo "not in the manual page: $option"; missing=1; }
done
exit $missing
