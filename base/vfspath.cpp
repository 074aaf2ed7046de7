/*
 * Takes virtual paths apart and builds them, one container level at a time. QVParseVFSPath splits
 * a path into a protocol, a decoded outer path and, for zip and qvfs, an inner name; the outer
 * path can be parsed again for the next level. QVMakeVFSPath does the reverse and escapes the
 * outer path once per level, so text that lies deeper is escaped more often. The encoder and
 * decoder must therefore agree on which characters are escaped.
 */
#include <base/vfspath.h>

#include <base/path.h>
#include <base/vfs.h>

namespace {

const KQStringSpanW kSchemeSeparator(L"://");

// "!" is listed because a raw one separates container and member, and "%" because it starts an
// escape. Slash, colon and space are not listed, so nested paths stay readable.
bool IsEncodedAscii(wchar_t c) {
    switch (c) {
        case L'!': case L'#': case L'$': case L'%': case L'&': case L'\'': case L'(': case L')':
        case L'*': case L'+': case L',': case L';': case L'=': case L'?': case L'@': case L'[':
        case L']':
            return true;
        default:
            return c < 0x20 || c == 0x7F;
    }
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

void AppendByte(KQStringW& out, uint32 b) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    // Writes the byte 0x21 as "%21"; bits above the low eight are dropped.
    const wchar_t buf[3] = {L'%', kHex[(b >> 4) & 15], kHex[b & 15]};
    out.append(buf, 3);
}

bool ContainsScheme(const wchar_t* s) { return KQStringSpanW(s).find(kSchemeSeparator) != KQStringSpanW::npos; }

// A host file (anything but a folder) at exactly this text.
bool IsHostFile(const wchar_t* s) {
    const uint32 attributes = KQFileGetAttributes(s);
    return attributes != kKQFileAttr_Invalid && !(attributes & kKQFileAttr_Directory);
}

KQStringW Resolve(const wchar_t* base, const wchar_t* name, int depth) {
    if (ContainsScheme(name)) {
        if (depth >= kQVVFSMaxNesting)
            return KQStringW();
        KQStringW outer, inner;
        const QVVFSProtocol protocol = QVParseVFSPath(name, outer, inner);
        if (!protocol)
            return KQStringW();
        // Only a failure resolves a non-empty outer path to nothing; the whole name then fails
        // instead of becoming a container around an empty path.
        const KQStringW resolvedOuter = Resolve(base, outer.c_str(), depth + 1);
        if (resolvedOuter.empty())
            return KQStringW();
        return QVMakeVFSPath(protocol, resolvedOuter.c_str(), inner.c_str());
    }

    if (ContainsScheme(base)) {
        KQStringW r(base);
        if (r.empty() || r.back() != L'/')
            r += L'/';
        QVEncodeVFSPath(r, KQStringSpanW(name), true);
        return r;
    }

    return KQMakePath(base, name);
}

}  // namespace

// Appends to `outer` and `inner`, so callers pass empty strings; after an invalid result they may
// hold partial text.
QVVFSProtocol QVParseVFSPath(const wchar_t* path, KQStringW& outer, KQStringW& inner) {
    const KQStringSpanW all(path);
    const auto colon = all.find(L':');
    // A file whose path only looks like a URL (a folder named "gz:", say) is that file.
    if (colon == KQStringSpanW::npos || colon < 2 || all.size() - colon < 3 || all[colon + 1] != L'/' ||
        all[colon + 2] != L'/' || IsHostFile(path)) {
        outer.append(all);
        return kQVVFSProtocol_File;
    }

    const KQStringSpanW scheme = all.subspan(0, colon);
    const KQStringSpanW body = all.subspan(colon + 3);

    if (scheme == L"gz")
        return QVDecodeVFSPath(outer, body) ? kQVVFSProtocol_GZip : kQVVFSProtocol_Invalid;

    if (scheme == L"file") {
        if (body.empty() || body[0] != L'/')
            return kQVVFSProtocol_Invalid;
        outer += L'/';
        return QVDecodeVFSPath(outer, body.subspan(1)) ? kQVVFSProtocol_File : kQVVFSProtocol_Invalid;
    }

    const bool zip = scheme == L"zip";
    if (zip || scheme == L"qvfs") {
        const auto bang = body.rfind(L'!');
        if (bang == KQStringSpanW::npos)
            return kQVVFSProtocol_Invalid;
        if (!QVDecodeVFSPath(outer, body.subspan(0, bang)) || !QVDecodeVFSPath(inner, body.subspan(bang + 1)))
            return kQVVFSProtocol_Invalid;
        return zip ? kQVVFSProtocol_Zip : kQVVFSProtocol_Qvfs;
    }

    QVVFSProtocol handled = kQVVFSProtocol_Invalid;
    if (scheme == L"blob")
        handled = kQVVFSProtocol_Blob;
    else if (scheme == L"special")
        handled = kQVVFSProtocol_Special;

    if (handled && !body.empty() && QVVFSIsProtocolHandlerInstalled(handled)) {
        // Passed on without decoding: the handler receives the text just as it was written.
        outer.append(body);
        return handled;
    }

    return kQVVFSProtocol_Invalid;
}

