/* The code views' window check: a loop of several statements on one line that calls a function
   placed far from it. */
unsigned char count;
unsigned char total;

void away(void);

void main(void)
{
    for (;;) {
        ++count; ++total; total += count;
        away();
    }
}

#pragma code-name ("FAR")
void away(void)
{
    total ^= 0x5A;
}
