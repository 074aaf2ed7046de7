/* A unit of 4-byte addresses (gcc -m32), which a reader of 16-bit addresses must leave alone.
   It includes no header, so no 32-bit C library is needed. */
int twice(int a) { return a * 2; }
int start(void) { return twice(21); }
