#!/usr/bin/python3
"""Reads a built help container on its own (struct, gzip) and checks it against the XML sources
it was compiled from: every table, string, contents node and block.

    help_reader.py CONTAINER SOURCEDIR [--shipped]

With --shipped the rules of the help the program carries are checked too: at least 25 topics,
"index" among them, every block kind used, a nested contents tree, at least three pictures and
one of them a JPEG file. Exits 0 when everything holds, else prints each fault and exits 1.
"""
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

faults = []


def fault(text):
    faults.append(text)
    print('FAULT: ' + text)


class Body:
    def __init__(self, data):
        self.data = data

    def u8(self, pos):
        return self.data[pos]

    def u16(self, pos):
        return struct.unpack_from('<H', self.data, pos)[0]

    def u32(self, pos):
        return struct.unpack_from('<I', self.data, pos)[0]


def read_container(path):
    raw = open(path, 'rb').read()
    if raw[:8] != b'QVHELP\x00\x01':
        fault('signature %r' % raw[:8])
    body_size, packed_size = struct.unpack_from('<II', raw, 8)
    if 16 + packed_size != len(raw):
        fault('compressed size %d, container %d bytes' % (packed_size, len(raw)))
    member = raw[16:16 + packed_size]
    with tempfile.NamedTemporaryFile(suffix='.gz') as f:
        f.write(member)
        f.flush()
        if subprocess.run(['gzip', '-t', f.name]).returncode != 0:
            fault('gzip -t refuses the member')
    data = gzip.decompress(member)
    if len(data) != body_size:
        fault('body %d bytes, header says %d' % (len(data), body_size))
    return Body(data)


def strings_of(b, table):
    count = b.u32(table)
    base = table + 4 + 4 * count
    out = []
    for i in range(count):
        off = base + b.u32(table + 4 + 4 * i)
        length = b.u16(off)
        text = b.data[off + 2:off + 2 + length]
        if b.data[off + 2 + length] != 0:
            fault('string %d is not followed by a zero byte' % i)
        out.append(text.decode('utf-8'))
    if not out or out[0] != '':
        fault('string 0 is not empty')
    return out


def decode_runs(b, pos, length, strings):
    count = b.u16(pos)
    p = pos + 2
    runs = []
    for _ in range(count):
        flags, text = struct.unpack_from('<BH', b.data, p)
        p += 3
        link = ''
        if flags & 8:
            link = strings[b.u16(p)]
            p += 2
        runs.append((flags & 7, strings[text], link))
    if p > pos + length:
        fault('runs run past their block')
    return runs


def read_blocks(b, start, length, strings):
    """[(kind, anchor name or None, payload value)] of a topic body."""
    blocks = []
    p = start
    end = start + length
    while p < end:
        kind, flags = b.u8(p), b.u8(p + 1)
        p += 2
        anchor = None
        if flags & 1:
            anchor = strings[b.u16(p)]
            p += 2
        size = b.u16(p)
        p += 2
        if p + size > end:
            fault('a block runs past its topic')
            break
        if kind in (1, 2, 3, 4, 7, 8, 14, 15, 19, 20):
            value = decode_runs(b, p, size, strings)
        elif kind in (5, 12):
            value = b.data[p] if size else None
        elif kind == 21:
            value = strings[b.u16(p)]
        elif kind == 22:
            value = (b.u16(p), strings[b.u16(p + 2)])
        else:
            value = None
            if size:
                fault('block kind %d with a payload' % kind)
        blocks.append((kind, anchor, value))
        p += size
    return blocks


# What the sources say --------------------------------------------------------------------------
INLINE = {'b': 1, 'i': 2, 'code': 4}
BREAK = '\x0b'


def styled(el):
    """The element's text as (character, style, link) triples; white space of the source is a
    space, a <br/> is BREAK."""
    chars = []

    def text(t, style, link):
        chars.extend((' ' if c in ' \t\r\n' else c, style, link) for c in (t or ''))

    def walk(e, style, link):
        text(e.text, style, link)
        for child in e:
            if child.tag == 'br':
                chars.append((BREAK, style, link))
            elif child.tag == 'a':
                walk(child, style, child.get('href'))
            else:
                walk(child, style | INLINE[child.tag], link)
            text(child.tail, style, link)

    walk(el, 0, '')
    return chars


def run_chars(runs):
    return [(BREAK if c == '\n' else c, style, link) for style, text, link in runs for c in text]


