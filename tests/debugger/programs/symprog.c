/* Three functions over several lines, one with a loop whose code the compiler splits, for the
   CC65 debug information reader's tests. */
static unsigned char counter;
unsigned char table[8];

unsigned char twice(unsigned char v) {
    return (unsigned char)(v + v);
}

void fill(unsigned char n) {
    unsigned char i;
    for (i = 0; i < n; ++i)
        table[i] = twice(i);
}

int main(void) {
    fill(8);
    counter = table[3];
    return counter;
}
