#!/usr/bin/env bash
# docs/PROFILES.md against the settings table: the document is what
# scripts/make_profiles_doc writes from it now, so a setting added, renamed
# or given other choices cannot leave the reference behind; and every
# element the sample profiles use is one the reference lists, spelled alike.
source "$FOLIO_SUPPORT/shelltest.bash"
doc="$FOLIO_SOURCE_DIR/docs/PROFILES.md"
bash "$FOLIO_SOURCE_DIR/scripts/make_profiles_doc" "$P" "$work/PROFILES.md"
diff -u "$doc" "$work/PROFILES.md" >drift.diff ||
    fail "docs/PROFILES.md differs from the settings table; run bash scripts/make_profiles_doc:
$(head -40 drift.diff)"
for qzs in "$FOLIO_SOURCE_DIR"/samples/profiles/*.qzs "$FOLIO_SOURCE_DIR"/samples/demo.qzs; do
    for element in $(grep -o '<[A-Za-z_]*\.[A-Za-z]*>' "$qzs" | tr -d '<>' | sort -u); do
        grep -qF "| \`$element\` |" "$doc" || fail "$(basename "$qzs"): $element is not in docs/PROFILES.md"
    done
done
echo ok
