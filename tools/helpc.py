#!/usr/bin/python3
"""Compiles the help sources (resources/help/) into the container the program carries.

    helpc.py SOURCEDIR OUTPUT [EMBED.cpp]

SOURCEDIR holds contents.xml (the contents tree), one <topic> file per topic (*.xml) and the
pictures the topics show (images/*.png, images/*.jpg). OUTPUT gets the container: "QVHELP", 0,
1, the body's size and the compressed size (u32 little-endian each), then the body as one gzip
member. A source that breaks a rule below is refused with its file and line, and nothing is
written.
With EMBED.cpp it also writes the C++ source that assembles OUTPUT into the program as
kQVHelpData and kQVHelpDataSize; the source names the container's SHA-256, so that a compiler
cache sees a new container as a new source.

Topic files: <topic title="..."> holding blocks.
  <h1> <h2> <h3>          headings (level 1 to 3)
  <p>                     paragraph
  <ul> <ol>               bulleted and numbered lists of <li> items; a <ul>, <ol> or <p> may sit
                          among the items (a nested list, a paragraph with a bullet)
  <note title="...">      a framed note holding blocks (no title: "Note")
  <section>               an indented section holding blocks
  <table cols="N">        <tr> rows of <th> header cells and <td> cells
  <dl>                    <dt> terms and <dd> texts
  <pre>                   preformatted text, kept as written (one leading line feed dropped)
  <img src="images/x.png" caption="..."/>
  <toc/>                  links to the topic's headings
  <hr/>                   a rule
  <anchor id="name"/>     marks the block after it (any block may also carry id="name")
Text inside headings, paragraphs, items, cells, terms and texts: <b> strong, <i> emphasis,
<code> monospaced, <a href="topic.html#anchor"> a link (also "#anchor", http://, https://,
mailto:), <br/> a line break; runs of white space become one space.

contents.xml: <contents> holding <node title="..." target="topic.html"> elements, nested.
Every link, contents target and anchor must resolve; "index" must exist.

Body (little-endian, byte-packed): a 32-byte header (topic count, image count, offsets of the
contents tree, topic table, image table and string table, the offset of the image data, 0), the
string table (count, offsets, strings of u16 length + bytes + 0; string 0 empty), the topic
table (24-byte records), the image table (10-byte records), the contents tree (u16 first node,
u16 0, u32 node area size, 8-byte nodes), the topic bodies with their anchor tables, and the
image files.
"""
import gzip
import hashlib
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import xml.parsers.expat

KIND = {
    'p': 1, 'h1': 2, 'h2': 3, 'h3': 4, 'list_start': 5, 'list_end': 6, 'li': 7,
    'note_start': 8, 'note_end': 9, 'section_start': 10, 'section_end': 11,
    'table_start': 12, 'tr': 13, 'td': 14, 'th': 15, 'table_end': 16,
    'dl_start': 17, 'dl_end': 18, 'dt': 19, 'dd': 20, 'pre': 21, 'img': 22, 'toc': 23, 'hr': 24,
}
RUN_STRONG, RUN_EMPHASIS, RUN_CODE, RUN_LINK = 1, 2, 4, 8
INLINE = {'b': RUN_STRONG, 'i': RUN_EMPHASIS, 'code': RUN_CODE, 'a': RUN_LINK}
OUTSIDE = ('http://', 'https://', 'mailto:')
NO_NODE = 0xFFFF


class SourceError(Exception):
    pass


class LineElement(ET.Element):
    """An element that knows the line it starts on."""
    line = 0


def parse(path):
    """The file's root element; every element has .line (its line in the file)."""
    builder = ET.TreeBuilder(element_factory=LineElement)
    parser = xml.parsers.expat.ParserCreate()

    def start(tag, attrs):
        builder.start(tag, attrs).line = parser.CurrentLineNumber

    parser.StartElementHandler = start
    parser.EndElementHandler = builder.end
    parser.CharacterDataHandler = builder.data
    parser.buffer_text = True
    try:
        with open(path, 'rb') as f:
            parser.Parse(f.read(), True)
    except xml.parsers.expat.ExpatError as e:
        raise SourceError('%s:%d: %s' % (path, e.lineno, xml.parsers.expat.ErrorString(e.code)))
    return builder.close()


