#!/usr/bin/env bash
# The font service chooses the same face as fc-match for real, aliased and
# unknown families in every style, and reports synthetic emboldening and
# slant exactly when the configuration asks for them.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need fc-match
need jq

fail=0
for name in "DejaVu Sans" "Liberation Serif" "Arial" "Times New Roman" "New Times Roman" "Qzx Unknown Family"; do
  for style in plain bold italic bolditalic; do
    pattern="$name"; flags=()
    case $style in
      bold) pattern+=":weight=bold"; flags=(--bold) ;;
      italic) pattern+=":slant=italic"; flags=(--italic) ;;
      bolditalic) pattern+=":weight=bold:slant=italic"; flags=(--bold --italic) ;;
    esac
    read -r want_file want_embolden want_matrix < <(fc-match -f '%{file} %{embolden:-False} %{matrix:-none}\n' "$pattern")
    want_slant=false
    if [ "$want_matrix" != none ] && [ "$want_matrix" != "1 0 0 1" ]; then want_slant=true; fi
    want_embolden=$([ "$want_embolden" = True ] && echo true || echo false)
    got=$("$IEPROBE" font "$name" "${flags[@]}")
    got_file=$(jq -r .file <<<"$got"); got_embolden=$(jq -r .embolden <<<"$got"); got_slant=$(jq -r .slant <<<"$got")
    if [ "$got_file $got_embolden $got_slant" != "$want_file $want_embolden $want_slant" ]; then
      echo "FAIL $name $style: got $got_file $got_embolden $got_slant, fc-match $want_file $want_embolden $want_slant" >&2
      fail=1
    fi
  done
done
exit $fail
