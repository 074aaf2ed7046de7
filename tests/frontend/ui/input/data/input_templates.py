"""Expected input maps of the "Create Input Map" window, for every template, port, source and
analog mode, written from the published tables of roles, sources and targets.

One line per choice: "template,port,source,mode|name|type,unit|input:controller:target;..."
(numbers in hexadecimal, mappings in the order they are added)."""

K = list(zip(range(20, 30), range(0x30, 0x3A))) + [
    (30, 0xBB), (31, 0xBD), (32, 0x71), (33, 0x72), (34, 0x73), (35, 0xBE),
    (36, 0x0D), (37, 0xBD), (38, 0x59), (39, 0x4E), (40, 0x2E), (41, 0x1B)]

SOURCES = [
    ("Keyboard (arrows)", 1,
     [(0, 0x25), (1, 0x27), (2, 0x26), (3, 0x28), (12, 0xA2), (13, 0xA0)] + K),
    ("Keyboard (numpad)", 1,
     [(0, 0x67), (0, 0x64), (0, 0x61), (1, 0x69), (1, 0x66), (1, 0x63), (2, 0x67), (2, 0x68),
      (2, 0x69), (3, 0x61), (3, 0x62), (3, 0x63), (12, 0x60)] + K),
    ("Mouse", 2,
     [(8, 0x1000), (9, 0x1001), (6, 0x1002), (7, 0x1003), (10, 0x1004), (11, 0x1005), (4, 0x1006),
      (5, 0x1007), (0, 0x1100), (1, 0x1101), (2, 0x1102), (3, 0x1103), (12, 0x1800), (13, 0x1802),
      (14, 0x1801), (18, 0x1106)] + K[:15]),
    ("Gamepad", 3,
     [(0, 0x210C), (1, 0x210D), (2, 0x210E), (3, 0x210F), (4, 0x2000), (5, 0x2001), (12, 0x2800),
      (13, 0x2801), (14, 0x2802), (15, 0x2803), (16, 0x2105), (17, 0x210B), (18, 0x2004)] + K[:15]),
]

JOY = [(0, 0x102), (1, 0x103), (2, 0x100), (3, 0x101), (12, 0x000)]
PADDLE = [(8, 0x800), (4, 0x800), (0, 0x102), (1, 0x103), (12, 0x000)]
STMOUSE = [(8, 0x800), (9, 0x801), (4, 0x800), (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100),
           (3, 0x101), (12, 0x000), (13, 0x001)]
PEN = [(10, 0x800), (11, 0x801), (6, 0x800), (7, 0x801), (8, 0x800), (9, 0x801), (4, 0x800),
       (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100), (3, 0x101), (12, 0x000)]
TABLET_HEAD = [(8, 0x800), (9, 0x801), (10, 0x800), (11, 0x801), (6, 0x800), (7, 0x801), (4, 0x800),
               (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100), (3, 0x101), (12, 0x000)]
TABLET = TABLET_HEAD + [(13, 0x20001), (14, 0x002), (15, 0x003)]
KOALA = TABLET_HEAD + [(13, 0x20003), (14, 0x001), (15, 0x002)]
KEYPAD = [(21 + i, i) for i in range(9)] + [(20, 0x09), (35, 0x0A), (36, 0x0B), (37, 0x0C),
                                            (38, 0x0D), (39, 0x0E), (40, 0x0F), (41, 0x10)]
CX80 = [(8, 0x800), (9, 0x801), (4, 0x800), (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100),
        (3, 0x101), (12, 0x000)]
DRIVING = [(8, 0x800), (0, 0x102), (1, 0x103), (12, 0x000)]
KBDCTRL = [(21 + i, i) for i in range(9)] + [(31, 0x09), (20, 0x0A), (30, 0x0B)]
POWERPAD = [(6, 0x800), (7, 0x801), (4, 0x800), (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100),
            (3, 0x101), (12, 0x000), (13, 0x001), (14, 0x001, 2), (14, 0x004, 2),
            (18, 0x140802, 2), (14, 0x002, 3), (15, 0x003, 3), (16, 0x004, 3), (17, 0x000, 3),
            (18, 0x104, 3)]
C5200 = [(8, 0x800), (9, 0x801), (4, 0x800), (5, 0x801), (0, 0x102), (1, 0x103), (2, 0x100),
         (3, 0x101), (12, 0x000), (13, 0x001)] + [(20 + i, 0x400 + i) for i in range(10)] + [
             (31, 0x40A), (30, 0x40B), (32, 0x40C), (33, 0x40D), (34, 0x40E)]

