; A SCSI driver for the MIO board's registers, run from RAM at $0600 with interrupts off: it
; selects target 0, sends the six-byte command at $0700 and follows the phases the target asks
; for until it lets go of the bus, then stops at `done`. DATA IN bytes go to $1000 on (their count
; at $0F03-$0F04), the STATUS byte to $0F00, the MESSAGE IN byte to $0F01; $0F02 := $A5 at the
; end, $5A when selection timed out.

NMIEN   = $D40E
MIODATA = $D1E1
MIOCTL  = $D1E2             ; read: bus status (a set bit: line released); write: SEL in bit 4

CDB     = $0700
RESULT  = $0F00
BUFFER  = $1000

        .zeropage
ptr:    .res 2
count:  .res 2
cmdix:  .res 1

        .code
start:  sei
        lda #0
        sta NMIEN
        sta cmdix
        sta count
        sta count+1
        lda #<BUFFER
        sta ptr
        lda #>BUFFER
        sta ptr+1
        lda MIOCTL              ; reading the status ends the bus reset
        lda #$01                ; target 0's id on the data lines
        sta MIODATA
        lda #$10
        sta MIOCTL              ; SEL
        ldx #0
        ldy #0
waitbsy:
        lda MIOCTL
        and #$20
        beq selected
        dex
        bne waitbsy
        dey
        bne waitbsy
        lda #$00
        sta MIOCTL
        lda #$5A
        sta RESULT+2
        jmp done
selected:
        lda #$00
        sta MIOCTL              ; SEL off

phase:  lda MIOCTL
        tax
        and #$20
        bne finished            ; BSY released: bus free
        txa
        bmi phase               ; no REQ yet
        and #$04
        beq input               ; I/O asserted: the target sends
        ldy cmdix               ; COMMAND (or DATA OUT: nothing to send here)
        lda CDB,y
        inc cmdix
        sta MIODATA             ; drives the byte and ACK
        jmp phase

input:  lda MIODATA             ; the byte; ACK
        tay
        txa
        and #$01
        beq notdata             ; C/D asserted: status or message
        tya
        ldy #0
        sta (ptr),y
        inc ptr
        bne :+
        inc ptr+1
:       inc count
        bne phase
        inc count+1
        jmp phase
notdata:
        txa
        and #$02
        beq message
        sty RESULT
        jmp phase
message:
        sty RESULT+1
        jmp phase

finished:
        lda count
        sta RESULT+3
        lda count+1
        sta RESULT+4
        lda #$A5
        sta RESULT+2
done:   jmp done
