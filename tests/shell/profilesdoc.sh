#!/usr/bin/env bash
# docs/PROFILES.md against the settings table: the document is what
# scripts/make_profiles_doc writes from it now, so a setting added, renamed
# or given other choices cannot leave the reference behind; and every
# element the sample profiles use is one the reference lists, spelled alike.
source "$FOLIO_SUPPORT/shelltest.bash"
doc="$FOLIO_SOURCE_DIR/docs/PROFILES.md"
bash "$FOLIO_SOURCE_DIR/scripts/make_profiles_doc" "$P" "$work/PROFILES.md"
diff -u "$doc" "$work/PROFILES.md" >"$work/drift.diff" ||
    fail "docs/PROFILES.md differs from the settings table; run bash scripts/make_profiles_doc:
$(head -40 "$work/drift.diff")"
for qzs in "$FOLIO_SOURCE_DIR"/samples/profiles/*.qzs "$FOLIO_SOURCE_DIR"/samples/demo.qzs; do
    for element in $(grep -o '<[A-Za-z_]*\.[A-Za-z]*>' "$qzs" | tr -d '<>' | sort -u); do
        grep -qF "| \`$element\` |" "$doc" || fail "$(basename "$qzs"): $element is not in docs/PROFILES.md"
    done
done
# Every row names the modes it acts in, and its default stands among its
# choices (or in its range): a default no profile could hold is a fault of
# the reference or of the settings.
python3 - "$doc" >"$work/rows.txt" <<'PY'
import re, sys
bad = []
for line in open(sys.argv[1], encoding="utf-8"):
    if not line.startswith("| `"):
        continue
    cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
    if len(cells) != 7:
        bad.append(f"{cells[0]}: {len(cells)} cells, not 7")
        continue
    element, _, modes, _, kind, choices, default = cells
    if not modes:
        bad.append(f"{element}: no modes")
    first = re.search(r"`([^`]*)`", default)
    value = first.group(1) if first else default
    if kind.startswith("number"):
        m = re.match(r"(-?\d+) (?:to (-?\d+)|or more)", choices)
        ok = choices.startswith("any whole number") or (
            m and int(value) >= int(m.group(1)) and (m.group(2) is None or int(value) <= int(m.group(2))))
    elif kind == "colour":
        ok = re.fullmatch(r"#[0-9A-Fa-f]{6}", value) is not None
    elif kind in ("list", "list, by position", "check", "font name"):
        ok = (f"`{value}`" in choices) if first else (value in choices)
    else:
        ok = True
    if not ok:
        bad.append(f"{element}: the default {default} is not among its choices ({choices[:80]})")
if bad:
    print("\n".join(bad))
PY
[ ! -s "$work/rows.txt" ] || fail "docs/PROFILES.md: $(cat "$work/rows.txt")"
echo ok
