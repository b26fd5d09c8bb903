#!/usr/bin/env bash
# The manual page formats without a single warning, documents every option the usage text lists,
# carries the release's version and date, and reads right at any width: no item's tag runs into
# its text, no word is broken by hyphenation and no name (bold or italic) is broken at all.
# Usage: manpage_test.sh MANPAGE PROGRAM DATE
set -euo pipefail
page=$1 program=$2 date=$3
fail() { echo "FAIL: $*"; exit 1; }
export LC_ALL=C.UTF-8
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"

version=$("$program" --version)
title=$(grep '^\.TH ' "$page")
[ "$title" = ".TH WADWALKR 6 $date \"$version\" \"Games\"" ] || fail "title line: $title"
! grep -n '@[A-Za-z_]*@' "$page" || fail "placeholders left in the page"
missing=0
for option in $("$program" --help | grep -o '^--[a-z-]*'); do
    # In the page's source a dash is written \-.
    grep -qF -- "${option//-/\\-}" "$page" || { echo "not in the manual page: $option"; missing=1; }
done
[ $missing -eq 0 ] || fail "options missing from the page"

# Each tagged item's text starts after a marker word; the tag must stand at least two spaces
# before it, or on a line of its own.
marked=$(mktemp /tmp/wadwalkr-manpage-XXXXXX)
trap 'rm -f "$marked"' EXIT
awk '
    intag && !/^\.TQ/ { print; intag = 0; body = 1; next }
    body { body = 0; if (!/^\.TQ/) print "XBODYX" }
    /^\.(TP|TQ)/ { print; intag = 1; next }
    /^\.IP [^ ]/ { print; body = 1; next }
    { print }
' "$page" >"$marked"
grep -c XBODYX "$marked" >/dev/null || fail "no tagged items found"
squeezed=$(groff -man -Tutf8 -P-cbou -rLL=80n "$marked" 2>/dev/null | grep -E '[^ ] ?XBODYX' || true)
[ -z "$squeezed" ] || fail "a tag runs into its text: $squeezed"

# Every width from a phone's terminal to a wide one lays out the same words as one very wide
# line does. A word may be split only after a hyphen written in the text, and never when it is
# a name (an option, a variable, a path, a page), which the page sets in bold or italic.
render() { groff -man -Tutf8 -P-c -rLL="$1"n "$page" 2>/dev/null | sed '1d;$d'; }
wide=$(render 2000)
for width in $(seq 24 2 100); do
    render "$width" | perl -CSDA -e '
        # A word is a run of non-blanks; it is a name if any letter of it is overstruck.
        sub words {
            my @words;
            for my $line (split /\n/, $_[0]) {
                for my $word (split /\s+/, $line) {
                    next if $word eq "";
                    my $named = $word =~ /\x08/ ? 1 : 0;
                    (my $plain = $word) =~ s/.\x08//g;
                    push @words, [$plain, $named];
                }
            }
            return @words;
        }
        my ($width, $wide) = @ARGV;
        my @want = words($wide);
        my @got = words(do { local $/; <STDIN> });
        my ($i, $j) = (0, 0);
        while ($i < @want && $j < @got) {
            my ($word, $named) = @{$want[$i]};
            if ($got[$j][0] eq $word) { $i++; $j++; next }
            my $split = $j + 1 < @got ? $got[$j][0] . $got[$j + 1][0] : "";
            if ($split eq $word && !$named && $got[$j][0] =~ /[-\x{2010}]$/) { $i++; $j += 2; next }
            print "at width $width, \"$word\" is broken: \"$got[$j][0]\" / \"",
                $j + 1 < @got ? $got[$j + 1][0] : "", "\"\n";
            exit 1;
        }
        if ($i < @want || $j < @got) { print "at width $width the words differ at the end\n"; exit 1 }
    ' "$width" "$wide" || fail "a word is broken across lines"
done
echo "the page reads whole at widths 24 to 100"
