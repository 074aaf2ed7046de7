/* The first unit of a two-file program for a 16-bit target (clang --target=msp430), whose
   line program and functions the ELF reader's tests compare with readelf and llvm-dwarfdump. */
int scale(int v, int k);
static int total;
int accumulate(int v) {
    total += scale(v, 3);
    return total;
}
int main(void) {
    int i;
    for (i = 0; i < 4; ++i)
        accumulate(i);
    return total;
}
