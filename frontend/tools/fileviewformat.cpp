/*
 * Turns the raw bytes of an Atari file into UTF-8 text for a viewer. QVFormatFileView empties the
 * output string and picks one formatter by mode, and the formatter appends to that string from
 * start to end. The executable and MAC/65 readers follow lengths stored in the data, so they
 * compare them with the bytes left before moving on and stop at the first one that does not fit.
 * The text formatter draws its symbols through QVAppendUTF8, while the other modes write plain
 * ASCII.
 */
#include "fileviewformat.h"

#include <cstring>

namespace {

// The characters the ATASCII codes 0-31 show as.
constexpr uint16 kLowTable[32] = {
    0x2665, 0x251C, 0x2595, 0x2518, 0x2524, 0x2510, 0x2571, 0x2572,
    0x25E2, 0x2597, 0x25E3, 0x259D, 0x2598, 0x2594, 0x2582, 0x2596,
    0x2663, 0x250C, 0x2500, 0x253C, 0x2022, 0x2584, 0x258E, 0x252C,
    0x2534, 0x258C, 0x2514, 0x241B, 0x2191, 0x2193, 0x2190, 0x2192,
};

// MAC/65 statement tokens; null where a token has no text.
constexpr const char* kStmtTokens[96] = {
    "ERROR -", ".IF", ".ELSE", ".ENDIF", ".MACRO", ".ENDM", ".TITLE", "",
    ".PAGE", ".WORD", ".ERROR", ".BYTE", ".SBYTE", ".DBYTE", ".END", ".OPT",
    ".TAB", ".INCLUDE", ".DS", ".ORG", ".EQU", "BRA", "TRB", "TSB",
    ".FLOAT", ".CBYTE", ";", ".LOCAL", ".SET", "*=", "=", ".=",
    "JSR", "JMP", "DEC", "INC", "LDX", "LDY", "STX", "STY",
    "CPX", "CPY", "BIT", "BRK", "CLC", "CLD", "CLI", "CLV",
    "DEX", "DEY", "INX", "INY", "NOP", "PHA", "PHP", "PLA",
    "PLP", "RTI", "RTS", "SEC", "SED", "SEI", "TAX", "TAY",
    "TSX", "TXA", "TXS", "TYA", "BCC", "BCS", "BEQ", "BMI",
    "BNE", "BPL", "BVC", "BVS", "ORA", "AND", "EOR", "ADC",
    "STA", "LDA", "CMP", "SBC", "ASL", "ROL", "LSR", "ROR",
    nullptr, "STZ", "DEA", "INA", "PHX", "PHY", "PLX", "PLY",
};

// MAC/65 operand tokens with a fixed text; null for the tokens that print nothing.
constexpr const char* OperandText(uint8 t) {
    // Several codes share a text, such as 13 and 20 for "*" or 19 and 30 for "-", so the text
    // cannot be turned back into a code. The codes that carry a value are handled by
    // FormatMAC65Line before it asks here.
    switch (t) {
        case 11: return "%$";
        case 12: return "%";
        case 13: return "*";
        case 18: return "+";
        case 19: return "-";
        case 20: return "*";
        case 21: return "/";
        case 22: return "&";
        case 24: return "=";
        case 25: return "<=";
        case 26: return ">=";
        case 27: return "<>";
        case 28: return ">";
        case 29: return "<";
        case 30: return "-";
        case 31: return "[";
        case 32: return "]";
        case 36: return "!";
        case 37: return "%";
        case 39: return "\\";
        case 47: return ".REF";
        case 48: return ".DEF";
        case 49: return ".NOT";
        case 50: return ".AND";
        case 51: return ".OR";
        case 52: return "<";
        case 53: return ">";
        case 54: return ",X)";
        case 55: return "),Y";
        case 56: return ",Y";
        case 57: return ",X";
        case 58: return ")";
        case 61: return ",";
        case 62: return "#";
        case 63: return "A";
        case 64: return "(";
        case 65: return "\"";
        case 69: return "NO";
        case 70: return "OBJ";
        case 71: return "ERR";
        case 72: return "EJECT";
        case 73: return "LIST";
        case 74: return "XREF";
        case 75: return "MLIST";
        case 76: return "CLIST";
        case 77: return "NUM";
        default: return nullptr;
    }
}

// Low byte first: 00 06 gives $0600. The caller makes sure that two bytes are there.
uint32 Word(const uint8* p) { return p[0] + ((uint32)p[1] << 8); }

// Gives the width that %u will print, to keep the column count right: 0 needs 1 and 255 needs 3.
int DigitCount(uint32 v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

bool EndsWithSpace(const KQStringA& s) { return !s.empty() && s.back() == ' '; }

// A width of 0 means no wrapping. The column counts characters shown, not UTF-8 bytes, since a
// symbol can take three.
void FormatText(KQStringA& out, const uint8* data, size_t len, size_t width) {
    size_t column = 0;
    for (size_t i = 0; i < len; ++i) {
        const uint8 b = data[i];
        // The line end must be tested before the top bit is removed; masked, $9B would be $1B and
        // print a symbol.
        if (b == 0x9B) {
            out += '\n';
            column = 0;
            continue;
        }
        // The break waits until another character has to be placed. A line of exactly 38
        // characters followed by $9B so gets one line break and not two.
        if (width && column >= width) {
            out += '\n';
            column = 0;
        }
        // The top bit marks inverse video, which plain text cannot show: $C1 prints as A, like
        // $41.
        const uint8 c = b & 0x7F;
        uint32 cp = c;
        // From here on come the codes whose ATASCII symbol differs from ASCII; the rest keep their
        // value.
        if (c < 0x20)
            cp = kLowTable[c];
        else if (c == 0x60)
            cp = 0x2666;
        else if (c == 0x7B)
            cp = 0x2660;
        else if (c == 0x7D)
            cp = 0x21B0;
        else if (c == 0x7E)
            cp = 0x25C0;
        else if (c == 0x7F)
            cp = 0x25B6;
        QVAppendUTF8(out, cp);
        ++column;
    }
}

void FormatHex(KQStringA& out, const uint8* data, size_t len) {
    for (size_t line = 0; line < len; line += 16) {
        // The last row may be short. A file of 20 bytes gives rows 000000 and 000010, the second
        // with 4 bytes.
        const size_t n = len - line < 16 ? len - line : 16;
        out.append_sprintf("%06X: ", (uint32)line);
        for (size_t j = 0; j < 16; ++j) {
            // Missing bytes are filled with three blanks, the width of one printed byte, so the
            // text column lines up in a short row.
            if (j < n)
                out.append_sprintf("%02X ", data[line + j]);
            else
                out += "   ";
            if (j == 7)
                out += ' ';
        }
        out += " |";
        for (size_t j = 0; j < n; ++j) {
            const uint8 c = data[line + j];
            out += (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
        }
        out += "|\n";
    }
}

void FormatExecutable(KQStringA& out, const uint8* data, size_t len) {
    size_t pos = 0;
    if (len >= 2 && data[0] == 0xFF && data[1] == 0xFF) {
        out += "Atari executable file\n\n";
        // Steps over the header. Without one the data is still read as segments from its first
        // byte, after the note.
        pos = 2;
    } else {
        out += "Not a standard Atari executable (no $FFFF header)\n\n";
    }
    for (int n = 0;; ++n) {
        // A segment header takes four bytes; when fewer are left the listing ends without a
        // message.
        if (pos + 3 >= len)
            return;
        // The $FFFF mark may be repeated before a later segment, so it is skipped and the space
        // checked again.
        if (data[pos] == 0xFF && data[pos + 1] == 0xFF) {
            pos += 2;
            if (pos + 3 >= len)
                return;
        }
        const uint32 start = Word(data + pos);
        const uint32 end = Word(data + pos + 2);
        // With the end below the start there is no length, and so no way to find the next segment.
        if (end < start) {
            out.append_sprintf("Segment %d: $%04X-$%04X (invalid range)\n", n, start, end);
            return;
        }
        // The end address is included: $0600-$06FF is 256 bytes.
        const uint32 size = end - start + 1;
        const size_t body = pos + 4;
        const size_t remaining = len - body;
        out.append_sprintf("Segment %d: $%04X-$%04X (%u bytes)", n, start, end, size);
        // Only a segment that covers exactly these two addresses is tagged. The bytes E0 02 E1 02
        // 00 20 print RUN $2000. The check on remaining keeps Word inside the data.
        if (remaining >= 2 && start == 0x2E0 && end == 0x2E1)
            out.append_sprintf("  [RUN $%04X]", Word(data + body));
        else if (remaining >= 2 && start == 0x2E2 && end == 0x2E3)
            out.append_sprintf("  [INIT $%04X]", Word(data + body));
        out += '\n';
        // The segment line is already printed, so a cut file still shows what its last header
        // asked for.
        if (remaining < size) {
            out.append_sprintf("  (truncated: %u bytes remaining, segment needs %u)\n", (uint32)remaining, size);
            return;
        }
        pos = body + size;
    }
}

// Appends a run of source text: printable bytes as themselves, others as <$XX>.
void AppendRun(KQStringA& out, const uint8* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (p[k] >= 0x20 && p[k] <= 0x7E)
            out += (char)p[k];
        else
            out.append_sprintf("<$%02X>", p[k]);
    }
}

void FormatMAC65Line(KQStringA& out, const uint8* line, size_t lineLen) {
    // A line starts with its number in two bytes and its length in one, which is why the tokens
    // begin at index 3.
    const uint32 number = Word(line);
    int column;
    if (number == 0) {
        out += '0';
        column = 1;
    } else if (number < 100) {
        out.append_sprintf("%02u", number);
        column = 2;
    } else if (number < 10000) {
        out.append_sprintf("%04u", number);
        column = 4;
    } else {
        out.append_sprintf("%06u", number);
        column = 6;
    }
    out += ' ';
    ++column;

    // The first byte below $80 is a statement token; the ones after it are operands. Once literal
    // is set, the rest of the line is plain text.
    bool statementPending = true;
    bool literal = false;
    size_t i = 3;
    while (i < lineLen) {
        const uint8 t = line[i];
        if (literal) {
            AppendRun(out, line + i, lineLen - i);
            return;
        }
        // A byte from $80 up starts a run of text with its length in the low bits: $84 is followed
        // by four characters. This holds before the statement, as for a label, and after it. A run
        // longer than the line ends the line.
        if (t >= 0x80) {
            const size_t n = t - 0x80;
            if (n > lineLen - i - 1)
                return;
            AppendRun(out, line + i + 1, n);
            column += (int)n;
            i += 1 + n;
            continue;
        }
        if (statementPending) {
            // Token 88 makes the rest of the line text without padding or a name; its place in
            // kStmtTokens is null.
            if (t == 88) {
                literal = true;
                ++i;
                continue;
            }
            // Lines up the statements: after "10 " the column is 3, so six blanks follow. A long
            // label that already passed column 9 gets a single blank instead.
            while (column < 9) {
                out += ' ';
                ++column;
            }
            if (!EndsWithSpace(out))
                out += ' ';
            // An unknown token prints no name, but the line still moves on to its operands.
            if (t < 96 && kStmtTokens[t]) {
                out += kStmtTokens[t];
                column += (int)strlen(kStmtTokens[t]);
            }
            out += ' ';
            ++column;
            statementPending = false;
            ++i;
            continue;
        }
        // Bytes left after this token. A value token without enough of them fails its test, prints
        // nothing through OperandText and is stepped over.
        const size_t left = lineLen - i - 1;
        if (t == 5 && left >= 2) {
            out.append_sprintf("$%04X", Word(line + i + 1));
            column += 5;
            i += 3;
        } else if (t == 6 && left >= 1) {
            out.append_sprintf("$%02X", line[i + 1]);
            column += 3;
            i += 2;
        } else if (t == 7 && left >= 2) {
            const uint32 v = Word(line + i + 1);
            out.append_sprintf("%u", v);
            column += DigitCount(v);
            i += 3;
        } else if (t == 8 && left >= 1) {
            out.append_sprintf("%u", line[i + 1]);
            column += DigitCount(line[i + 1]);
            i += 2;
        } else if (t == 10 && left >= 1) {
            AppendRun(out, line + i + 1, 1);
            column += 1;
            i += 2;
        } else if (t == 59) {
            // The text after this token is a comment, lined up at column 21, or set off by two
            // blanks if the operands reach further. The next round prints it whole.
            literal = true;
            while (column < 21) {
                out += ' ';
                ++column;
            }
            if (!out.empty() && !EndsWithSpace(out)) {
                out += "  ";
                column += 2;
            }
            ++i;
        } else {
            if (const char* text = OperandText(t)) {
                out += text;
                column += (int)strlen(text);
            }
            ++i;
        }
    }
}

void FormatMAC65(KQStringA& out, const uint8* data, size_t len) {
    if (len < 4 || data[0] != 0xFE || data[1] != 0xFE) {
        out = "[Invalid MAC/65 source file]\n";
        return;
    }
    // The size stored in the file counts its four header bytes. The smaller of it and the real
    // length is used, so a header claiming 512 bytes in a file of 300 stops at 300.
    const size_t bound = Word(data + 2) < len ? Word(data + 2) : len;
    // Below 7 there is no room for the header and one line header of three bytes, and the result
    // stays empty.
    if (bound < 7)
        return;
    size_t remaining = bound - 4;
    size_t pos = 4;
    while (remaining >= 3) {
        const size_t lineLen = data[pos + 2];
        // The length includes the line's own three bytes. A 0 would keep the loop at the same
        // place for ever, and a value above remaining would read past the data.
        if (lineLen < 3 || lineLen > remaining) {
            out += "[Invalid line header]\n";
            return;
        }
        FormatMAC65Line(out, data + pos, lineLen);
        out += '\n';
        remaining -= lineLen;
        pos += lineLen;
    }
}

}  // namespace

void QVAppendUTF8(KQStringA& out, uint32 cp) {
    // Only the low 16 bits are used, so three bytes are the most that is written. The heart,
    // 0x2665, becomes E2 99 A5.
    cp &= 0xFFFF;
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

void QVFormatFileView(KQStringA& out, const uint8* data, size_t len, int mode) {
    // Cleared before the length test, so an empty file does not leave the text of the one before.
    out.clear();
    if (!len)
        return;
    switch (mode) {
        case kQVFileViewText:
        case kQVFileViewTextWrapped:
            // Both modes produce the same text with no breaks added; wrapping to the window is
            // left to the drawing code, which knows the width.
            FormatText(out, data, len, 0);
            break;
        case kQVFileViewText38:
            FormatText(out, data, len, 38);
            break;
        case kQVFileViewHex:
            FormatHex(out, data, len);
            break;
        case kQVFileViewExecutable:
            FormatExecutable(out, data, len);
            break;
        case kQVFileViewMAC65:
            FormatMAC65(out, data, len);
            break;
        default:
            out = "(unknown view mode)";
            break;
    }
}