class Strings:
    def __init__(self):
        self.items = ['']
        self.index = {'': 0}

    def add(self, text):
        if text not in self.index:
            if len(self.items) >= 0xFFFF:
                raise SourceError('more than 65534 strings')
            if len(text.encode('utf-8')) > 0xFFFF:
                raise SourceError('a string longer than 65535 bytes')
            self.index[text] = len(self.items)
            self.items.append(text)
        return self.index[text]


class Compiler:
    def __init__(self, source_dir):
        self.dir = source_dir
        self.strings = Strings()
        self.images = []      # file names relative to the source folder
        self.image_index = {}
        self.topics = []      # dicts: name, title, body bytes, anchors, blocks
        self.links = []       # (file, line, topic name, target) checked once every topic is known

    def fail(self, where, element, message):
        raise SourceError('%s:%d: %s' % (where, getattr(element, 'line', 0), message))

    # Text runs ----------------------------------------------------------------------------
    def runs(self, where, element):
        segments = []   # [flags, text, link]; a line break is the text None

        def walk(el, flags, link):
            segments.append([flags, el.text or '', link])
            for child in el:
                if child.tag == 'br':
                    if len(child) or (child.text or '').strip():
                        self.fail(where, child, '<br> must be empty')
                    segments.append([flags, None, link])
                elif child.tag in INLINE:
                    child_link = link
                    if child.tag == 'a':
                        if link:
                            self.fail(where, child, 'a link inside a link')
                        child_link = child.get('href', '')
                        if not child_link:
                            self.fail(where, child, '<a> without href')
                        self.links.append((where, child.line, child_link))
                    walk(child, flags | INLINE[child.tag], child_link)
                else:
                    self.fail(where, child, '<%s> is not allowed in text' % child.tag)
                segments.append([flags, child.tail or '', link])

        walk(element, 0, '')
        # White space: every run of it becomes one space; none at the start or the end of the
        # block and none around a line break.
        out = []
        last = '\n'   # the last character given out; a block starts as after a break
        for flags, text, link in segments:
            if text is None:
                while out and out[-1][1] and out[-1][1].endswith(' '):
                    out[-1][1] = out[-1][1][:-1]
                out.append([flags, None, link])
                last = '\n'
                continue
            text = re.sub(r'[ \t\r\n]+', ' ', text)
            if last in (' ', '\n'):
                text = text.lstrip(' ')
            if text:
                out.append([flags, text, link])
                last = text[-1]
        for i in range(len(out) - 1, -1, -1):
            if out[i][1] is None:
                break
            out[i][1] = out[i][1].rstrip(' ')
            if out[i][1]:
                break
        merged = []
        for flags, text, link in out:
            text = '\n' if text is None else text
            if not text:
                continue
            if merged and merged[-1][0] == flags and merged[-1][2] == link:
                merged[-1][1] += text
            else:
                merged.append([flags, text, link])
        payload = struct.pack('<H', len(merged))
        for flags, text, link in merged:
            if link:
                flags |= RUN_LINK
            payload += struct.pack('<BH', flags, self.strings.add(text))
            if flags & RUN_LINK:
                payload += struct.pack('<H', self.strings.add(link))
        return payload

    # Blocks -------------------------------------------------------------------------------
    def topic(self, path, name):
        root = parse(path)
        where = os.path.basename(path)
        if root.tag != 'topic':
            self.fail(where, root, 'the root element must be <topic>')
        title = root.get('title', '').strip()
        if not title:
            self.fail(where, root, '<topic> without a title')
        if (root.text or '').strip():
            self.fail(where, root, 'text outside a block')
        state = {'body': bytearray(), 'blocks': 0, 'anchors': [], 'pending': None, 'names': set()}

        def anchor_of(el):
            name_ = el.get('id')
            if name_ is None and state['pending'] is not None:
                name_ = state['pending'][0]
            elif name_ is not None and state['pending'] is not None:
                self.fail(where, el, 'a block with id after <anchor>')
            state['pending'] = None
            if name_ is not None:
                if not re.fullmatch(r'[A-Za-z0-9_.\-]+', name_) or name_.startswith('__'):
                    self.fail(where, el, 'bad anchor name %r' % name_)
                if name_ in state['names']:
                    self.fail(where, el, 'anchor %r given twice' % name_)
                state['names'].add(name_)
            return name_

        def emit(el, kind, payload=b'', anchor=True):
            name_ = anchor_of(el) if anchor else None
            if len(payload) > 0xFFFF:
                self.fail(where, el, 'a block longer than 65535 bytes')
            head = struct.pack('<BB', KIND[kind], 1 if name_ else 0)
            if name_:
                index = self.strings.add(name_)
                head += struct.pack('<H', index)
                state['anchors'].append((index, state['blocks']))
            state['body'] += head + struct.pack('<H', len(payload)) + payload
            state['blocks'] += 1

        def no_text(el):
            if (el.text or '').strip():
                self.fail(where, el, 'text directly inside <%s>' % el.tag)
            for child in el:
                if (child.tail or '').strip():
                    self.fail(where, child, 'text after <%s>' % child.tag)

        def no_attrs(el, allowed=()):
            for key in el.attrib:
                if key not in allowed and key != 'id':
                    self.fail(where, el, 'unknown attribute %r on <%s>' % (key, el.tag))

        def blocks(parent, context):
            no_text(parent)
            for el in parent:
                block(el, context)

        def block(el, context):
            tag = el.tag
            if tag == 'anchor':
                if state['pending'] is not None:
                    self.fail(where, el, 'two <anchor> elements in a row')
                if len(el) or (el.text or '').strip():
                    self.fail(where, el, '<anchor> must be empty')
                if not el.get('id'):
                    self.fail(where, el, '<anchor> without id')
                state['pending'] = (el.get('id'), el.line)
                return
            if context == 'list' and tag not in ('li', 'ul', 'ol', 'p'):
                self.fail(where, el, '<%s> inside a list' % tag)
            if context != 'list' and tag == 'li':
                self.fail(where, el, '<li> outside a list')
            if tag in ('p', 'h1', 'h2', 'h3', 'li'):
                no_attrs(el)
                emit(el, tag, self.runs(where, el))
            elif tag in ('ul', 'ol'):
                no_attrs(el)
                emit(el, 'list_start', b'\x01' if tag == 'ol' else b'\x00')
                blocks(el, 'list')
                emit(el, 'list_end', anchor=False)
            elif tag == 'note':
                no_attrs(el, ('title',))
                title_el = ET.Element('title')
                title_el.text = el.get('title', '')
                emit(el, 'note_start', self.runs(where, title_el))
                blocks(el, 'note')
                emit(el, 'note_end', anchor=False)
            elif tag == 'section':
                if context == 'section':
                    self.fail(where, el, 'sections do not nest')
                no_attrs(el)
                emit(el, 'section_start')
                blocks(el, 'section')
                emit(el, 'section_end', anchor=False)
            elif tag == 'table':
                no_attrs(el, ('cols',))
                try:
                    cols = int(el.get('cols', '0'))
                except ValueError:
                    cols = 0
                if not 1 <= cols <= 16:
                    self.fail(where, el, '<table> needs cols from 1 to 16')
                emit(el, 'table_start', bytes([cols]))
                no_text(el)
                for row in el:
                    if row.tag != 'tr':
                        self.fail(where, row, '<%s> inside a table' % row.tag)
                    no_text(row)
                    if len(row) > cols:
                        self.fail(where, row, 'a row of %d cells in a table of %d columns' % (len(row), cols))
                    emit(row, 'tr', anchor=False)
                    for cell in row:
                        if cell.tag not in ('td', 'th'):
                            self.fail(where, cell, '<%s> inside a table row' % cell.tag)
                        emit(cell, cell.tag, self.runs(where, cell), anchor=False)
                emit(el, 'table_end', anchor=False)
            elif tag == 'dl':
                no_attrs(el)
                emit(el, 'dl_start')
                no_text(el)
                for item in el:
                    if item.tag not in ('dt', 'dd'):
                        self.fail(where, item, '<%s> inside a definition list' % item.tag)
                    emit(item, item.tag, self.runs(where, item), anchor=False)
                emit(el, 'dl_end', anchor=False)
            elif tag == 'pre':
                no_attrs(el)
                if len(el):
                    self.fail(where, el, '<pre> holds text only')
                text = el.text or ''
                if text.startswith('\n'):
                    text = text[1:]
                text = text.rstrip()
                if not text:
                    self.fail(where, el, 'an empty <pre>')
                emit(el, 'pre', struct.pack('<H', self.strings.add(text)))
            elif tag == 'img':
                no_attrs(el, ('src', 'caption'))
                src = el.get('src', '')
                if not re.fullmatch(r'images/[A-Za-z0-9_\-]+\.(png|jpg)', src):
                    self.fail(where, el, 'bad picture name %r' % src)
                if not os.path.isfile(os.path.join(self.dir, src)):
                    self.fail(where, el, 'no picture %s' % src)
                if src not in self.image_index:
                    self.image_index[src] = len(self.images)
                    self.images.append(src)
                caption = el.get('caption', '').strip()
                emit(el, 'img', struct.pack('<HH', self.image_index[src],
                                            self.strings.add(caption) if caption else 0))
            elif tag in ('toc', 'hr'):
                no_attrs(el)
                if len(el) or (el.text or '').strip():
                    self.fail(where, el, '<%s> must be empty' % tag)
                emit(el, tag)
            else:
                self.fail(where, el, 'unknown block <%s>' % tag)

        blocks(root, 'topic')
        if state['pending'] is not None:
            raise SourceError('%s:%d: <anchor> at the end of the topic' % (where, state['pending'][1]))
        self.topics.append({'name': name, 'file': name + '.xml', 'title': title,
                            'body': bytes(state['body']), 'anchors': state['anchors'],
                            'blocks': state['blocks'], 'anchor_names': state['names']})

    # Links and contents -------------------------------------------------------------------
    def check_link(self, where, line, current, target):
        if target.startswith(OUTSIDE):
            return
        names = {t['name'].lower(): t for t in self.topics}
        if target.startswith('#'):
            topic = names[current]
            anchor = target[1:]
        else:
            m = re.fullmatch(r'([A-Za-z0-9_\-]+)\.html(?:#(.*))?', target)
            if not m or m.group(1).lower() not in names:
                raise SourceError('%s:%d: link to no topic: %r' % (where, line, target))
            topic = names[m.group(1).lower()]
            anchor = m.group(2)
        if anchor is not None and anchor not in topic['anchor_names']:
            raise SourceError('%s:%d: link to no anchor: %r' % (where, line, target))

    def contents(self, path):
        root = parse(path)
        where = os.path.basename(path)
        if root.tag != 'contents':
            self.fail(where, root, 'the root element must be <contents>')
        nodes = []   # [title, target, has children, next sibling]

        def chain(parent):
            first = None
            previous = None
            for el in parent:
                if el.tag != 'node':
                    self.fail(where, el, '<%s> inside the contents' % el.tag)
                title = el.get('title', '').strip()
                if not title:
                    self.fail(where, el, '<node> without a title')
                target = el.get('target', '')
                if target.startswith('#'):
                    self.fail(where, el, 'a contents target must name a topic')
                if target:
                    self.check_link(where, el.line, '', target)
                index = len(nodes)
                nodes.append([self.strings.add(title), self.strings.add(target) if target else 0,
                              1 if len(el) else 0, NO_NODE])
                if previous is not None:
                    nodes[previous][3] = index * 8
                previous = index
                if first is None:
                    first = index
                chain(el)
            return first

        first = chain(root)
        if len(nodes) * 8 > 0xFFF8:
            raise SourceError('%s: too many contents nodes' % where)
        area = b''.join(struct.pack('<HHHH', *n) for n in nodes)
        return struct.pack('<HHI', NO_NODE if first is None else first * 8, 0, len(area)) + area

    # The container ------------------------------------------------------------------------
    def build(self):
        names = sorted(f[:-4] for f in os.listdir(self.dir)
                       if f.endswith('.xml') and f != 'contents.xml')
        for name in names:
            if not re.fullmatch(r'[a-z0-9_\-]+', name):
                raise SourceError('%s.xml: topic file names are lower case letters, digits, - and _' % name)
        if 'index' not in names:
            raise SourceError('index.xml: the home topic is missing')
        # "index" first: it is the topic a reader opens first.
        names.remove('index')
        for name in ['index'] + names:
            self.topic(os.path.join(self.dir, name + '.xml'), name)
        by_file = {t['file']: t for t in self.topics}
        for where, line, target in self.links:
            self.check_link(where, line, where[:-4], target)
        contents = self.contents(os.path.join(self.dir, 'contents.xml'))
        for t in self.topics:
            self.strings.add(t['file'])
            self.strings.add(t['title'])
        for src in self.images:
            self.strings.add(os.path.basename(src))
        assert by_file

        # String table.
        data = b''
        offsets = []
        for s in self.strings.items:
            raw = s.encode('utf-8')
            offsets.append(len(data))
            data += struct.pack('<H', len(raw)) + raw + b'\0'
        string_table = struct.pack('<I', len(offsets)) + b''.join(struct.pack('<I', o) for o in offsets) + data

        string_off = 32
        topic_off = string_off + len(string_table)
        image_off = topic_off + 24 * len(self.topics)
        contents_off = image_off + 10 * len(self.images)
        pos = contents_off + len(contents)
        topic_records = b''
        tail = b''
        for t in self.topics:
            body_off = pos + len(tail)
            tail += t['body']
            anchors_off = pos + len(tail)
            tail += b''.join(struct.pack('<HI', n, b) for n, b in t['anchors'])
            topic_records += struct.pack('<HHIIIII', self.strings.index[t['file']], self.strings.index[t['title']],
                                         body_off, len(t['body']), anchors_off, len(t['anchors']), t['blocks'])
        image_data_off = pos + len(tail)
        image_records = b''
        for src in self.images:
            with open(os.path.join(self.dir, src), 'rb') as f:
                raw = f.read()
            check_picture(src, raw)
            image_records += struct.pack('<HII', self.strings.index[os.path.basename(src)], pos + len(tail), len(raw))
            tail += raw
        header = struct.pack('<IIIIIIII', len(self.topics), len(self.images), contents_off, topic_off, image_off,
                             string_off, image_data_off, 0)
        body = header + string_table + topic_records + image_records + contents + tail
        packed = gzip.compress(body, compresslevel=9, mtime=0)
        return b'QVHELP\0\x01' + struct.pack('<II', len(body), len(packed)) + packed


