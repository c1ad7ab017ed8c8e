# scan_pdf OUT PAGES FONT: an A4 PDF (ghostscript's pdfwrite, its fonts
# embedded) whose pages each hold a title, a rule, a 300 x 200 colour
# picture of their own drawn over 450 x 300 points and 31 lines of body
# text in FONT; shared by the scan-resolution test and its benchmark.
scan_pdf() {
    local out=$1 pages=$2 font=$3
    cat >"$out.ps" <<EOF
%!PS
<< /PageSize [595 842] >> setpagedevice
1 1 $pages { /page exch def
  /shade page 13 mul 255 and def
  /$font findfont 11 scalefont setfont
  0 1 30 { /line exch def 72 400 line 11 mul sub moveto
    (Sphinx of black quartz, judge my vow: 0123456789 and more words to fill the line) show } for
  /Helvetica-Bold findfont 24 scalefont setfont 72 770 moveto (Page ) show page 3 string cvs show
  gsave 72 430 translate 450 300 scale
  /row 900 string def
  300 200 8 [300 0 0 -200 0 200]
  { 0 1 299 { /x exch def row x 3 mul x 255 mul 300 idiv put
      row x 3 mul 1 add shade put row x 3 mul 2 add 255 x 255 mul 300 idiv sub put } for
    /shade shade 1 add 255 and def row }
  false 3 colorimage grestore
  0.2 0.4 0.8 setrgbcolor 72 740 moveto 523 740 lineto 3 setlinewidth stroke
  showpage } for
EOF
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -sOutputFile="$out" "$out.ps"
}
