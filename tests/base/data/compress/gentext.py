import sys
# Deterministic pseudo-English text: words drawn with a skewed distribution from a generated
# vocabulary, sentences, paragraphs, lines wrapped at 72 columns, a few rare bytes.
n = int(sys.argv[1]); seed = int(sys.argv[2])
state = seed
def rnd(m):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    return (state >> 33) % m
syl = ['ka','lo','mi','ne','tor','vas','qu','ri','en','al','st','ph','ou','ze','bri','ght','ing','er','th','ion']
vocab = []
for i in range(600):
    k = 1 + rnd(3)
    vocab.append(''.join(syl[rnd(len(syl))] for _ in range(k)))
rare = ['0','1','2','3','4','5','6','7','8','9','#','@','%','&','*','[',']','{','}','~','^','$','|','<','>','=','+','\\']
out = []; line = ''; total = 0; words_in_sentence = 0
while total < n:
    r = rnd(1000)
    w = vocab[min(rnd(600), rnd(600), rnd(600))]
    if words_in_sentence == 0: w = w.capitalize()
    if r < 15: w = w + rare[rnd(len(rare))] + str(rnd(100000))
    words_in_sentence += 1
    if words_in_sentence > 6 + rnd(12):
        w += '.' if rnd(4) else ('?' if rnd(2) else '!'); words_in_sentence = 0
    elif rnd(10) == 0: w += ','
    if len(line) + 1 + len(w) > 72:
        out.append(line + '\n'); total += len(line) + 1; line = w
        if rnd(12) == 0: out.append('\n'); total += 1
    else:
        line = (line + ' ' + w) if line else w
sys.stdout.write(''.join(out)[:n])
