#!/usr/bin/env bash
# What the renderer read of a document drawn without a check (the
# preview's quick open) belongs to the document's record: lent on to a
# checked page of the same file, the resting document's first checked page
# checks it, though the renderer keeps what it read (an annotation packed
# in an object stream) and reads nothing of it again. The same page of a
# document opened only for the checked page is told alike, and the whole
# twin is not.
# Sanitizer build: runs this.
source "$(dirname "$0")/pdf_common.bash"
need python3

PYTHONPATH="$FOLIO_SOURCE_DIR/tests/support" python3 "$FOLIO_SOURCE_DIR/tests/support/renderedreads.py" annotated .
words="the object stream (7 0 R) is damaged: its Flate data fail their check value"
for f in annotstm-bad annotstm; do
    script "pre-$f"
    call DAOpenFile "$f.pdf" ""
    call DARenderPageToFile '$1' 1 5 72 da.png
    call DACloseFile '$1'
    call LoadFromFile "$f.pdf" ""
    call RenderPageToFile 72 1 5 r.png
    call StreamDamage
    runpdf "pre-$f"
    script "alone-$f"
    call LoadFromFile "$f.pdf" ""
    call RenderPageToFile 72 1 5 r.png
    call StreamDamage
    runpdf "alone-$f"
done
[[ $(result pre-annotstm-bad 6) == "$words" ]] || bad "after the preview: '$(result pre-annotstm-bad 6)'"
[[ $(result alone-annotstm-bad 3) == "$words" ]] || bad "alone: '$(result alone-annotstm-bad 3)'"
[[ -z $(result pre-annotstm 6) && -z $(result alone-annotstm 3) ]] ||
    bad "the whole twin told: $(result pre-annotstm 6) / $(result alone-annotstm 3)"
finish
