; The character set at $E000, in screen-code order: $00-$3F the printable ATASCII $20-$5F,
; $40-$5F the graphics of the control codes $00-$1F, $60-$7F ATASCII $60-$7F.

.segment "CHARSET"

        GlyphsPrintable        ; $00-$3F ATASCII $20-$5F
        GlyphGfxHeart          ; $40 heart
        GlyphGfxVrt            ; $41 vrt
        GlyphGfxRbar           ; $42 rbar
        GlyphGfxUlEnd          ; $43 ul_end
        GlyphGfxVlt            ; $44 vlt
        GlyphGfxDlEnd          ; $45 dl_end
        GlyphGfxSlash          ; $46 slash
        GlyphGfxBslash         ; $47 bslash
        GlyphGfxTriLr          ; $48 tri_lr
        GlyphGfxQLr            ; $49 q_lr
        GlyphGfxTriLl          ; $4A tri_ll
        GlyphGfxQUr            ; $4B q_ur
        GlyphGfxQUl            ; $4C q_ul
        GlyphGfxTbar           ; $4D tbar
        GlyphGfxBbar           ; $4E bbar
        GlyphGfxQLl            ; $4F q_ll
        GlyphGfxClub           ; $50 club
        GlyphGfxDrEnd          ; $51 dr_end
        GlyphGfxHline          ; $52 hline
        GlyphGfxCross          ; $53 cross
        GlyphGfxBall           ; $54 ball
        GlyphGfxLhalfB         ; $55 lhalf_b
        GlyphGfxLbar           ; $56 lbar
        GlyphGfxTdown          ; $57 tdown
        GlyphGfxTup            ; $58 tup
        GlyphGfxLhalf          ; $59 lhalf
        GlyphGfxUrEnd          ; $5A ur_end
        GlyphGfxEsc            ; $5B esc
        GlyphGfxUp             ; $5C up
        GlyphGfxDown           ; $5D down
        GlyphGfxLeft           ; $5E left
        GlyphGfxRight          ; $5F right
        GlyphGfxDiamond        ; $60 diamond
        GlyphsLower            ; $61-$7A a-z
        GlyphGfxSpade          ; $7B spade
        GlyphGfxVbar           ; $7C vbar
        GlyphGfxClear          ; $7D clear
        GlyphGfxBsarrow        ; $7E bsarrow
        GlyphGfxTab            ; $7F tab