def same_text(source, runs):
    """The source text and the runs agree: the same words and breaks, every other character with
    the same style and link."""
    def flat(chars):
        t = re.sub(' +', ' ', ''.join(c for c, _, _ in chars))
        return re.sub(' ?' + BREAK + ' ?', BREAK, t).strip(' ')
    ours = run_chars(runs)
    if flat(source) != flat(ours):
        return False
    return [x for x in source if x[0] != ' '] == [x for x in ours if x[0] != ' ']


def expected_blocks(el, out):
    """The blocks an element of a topic stands for: (kind, anchor, element or value)."""
    tag = el.tag
    anchor = el.get('id')
    simple = {'p': 1, 'h1': 2, 'h2': 3, 'h3': 4, 'li': 7}
    if tag == 'anchor':
        out.append(('anchor', el.get('id'), None))
    elif tag in simple:
        out.append((simple[tag], anchor, el))
    elif tag in ('ul', 'ol'):
        out.append((5, anchor, 1 if tag == 'ol' else 0))
        for child in el:
            expected_blocks(child, out)
        out.append((6, None, None))
    elif tag == 'note':
        title = ET.Element('title')
        title.text = el.get('title', '')
        out.append((8, anchor, title))
        for child in el:
            expected_blocks(child, out)
        out.append((9, None, None))
    elif tag == 'section':
        out.append((10, anchor, None))
        for child in el:
            expected_blocks(child, out)
        out.append((11, None, None))
    elif tag == 'table':
        out.append((12, anchor, int(el.get('cols'))))
        for row in el:
            out.append((13, None, None))
            for cell in row:
                out.append((15 if cell.tag == 'th' else 14, None, cell))
        out.append((16, None, None))
    elif tag == 'dl':
        out.append((17, anchor, None))
        for item in el:
            out.append((19 if item.tag == 'dt' else 20, None, item))
        out.append((18, None, None))
    elif tag == 'pre':
        text = el.text or ''
        if text.startswith('\n'):
            text = text[1:]
        out.append((21, anchor, text.rstrip()))
    elif tag == 'img':
        out.append((22, anchor, (el.get('src'), el.get('caption', '').strip())))
    elif tag == 'toc':
        out.append((23, anchor, None))
    elif tag == 'hr':
        out.append((24, anchor, None))
    else:
        fault('unknown source element <%s>' % tag)


def check_topic(name, root, blocks, anchors, images, strings):
    out = []
    for el in root:
        expected_blocks(el, out)
    # An <anchor/> names the block after it.
    merged = []
    pending = None
    for kind, anchor, value in out:
        if kind == 'anchor':
            pending = anchor
            continue
        if pending is not None:
            anchor, pending = pending, None
        merged.append((kind, anchor, value))
    if len(merged) != len(blocks):
        fault('%s: %d blocks, the source has %d' % (name, len(blocks), len(merged)))
        return
    seen_anchors = []
    for index, ((kind, anchor, value), (bkind, banchor, bvalue)) in enumerate(zip(merged, blocks)):
        where = '%s block %d' % (name, index)
        if kind != bkind:
            fault('%s: kind %d, the source has %d' % (where, bkind, kind))
            continue
        if anchor != banchor:
            fault('%s: anchor %r, the source has %r' % (where, banchor, anchor))
        if banchor is not None:
            seen_anchors.append((banchor, index))
        if kind in (1, 2, 3, 4, 7, 8, 14, 15, 19, 20):
            if not same_text(styled(value), bvalue):
                fault('%s: runs %r differ from the source' % (where, bvalue))
        elif kind == 5:
            if (bvalue or 0) != value:
                fault('%s: numbered flag %r, the source has %r' % (where, bvalue, value))
        elif kind == 12:
            if bvalue != value:
                fault('%s: %r columns, the source has %r' % (where, bvalue, value))
        elif kind == 21:
            if bvalue != value:
                fault('%s: preformatted text differs' % where)
        elif kind == 22:
            number, caption = bvalue
            if number >= len(images) or images[number][0] != os.path.basename(value[0]):
                fault('%s: picture %d is not %s' % (where, number, value[0]))
            if caption != value[1]:
                fault('%s: caption %r, the source has %r' % (where, caption, value[1]))
    if sorted(seen_anchors) != sorted(anchors):
        fault('%s: anchor table %r, the blocks say %r' % (name, anchors, seen_anchors))


