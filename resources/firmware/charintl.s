; The international character set at $CC00 (XL): the standard set with accented letters in
; place of the graphics of the control codes $00-$1A and of the diamond and spade.

.segment "CHARINTL"

        GlyphsPrintable        ; $00-$3F ATASCII $20-$5F
        GlyphAAcute            ; $40 a_acute
        GlyphUGrave            ; $41 u_grave
        GlyphCapNTilde         ; $42 N_tilde
        GlyphCapEAcute         ; $43 E_acute
        GlyphCCedilla          ; $44 c_cedilla
        GlyphOCirc             ; $45 o_circ
        GlyphOGrave            ; $46 o_grave
        GlyphIGrave            ; $47 i_grave
        GlyphPound             ; $48 pound
        GlyphIDiaer            ; $49 i_diaer
        GlyphUDiaer            ; $4A u_diaer
        GlyphADiaer            ; $4B a_diaer
        GlyphCapODiaer         ; $4C O_diaer
        GlyphUAcute            ; $4D u_acute
        GlyphOAcute            ; $4E o_acute
        GlyphODiaer            ; $4F o_diaer
        GlyphCapUDiaer         ; $50 U_diaer
        GlyphACirc             ; $51 a_circ
        GlyphUCirc             ; $52 u_circ
        GlyphICirc             ; $53 i_circ
        GlyphEAcute            ; $54 e_acute
        GlyphEGrave            ; $55 e_grave
        GlyphNTilde            ; $56 n_tilde
        GlyphECirc             ; $57 e_circ
        GlyphARing             ; $58 a_ring
        GlyphAGrave            ; $59 a_grave
        GlyphCapARing          ; $5A A_ring
        GlyphGfxEsc            ; $5B esc
        GlyphGfxUp             ; $5C up
        GlyphGfxDown           ; $5D down
        GlyphGfxLeft           ; $5E left
        GlyphGfxRight          ; $5F right
        GlyphExclInv           ; $60 excl_inv
        GlyphsLower            ; $61-$7A a-z
        GlyphCapADiaer         ; $7B A_diaer
        GlyphGfxVbar           ; $7C vbar
        GlyphGfxClear          ; $7D clear
        GlyphGfxBsarrow        ; $7E bsarrow
        GlyphGfxTab            ; $7F tab
