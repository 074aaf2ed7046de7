; QuelvanOS for the XL/XE/XEGS: 16,384 bytes, $C000-$CFFF, the self-test (mapped at
; $5000-$57FF) and $D800-$FFFF.
XL = 1
.include "kernel.inc"