NONE, CHOICE, REL = 0, 1, 0x100


def rel(speed, accel):
    return 0x40000 | speed << 20 | accel << 24


# label, name text, type, paddle half, analog kind, R flags, D flags, targets, extra
TEMPLATES = [
    ("Joystick (CX40)", "Joystick", 1, 0, NONE, 0, 0, JOY, False),
    ("Paddle A (CX30)", "Paddle A", 2, 0, CHOICE, rel(4, 6), rel(6, 10), PADDLE, False),
    ("Paddle B (CX30)", "Paddle B", 2, 1, CHOICE, rel(4, 6), rel(6, 10), PADDLE, False),
    ("ST Mouse", None, 3, 0, REL, rel(5, 7), rel(4, 10), STMOUSE, False),
    ("Amiga Mouse", None, 10, 0, REL, rel(5, 7), rel(4, 10), STMOUSE, False),
    ("Light Pen (CX70/CX75)", None, 16, 0, CHOICE, rel(5, 7), rel(4, 10), PEN, True),
    ("Light Pen (Stack)", None, 18, 0, CHOICE, rel(5, 7), rel(4, 10), PEN, True),
    ("Light Gun (XG-1)", None, 7, 0, CHOICE, rel(5, 7), rel(4, 10), PEN, True),
    ("Tablet (Atari touch tablet)", None, 8, 0, CHOICE, rel(4, 7), rel(3, 10), TABLET, False),
    ("Tablet (KoalaPad)", None, 9, 0, CHOICE, rel(4, 7), rel(3, 10), KOALA, False),
    ("Numerical Keypad (CX85)", None, 11, 0, NONE, 0, 0, KEYPAD, False),
    ("Trak-Ball (CX80)", None, 12, 0, REL, rel(4, 6), rel(10, 10), CX80, False),
    ("Driving Controller (CX20)", "Driving Controller", 14, 0, REL, rel(4, 6), rel(5, 0), DRIVING, False),
    ("Keyboard Controller (CX21/23/50)", "Keyboard Controller", 15, 0, NONE, 0, 0, KBDCTRL, False),
    ("Chalk Board PowerPad", "PowerPad", 17, 0, CHOICE, rel(4, 6), rel(5, 0), POWERPAD, False),
    ("5200 Controller (CX52)", None, 5, 0, CHOICE, rel(4, 6), rel(3, 8), C5200, False),
    ("5200 Trak-Ball (CX53)", None, 13, 0, REL, rel(5, 6), rel(3, 8), C5200, False),
]

H_CODES = {0x102, 0x103, 0x800}
V_CODES = {0x100, 0x101, 0x801}


def build(t, port, s, mode):
    label, name_text, ctype, half, kind, rflags, dflags, targets, extra = TEMPLATES[t]
    s_name, s_class, s_entries = SOURCES[s]
    qualifier = "" if kind != CHOICE else ("relative; " if mode else "absolute; ")
    name = "%s -> %s (%sport %u)" % (s_name, name_text or label, qualifier, port + 1)
    unit = 2 * port + half if ctype == 2 else port
    relative = kind == REL or (kind == CHOICE and mode == 1)
    claims = set()
    mappings = []
    for target in targets:
        role, code = target[0], target[1]
        cls = target[2] if len(target) > 2 else None
        if cls is not None and cls != s_class:
            continue
        for s_role, s_code in s_entries:
            if s_role != role:
                continue
            if kind == CHOICE and not relative and role in (8, 9):
                continue
            axis = "H" if code in H_CODES else "V" if code in V_CODES else None
            is_dir = role in (0, 1, 2, 3)
            if axis:
                if axis in claims:
                    if not (is_dir and s_class == 3):
                        continue
                elif not is_dir:
                    claims.add(axis)
            value = code
            if relative and not (value & 0xF0000):
                if role in (4, 5, 8, 9, 18):
                    value |= rflags
                elif is_dir:
                    value |= dflags
            mappings.append((s_code, 0, value))
    if extra:
        mappings.append((0, 0, 0x60002))
    return name, ctype, unit, mappings


for t in range(17):
    for port in range(4):
        for s in range(4):
            for mode in range(2):
                name, ctype, unit, mappings = build(t, port, s, mode)
                print("%d,%d,%d,%d|%s|%x,%x|%s" % (t, port, s, mode, name, ctype, unit,
                      ";".join("%x:%x:%x" % m for m in mappings)))