def check_picture(src, raw):
    if src.endswith('.png') and not raw.startswith(b'\x89PNG\r\n\x1a\n'):
        raise SourceError('%s: not a PNG file' % src)
    if src.endswith('.jpg') and not raw.startswith(b'\xff\xd8\xff'):
        raise SourceError('%s: not a JPEG file' % src)


EMBED = """// Generated by tools/helpc.py: the built-in help container (SHA-256 %s).
asm(".section .rodata\\n"
    ".balign 16\\n"
    ".globl kQVHelpData\\n"
    "kQVHelpData:\\n"
    ".incbin \\"%s\\"\\n"
    "qvHelpDataEnd:\\n"
    ".balign 4\\n"
    ".globl kQVHelpDataSize\\n"
    "kQVHelpDataSize:\\n"
    ".long qvHelpDataEnd - kQVHelpData\\n"
    ".previous\\n");
"""


def write(path, data):
    temp = path + '.tmp'
    with open(temp, 'wb') as f:
        f.write(data)
    os.replace(temp, path)


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write('usage: helpc.py SOURCEDIR OUTPUT [EMBED.cpp]\n')
        return 2
    try:
        container = Compiler(argv[1]).build()
    except SourceError as e:
        sys.stderr.write('helpc: %s\n' % e)
        return 1
    write(argv[2], container)
    if len(argv) == 4:
        path = os.path.abspath(argv[2])
        if '"' in path or '\\' in path:
            sys.stderr.write('helpc: the output path cannot be written into an assembler string\n')
            return 1
        write(argv[3], (EMBED % (hashlib.sha256(container).hexdigest(), path)).encode('utf-8'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