def check_contents(b, offset, strings, source_root):
    first = b.u16(offset)
    area_size = b.u32(offset + 4)
    area = offset + 8

    def chain(node_offset, parent):
        children = list(parent)
        got = []
        while node_offset != 0xFFFF:
            if node_offset + 8 > area_size:
                fault('contents node at %d outside the node area' % node_offset)
                return
            title, target, has_children, following = struct.unpack_from('<HHHH', b.data, area + node_offset)
            got.append(node_offset)
            index = len(got) - 1
            if index >= len(children):
                fault('more contents nodes than the source has under %r' % parent.get('title'))
                return
            el = children[index]
            if strings[title] != el.get('title', '').strip() or strings[target] != el.get('target', ''):
                fault('contents node %r/%r, the source has %r/%r' % (strings[title], strings[target],
                                                                     el.get('title'), el.get('target')))
            if bool(has_children) != (len(el) > 0):
                fault('contents node %r: children flag %d' % (strings[title], has_children))
            if has_children:
                chain(node_offset + 8, el)
            node_offset = following
        if len(got) != len(children):
            fault('%d contents nodes under %r, the source has %d' % (len(got), parent.get('title'), len(children)))

    chain(first, source_root)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    shipped = '--shipped' in argv[3:]
    source = argv[2]
    b = read_container(argv[1])
    topic_count, image_count, contents, topic_table, image_table, string_table, _, reserved = \
        struct.unpack_from('<8I', b.data, 0)
    if reserved != 0:
        fault('reserved header word %d' % reserved)
    strings = strings_of(b, string_table)

    images = []
    for i in range(image_count):
        name, off, length = struct.unpack_from('<HII', b.data, image_table + 10 * i)
        images.append((strings[name], b.data[off:off + length]))
    image_files = {}
    for i, (name, data) in enumerate(images):
        path = os.path.join(source, 'images', name)
        if not os.path.isfile(path) or open(path, 'rb').read() != data:
            fault('picture %d (%s) differs from its file' % (i, name))
        image_files[name] = data

    sources = sorted(f for f in os.listdir(source) if f.endswith('.xml') and f != 'contents.xml')
    if topic_count != len(sources):
        fault('%d topics, the sources have %d' % (topic_count, len(sources)))
    kinds = set()
    topic_names = []
    for i in range(topic_count):
        name, title, off, length, anchors_off, anchor_count, block_count = \
            struct.unpack_from('<HHIIIII', b.data, topic_table + 24 * i)
        file_name = strings[name]
        topic_names.append(file_name)
        path = os.path.join(source, file_name)
        if not os.path.isfile(path):
            fault('topic %s has no source' % file_name)
            continue
        root = ET.parse(path).getroot()
        if strings[title] != root.get('title', '').strip():
            fault('%s: title %r, the source has %r' % (file_name, strings[title], root.get('title')))
        blocks = read_blocks(b, off, length, strings)
        if len(blocks) != block_count:
            fault('%s: %d blocks, the table says %d' % (file_name, len(blocks), block_count))
        anchors = []
        for k in range(anchor_count):
            anchor_name, block = struct.unpack_from('<HI', b.data, anchors_off + 6 * k)
            anchors.append((strings[anchor_name], block))
        check_topic(file_name, root, blocks, anchors, images, strings)
        kinds.update(kind for kind, _, _ in blocks)
    if sorted(topic_names) != sources:
        fault('topic file names %r' % topic_names)

    check_contents(b, contents, strings, ET.parse(os.path.join(source, 'contents.xml')).getroot())

    if shipped:
        if topic_count < 25:
            fault('only %d topics' % topic_count)
        if 'index.xml' not in topic_names:
            fault('no index topic')
        missing = set(range(1, 25)) - kinds
        if missing:
            fault('block kinds never used: %r' % sorted(missing))
        tree = ET.parse(os.path.join(source, 'contents.xml')).getroot()
        if not any(len(top) for top in tree):
            fault('the contents tree has no nodes below its top level')
        if len(images) < 3:
            fault('only %d pictures' % len(images))
        if not any(data.startswith(b'\xff\xd8\xff') for _, data in images):
            fault('no JPEG picture')
    if faults:
        return 1
    print('help container: %d topics, %d pictures, %d strings: all agree with the sources' %
          (topic_count, image_count, len(strings)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
