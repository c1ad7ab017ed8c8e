#!/usr/bin/env bash
# Encrypted PDFs open as every reader opens them, made by hand as no tool
# here makes the odd kinds: only the attachments encrypted under a password
# not given (one with an xref table to rebuild; RC4, AES 128, and AES 256
# at revisions 5 and 6), whose pages convert and
# whose attachments are told and keep the source under deleteoriginal; a
# crypt filter whose key length is given in bytes (/Length 5 and 16, with
# /EncryptMetadata false, one with its objects in an object stream; RC4
# 128 whose /Length 16 is in bytes, which the
# renderer refuses and qpdf reads, so the run reads it as qpdf writes it,
# asking no password); the plain RC4 and AES kinds with an empty user
# password. Pages equal pdftoppm's. A file that needs a user password is
# refused for that reason, its source kept, and so is one of a byte-length
# key. Sources checked by sha256.
source "$(dirname "$0")/clihelpers.bash"
ENC="$(dirname "$0")/../../support/encryptedpdf.py"
SINGLE_PNG="Extract to Multiple Single Page PNG"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

sealed=(attachments attachments-xref attachments-aes128 attachments-aes256-r5 attachments-aes256-r6)
opened=("${sealed[@]}" nometadata length5 length5-objstm aes-length5 rc4 rc4-length-bytes aes)
refused=(password length5-password)
mkdir Src Peer
for kind in "${opened[@]}" "${refused[@]}"; do python3 "$ENC" "$kind" "Src/$kind.pdf"; done
for kind in "${opened[@]}"; do
    src="Src/$kind.pdf"
    # The renderer refuses this one's key; its pages as qpdf writes them.
    [ "$kind" != rc4-length-bytes ] || { qpdf --decrypt "$src" plain.pdf && src=plain.pdf; }
    pdftoppm -r 72 -png -singlefile "$src" "Peer/$kind"
done
# The made files are what they stand for: qpdf refuses the odd ones, the
# renderer opens them.
for kind in "${sealed[@]}" length5; do
    ! qpdf --check "Src/$kind.pdf" >/dev/null 2>&1 || fail "qpdf opens $kind"
    pdfinfo "Src/$kind.pdf" >/dev/null 2>&1 || fail "pdfinfo refuses $kind"
done
qpdf --check "Src/rc4.pdf" >/dev/null || fail "qpdf refuses rc4"
(cd Src && sha256sum -- *.pdf) >before.sum
for mode in "$SINGLE_PNG" "$TEXT"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "dotsperinch.Value=72"
    rm -rf S Out && cp -r Src S
    run enc 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 1 "$mode: exit status: $(cat enc.err)"
    for kind in "${refused[@]}"; do
        has "$(cat enc.err)" "Error Loading $kind.pdf: it is encrypted and no unlock password was given" \
            "$mode: $kind refused"
    done
    for kind in "${sealed[@]}"; do
        has "$(grep -F "Note: $kind.pdf " enc.out)" \
            "its attachment a.txt is encrypted and no password given opens it: left out" \
            "$mode: $kind's attachments told"
        has "$(cat enc.err)" "$kind.pdf kept: its attachments are not in the output" "$mode: $kind kept"
    done
    ! grep -q "Warning" enc.err || fail "$mode: opened files warned of: $(grep Warning enc.err)"
    expect "$(grep -c "Error" enc.err)" "${#refused[@]}" "$mode: errors: $(cat enc.err)"
    for kind in nometadata length5 length5-objstm aes-length5 rc4 rc4-length-bytes aes; do
        [ ! -e "S/$kind.pdf" ] || fail "$mode: $kind.pdf kept: $(cat enc.err)"
    done
    # No password is asked of a file that then opens.
    for kind in "${opened[@]}"; do
        ! grep -qF "$kind.pdf: a password is needed" enc.err || fail "$mode: a password asked of $kind: $(cat enc.err)"
    done
    (cd S && sha256sum -c --quiet --ignore-missing) <before.sum || fail "$mode: a kept source changed"
    for kind in "${opened[@]}"; do
        if [ "$mode" = "$TEXT" ]; then
            has "$(cat "Out/${kind}_new.txt")" "Locked page" "$mode: the text of $kind"
        else
            same "Out/$kind.png" 0 "Peer/$kind.png" 0
        fi
    done
done
no_work_left
echo PASS
