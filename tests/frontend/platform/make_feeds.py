# Writes update feeds for the feed tests into the folder given, built with xml.etree and signed
# the way the tests' verifier checks: the 256 signature bytes are the SHA-256 of the signed bytes
# (the document with its signature comment blanked) repeated eight times, in base64.
# Also writes base64.txt: lines "hex base64" of random data, as Python encodes it.
import base64
import hashlib
import os
import random
import sys
import xml.etree.ElementTree as ET

out = sys.argv[1]
DECL = '<?xml version="1.0" encoding="utf-8"?>'
assert len(DECL) == 38


def sign(body):
    placeholder = 'A' * 342 + '=='
    doc = (DECL + '<!-- sig:' + placeholder + ' -->' + body).encode('utf-8')
    blanked = bytearray(doc)
    blanked[38:38 + len(placeholder) + 13] = b' ' * (len(placeholder) + 13)
    sig = base64.b64encode(hashlib.sha256(bytes(blanked)).digest() * 8).decode('ascii')
    assert len(sig) == 344 and sig.endswith('==')
    return (DECL + '<!-- sig:' + sig + ' -->').encode('utf-8') + body.encode('utf-8')


def item(parent, title, category, description, link=None):
    it = ET.SubElement(parent, 'item')
    ET.SubElement(it, 'title').text = title
    if link is not None:
        ET.SubElement(it, 'link').text = link
    ET.SubElement(it, 'description').text = description
    ET.SubElement(it, 'category').text = category
    return it


def feed(items, version='2.0'):
    rss = ET.Element('rss', {'version': version})
    channel = ET.SubElement(rss, 'channel')
    ET.SubElement(channel, 'title').text = 'Quelvan updates'
    for args in items:
        item(channel, *args)
    return '\n' + ET.tostring(rss, encoding='unicode') + '\n'


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


valid = feed([
    ('Old notice', 'eol', '<p>first</p>'),
    ('Quelvan 4 (4.5.6.7; beta)', 'release', '<p class="x">New &amp; "better"</p><ul><li>a</li><li>b</li></ul>',
     'https://example.invalid/q?a=1&b=2'),
    ('Ignored second release (9.9.9.9)', 'release', '<p>no</p>'),
    ('News', 'other', '<p>skip</p>'),
    ('End of life', 'eol', '<p>second</p>'),
])
write('valid.xml', sign(valid))
write('tampered.xml', sign(valid).replace(b'End of life', b'End of life!'))
body_start = valid.index('<category>eol')
write('truncated.xml', sign(valid[:body_start + 5]))
write('wrongentity.xml', sign(feed([('Caf&eacute; &copy; (1.2.3.4)', 'release', '<b>x</b>')])))
write('mismatched.xml', sign(feed([('T', 'release', '<p>x</p>')]).replace('</title>', '</titel>')))
write('badversion.xml', sign(feed([('Quelvan (beta; 1.2.3.4)', 'release', '<p>x</p>')])))
write('badparen.xml', sign(feed([('Quelvan 1.2.3.4)', 'release', '<p>x</p>')])))
write('baddescription.xml', sign(feed([('T', 'release', 'plain words')])))
write('noitemtext.xml', sign(feed([('T', 'release', '<p>x</p>')]).replace('<category>release</category>',
                                                                          '<category><b>release</b></category>')))
write('nochannel.xml', sign('<rss version="2.0"/>'))
write('notrss.xml', sign('<feed><channel/></feed>'))
write('unsigned.xml', (DECL + valid).encode('utf-8'))
short = sign(valid).replace(b'== -->', b'= -->', 1)
write('shortsig.xml', short)

rng = random.Random(41)
with open(os.path.join(out, 'base64.txt'), 'w') as f:
    for n in list(range(0, 40)) + [255, 256, 257, 1000]:
        data = bytes(rng.randrange(256) for _ in range(n))
        f.write('%s %s\n' % (data.hex() or '-', base64.b64encode(data).decode('ascii') or '-'))
