; QuelvanOS for the 400/800: 10,240 bytes at $D800-$FFFF.
XL = 0
.include "kernel.inc"
