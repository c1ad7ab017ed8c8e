#!/usr/bin/env bash
# Encrypted documents made by hand, opened with each password: an empty
# one, the user's ("secret"), the owner's ("owner") and a wrong one. A file
# qpdf refuses where the renderer opens it (a crypt filter's key length in
# bytes, only the attachments encrypted) opens as the renderer opens it;
# a password a file does not take is refused, by the user's /U as before.
# Saved again, the pages of those opened are the renderer's pixels.
source "$(dirname "$0")/pdf_common.bash"
need python3 pdftoppm compare qpdf
ENC="$FOLIO_SOURCE_DIR/tests/support/encryptedpdf.py"

# kind | opened with: "" secret owner wrong (1 opens, 0 is refused)
cases=(
    "attachments|1 1 1 1"
    "length5|1 0 1 0"
    "length5-password|0 1 1 0"
    "password|0 1 1 0"
    "rc4|1 0 1 0"
)
for c in "${cases[@]}"; do
    IFS='|' read -r kind want <<<"$c"
    python3 "$ENC" "$kind" "$kind.pdf"
    got=""
    for pw in "" secret owner wrong; do
        script "$kind-$pw"
        call LoadFromFile "$kind.pdf" "$pw"
        # A refused call ends the script: its status tells.
        if "$IEPROBE" pdf "$kind-$pw" >"$kind-$pw.out" 2>&1; then got+="1 "; else got+="0 "; fi
    done
    [[ ${got% } == "$want" ]] || bad "$kind: opened with '' secret owner wrong: ${got% }, expected $want"
    if [[ $want == 0* ]]; then
        grep -q "encrypted: the password does not open the document" "$kind-.out" || bad "$kind: $(cat "$kind-.out")"
    fi
done

# Saved again: pixels as the renderer draws the source.
for kind in length5 attachments; do
    script "save-$kind"
    call LoadFromFile "$kind.pdf" ""
    call SaveToFile "saved-$kind.pdf"
    runpdf "save-$kind" || continue
    qpdf --check "saved-$kind.pdf" >/dev/null || bad "saved-$kind.pdf: qpdf --check"
    pdftoppm -r 72 -png -singlefile "$kind.pdf" "peer-$kind" 2>/dev/null
    pdftoppm -r 72 -png -singlefile "saved-$kind.pdf" "ours-$kind" 2>/dev/null
    [[ $(compare -metric AE "ours-$kind.png" "peer-$kind.png" null: 2>&1) == 0 ]] || bad "saved-$kind.pdf: pixels"
done
# The sealed attachment is not carried, not even as garbled bytes.
[[ -z $(qpdf --list-attachments saved-attachments.pdf 2>/dev/null | grep -v "has no embedded files") ]] ||
    bad "saved-attachments.pdf carries the sealed attachment"
finish