// Copies plain characters and joins escaped bytes as UTF-8. For "%C3%A9" the first byte leaves 3
// with one byte pending, and the second gives 3 << 6 | 0x29 = 0xE9. On failure `out` may already
// hold part of the text.
bool QVDecodeVFSPath(KQStringW& out, const KQStringSpanW& span) {
    if (span.empty())
        return false;

    uint32 cp = 0;
    int pending = 0;  // continuation bytes still expected
    const wchar_t* p = span.begin();
    const wchar_t* const end = span.end();

    while (p != end) {
        const wchar_t c = *p++;
        if (c != L'%') {
            // A plain character may not interrupt an escaped sequence, and a null character would
            // end the path early for code that takes it as a C string.
            if (pending || !c)
                return false;
            out += c;
            continue;
        }

        if (end - p < 2)
            return false;
        const int hi = HexDigit(p[0]);
        const int lo = HexDigit(p[1]);
        if (hi < 0 || lo < 0)
            return false;
        p += 2;
        const uint32 b = (uint32)(hi << 4 | lo);

        if (!pending) {
            if (!b)
                return false;
            if (b < 0x80) {
                out += (wchar_t)b;
            } else if (b >= 0xC0 && b < 0xE0) {
                cp = b & 0x1F;
                pending = 1;
            } else if (b >= 0xE0 && b < 0xF0) {
                cp = b & 0x0F;
                pending = 2;
            } else if (b >= 0xF0 && b < 0xF8) {
                cp = b & 0x07;
                pending = 3;
            } else {
                return false;
            }
            continue;
        }

        if (b < 0x80 || b >= 0xC0)
            return false;
        cp = cp << 6 | (b & 0x3F);
        if (!--pending) {
            // Refuses a null character hidden in a longer sequence, and surrogate values:
            // "%ED%A0%80" decodes to 0xD800.
            if (!cp || (cp >= 0xD800 && cp < 0xE000))
                return false;
            out += (wchar_t)cp;
        }
    }

    // Text that ends inside a sequence, such as "%C3" alone, is refused.
    return !pending;
}

void QVEncodeVFSPath(KQStringW& out, const KQStringSpanW& span, bool backslashToSlash) {
    const wchar_t* p = span.begin();
    const wchar_t* const end = span.end();

    while (p != end) {
        uint32 c = (uint32)*p++;

        if (c == L'\\' && backslashToSlash)
            c = L'/';

        // Joins a surrogate pair into one code point before encoding: 0xD83D 0xDE00 gives 0x1F600,
        // written as "%F0%9F%98%80". The end test must precede the look at the second unit.
        if (c >= 0xD800 && c < 0xDC00 && p != end && (uint32)*p >= 0xDC00 && (uint32)*p < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint32)*p++ - 0xDC00);

        if (c < 0x80) {
            if (IsEncodedAscii((wchar_t)c))
                AppendByte(out, c);
            else
                out += (wchar_t)c;
        } else if (c < 0x800) {
            AppendByte(out, 0xC0 | c >> 6);
            AppendByte(out, 0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            AppendByte(out, 0xE0 | c >> 12);
            AppendByte(out, 0x80 | ((c >> 6) & 0x3F));
            AppendByte(out, 0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 21 bits; a value beyond them is no code point at all and is
            // written as U+FFFD.
            if (c > 0x1FFFFF) {
                AppendByte(out, 0xEF);
                AppendByte(out, 0xBF);
                AppendByte(out, 0xBD);
                continue;
            }
            AppendByte(out, 0xF0 | c >> 18);
            AppendByte(out, 0x80 | ((c >> 12) & 0x3F));
            AppendByte(out, 0x80 | ((c >> 6) & 0x3F));
            AppendByte(out, 0x80 | (c & 0x3F));
        }
    }
}

KQStringW QVMakeVFSPath(QVVFSProtocol protocol, const wchar_t* outer, const wchar_t* inner) {
    KQStringW r;
    switch (protocol) {
        case kQVVFSProtocol_File:
            r = outer;
            break;
        case kQVVFSProtocol_Zip:
        case kQVVFSProtocol_Qvfs:
            r = protocol == kQVVFSProtocol_Zip ? L"zip://" : L"qvfs://";
            QVEncodeVFSPath(r, KQStringSpanW(outer), true);
            r += L'!';
            QVEncodeVFSPath(r, KQStringSpanW(inner), true);
            break;
        case kQVVFSProtocol_GZip:
            r = L"gz://";
            QVEncodeVFSPath(r, KQStringSpanW(outer), true);
            break;
        default:
            // Other protocols cannot be built here and give an empty string, which Resolve's
            // callers see as failure.
            break;
    }
    return r;
}

KQStringW QVMakeVFSPath(const wchar_t* base, const wchar_t* name) { return Resolve(base, name, 0); }

KQStringW QVMakeVFSPathForGZipFile(const wchar_t* path) { return QVMakeVFSPath(kQVVFSProtocol_GZip, path, L""); }

KQStringW QVMakeVFSPathForZipFile(const wchar_t* archive, const wchar_t* member) {
    return QVMakeVFSPath(kQVVFSProtocol_Zip, archive, member);
}

const wchar_t* QVVFSSplitPathFile(const wchar_t* path) {
    if (!ContainsScheme(path))
        return KQFileSplitPath(path);

    const wchar_t* split = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'/' || *p == L'!')
            split = p + 1;
    return split;
}

bool QVVFSIsFilePath(const wchar_t* path) {
    KQStringW outer, inner;
    return QVParseVFSPath(path, outer, inner) == kQVVFSProtocol_File;
}

bool QVVFSExtractFilePath(const wchar_t* path, KQStringW* out) {
    KQStringW level(path);
    // Allows depths 0 to kQVVFSMaxNesting, the same range that OpenLevel accepts.
    for (int depth = 0; depth <= kQVVFSMaxNesting; ++depth) {
        // New strings for each pass, since the parser appends to them.
        KQStringW outer, inner;
        const QVVFSProtocol protocol = QVParseVFSPath(level.c_str(), outer, inner);
        if (!protocol)
            return false;
        if (protocol == kQVVFSProtocol_File) {
            // `out` may be null when only the answer is wanted, and it is written only on success.
            if (out)
                *out = std::move(outer);
            return true;
        }
        level = std::move(outer);
    }
    return false;
}
