/* The second unit: its names and addresses come from tables of its own. No multiplication,
   which the target would take from a library. */
int scale(int v, int k) {
    int r = 0;
    while (k) {
        if (k & 1)
            r += v;
        v <<= 1;
        k >>= 1;
    }
    return r;
}
int unused_helper(int a) { return a ^ 0x55; }
