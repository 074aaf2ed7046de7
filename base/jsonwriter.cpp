/*
 * Turns a sequence of open, name, value and close calls into JSON text and hands it to a sink in
 * pieces. Value methods start with BeginValue, which writes the comma and layout needed inside an
 * array; inside an object WriteMemberName does that work and BeginValue returns at once. Opening a
 * container pushes the enclosing flags on mStack, and Close brings them back. Layout uses a bare
 * LF, which the CRLF sinks expand. The stream sinks hold UTF-8 bytes back in a buffer, so output
 * is complete only after Flush or destruction.
 */
#include <base/jsonwriter.h>

#include <base/json.h>
#include <base/stream.h>
#include <base/text.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

///////////////////////////////////////////////////////////////////////////////
// Sinks

void KQJSONStringOutput::WriteChars(const wchar_t* text, uint32 count) { mString.append(text, count); }

// Copies the stretches between LFs unchanged and puts CR LF in place of each LF, so "a\nb" is
// appended as "a", CR LF, "b". No state carries over between calls, and a CR already before an LF
// is kept, giving CR CR LF.
void KQJSONStringOutputCRLF::WriteChars(const wchar_t* text, uint32 count) {
    const wchar_t* p = text;
    const wchar_t* end = text + count;
    while (p != end) {
        const wchar_t* lf = wmemchr(p, L'\n', (size_t)(end - p));
        if (!lf) {
            mString.append(p, (size_t)(end - p));
            break;
        }
        mString.append(p, (size_t)(lf - p));
        mString.append(L"\r\n", 2);
        p = lf + 1;
    }
}

// An exception leaving a destructor would end the program, hence the catch-all.
KQJSONStreamOutput::~KQJSONStreamOutput() {
    try {
        Flush();
    } catch (...) {
    }
}

void KQJSONStreamOutput::WriteChars(const wchar_t* text, uint32 count) {
    uint8 piece[64];
    uint32 n = 0;
    for (uint32 i = 0; i < count; ++i) {
        // Flushing above 60 bytes leaves room for at least four more, the longest UTF-8 form of
        // one character.
        if (n > sizeof piece - 4) {
            // This call is virtual, which is how the CRLF sink gets to see the encoded bytes
            // before they are buffered.
            WriteInternal(piece, n);
            n = 0;
        }
        n += KQTextEncodeU8((uint32)text[i], piece + n);
    }
    if (n)
        WriteInternal(piece, n);
}

// Between calls mLevel stays below kBufferSize, so there is room for at least one byte on entry.
// With mLevel at 500 and 20 bytes to add, 12 complete the buffer and go out as 512, then the other
// 8 start the next one.
void KQJSONStreamOutput::WriteInternal(const uint8* bytes, size_t count) {
    while (count) {
        size_t n = kBufferSize - mLevel;
        if (n > count)
            n = count;
        memcpy(mBuffer + mLevel, bytes, n);
        mLevel += (uint32)n;
        bytes += n;
        count -= n;
        if (mLevel == kBufferSize) {
            // The level is reset before the write: if Write throws, the destructor's Flush does
            // not send the same bytes again.
            mLevel = 0;
            mpStream->Write(mBuffer, (sint32)kBufferSize);
        }
    }
}

void KQJSONStreamOutput::Flush() {
    if (mLevel) {
        const uint32 n = mLevel;
        mLevel = 0;
        mpStream->Write(mBuffer, (sint32)n);
    }
}

// Searching encoded bytes for LF is sound because UTF-8 multi-byte sequences contain no byte below
// 0x80.
void KQJSONStreamOutputCRLF::WriteInternal(const uint8* bytes, size_t count) {
    static const uint8 kCRLF[2] = {'\r', '\n'};
    const uint8* p = bytes;
    const uint8* end = bytes + count;
    while (p != end) {
        const uint8* lf = (const uint8*)memchr(p, '\n', (size_t)(end - p));
        if (!lf) {
            // The qualified name calls the base version directly; a plain call would dispatch back
            // here and recurse.
            KQJSONStreamOutput::WriteInternal(p, (size_t)(end - p));
            break;
        }
        KQJSONStreamOutput::WriteInternal(p, (size_t)(lf - p));
        KQJSONStreamOutput::WriteInternal(kCRLF, 2);
        p = lf + 1;
    }
}

///////////////////////////////////////////////////////////////////////////////
// Writer

namespace {

// Saved flags of an open container.
constexpr uint32 kSaveInArray = 0;
// The shifts are a byte apart, matching the 0xFF masks in Close. Opening a container inside a
// compact array of an indented document saves 1 | 1 << 8 = 257.
constexpr uint32 kSaveCompactArray = 8;
constexpr uint32 kSaveFirstItem = 16;
constexpr uint32 kSaveCompact = 24;

// Code points with a UTF-8 form: not surrogates, not beyond U+10FFFF.
bool IsScalarValue(uint32 c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

}  // namespace

// The sink is held by pointer and not owned, so it must outlive the writing.
void KQJSONWriter::Begin(IKQJSONWriterOutput* output, bool compact) {
    mpOutput = output;
    mbCompact = compact;
    mbFirstItem = true;
    mbInArray = false;
    mbCompactArray = false;
}

void KQJSONWriter::End() {
    if (!mbCompact)
        Write(L"\n", 1);
}

// WriteChars takes a 32-bit count, so longer text is passed on in pieces of at most 0x40000000
// characters.
void KQJSONWriter::Write(const wchar_t* text, size_t length) {
    while (length) {
        const uint32 n = length > 0x40000000u ? 0x40000000u : (uint32)length;
        mpOutput->WriteChars(text, n);
        text += n;
        length -= n;
    }
}

void KQJSONWriter::WriteLine() {
    if (!mbCompact)
        Write(L"\n", 1);
}

// The literal holds seven tabs, and the modulo keeps the length within it: depth 7 gives seven
// tabs, depth 8 none and depth 9 one.
void KQJSONWriter::WriteIndent() {
    if (!mbCompact)
        Write(L"\t\t\t\t\t\t\t", mStack.size() % 8);
}

void KQJSONWriter::BeginValue() {
    if (!mbInArray)
        return;
    if (!mbFirstItem)
        Write(L",", 1);
    mbFirstItem = false;
    // Elements 0, 32, 64 and so on fall through to start a new line; those between follow the
    // comma directly. The counter advances only while the compact flag is set.
    if (mbCompactArray && mArrayElementCount++ % 32)
        return;
    WriteLine();
    WriteIndent();
}

// BeginValue has to run first, while the flags still describe the enclosing container. In an array
// it also clears mbFirstItem, so the saved copy already counts this object as an element.
void KQJSONWriter::OpenObject() {
    BeginValue();
    Write(L"{", 1);
    mStack.push_back((uint32)mbInArray << kSaveInArray | (uint32)mbCompactArray << kSaveCompactArray |
                     (uint32)mbFirstItem << kSaveFirstItem | (uint32)mbCompact << kSaveCompact);
    mbFirstItem = true;
    mbInArray = false;
}

// The new array inherits mbCompactArray from its surroundings, since only the element count and
// the other two flags are set here.
void KQJSONWriter::OpenArray() {
    BeginValue();
    Write(L"[", 1);
    mStack.push_back((uint32)mbInArray << kSaveInArray | (uint32)mbCompactArray << kSaveCompactArray |
                     (uint32)mbFirstItem << kSaveFirstItem | (uint32)mbCompact << kSaveCompact);
    mbFirstItem = true;
    mbInArray = true;
    mArrayElementCount = 0;
}

// Needs an open container, as it pops the stack unconditionally. Popping comes before WriteIndent
// so that the bracket lines up with the depth of the parent.
void KQJSONWriter::Close() {
    const uint32 saved = mStack.back();
    mStack.pop_back();
    // With no items written the brackets stay together, as "[]" or "{}".
    if (!mbFirstItem) {
        WriteLine();
        WriteIndent();
    }
    // mbInArray still describes the container being closed here, so the bracket must be chosen
    // before the flags are restored.
    Write(mbInArray ? L"]" : L"}", 1);
    mbInArray = (saved >> kSaveInArray) & 0xFF;
    mbCompactArray = (saved >> kSaveCompactArray) & 0xFF;
    mbFirstItem = (saved >> kSaveFirstItem) & 0xFF;
    mbCompact = (saved >> kSaveCompact) & 0xFF;
}

// Belongs after OpenArray and before the first element; Close then puts back the value the
// enclosing container had.
void KQJSONWriter::SetArrayCompact() { mbCompactArray = true; }

void KQJSONWriter::WriteMemberName(const wchar_t* name) { WriteMemberName(name, wcslen(name)); }

// Leaves mbInArray false, so the value written next gets no separator of its own and follows the
// colon.
void KQJSONWriter::WriteMemberName(const wchar_t* name, size_t length) {
    if (!mbFirstItem)
        Write(L",", 1);
    mbFirstItem = false;
    WriteLine();
    WriteIndent();
    WriteRawString(name, length);
    if (mbCompact)
        Write(L":", 1);
    else
        Write(L": ", 2);
}

void KQJSONWriter::WriteNull() {
    BeginValue();
    Write(L"null", 4);
}

void KQJSONWriter::WriteBool(bool b) {
    BeginValue();
    if (b)
        Write(L"true", 4);
    else
        Write(L"false", 5);
}

void KQJSONWriter::WriteNumberText(const char* text, bool quoted) {
    // Room for the callers' 64-byte buffers plus two quotes.
    wchar_t buf[66];
    size_t n = 0;
    if (quoted)
        buf[n++] = L'"';
    for (const char* p = text; *p; ++p)
        buf[n++] = (wchar_t)*p;
    if (quoted)
        buf[n++] = L'"';
    Write(buf, n);
}

void KQJSONWriter::WriteInt(sint64 v) {
    BeginValue();
    char buf[64];
    const int n = snprintf(buf, sizeof buf, "%lld", (long long)v);
    if (n > 0 && n < (int)sizeof buf)
        WriteNumberText(buf, false);
}

void KQJSONWriter::WriteIntAsString(sint64 v) {
    BeginValue();
    char buf[64];
    const int n = snprintf(buf, sizeof buf, "%lld", (long long)v);
    if (n > 0 && n < (int)sizeof buf)
        WriteNumberText(buf, true);
}

void KQJSONWriter::WriteIntSafe(sint64 v) {
    // Both bounds are exclusive: 16777215 is written as a number, 16777216 as "16777216" in
    // quotes.
    if (v > -16777216 && v < 16777216)
        WriteInt(v);
    else
        WriteIntAsString(v);
}

void KQJSONWriter::WriteReal(double v) {
    BeginValue();
    if (!std::isfinite(v)) {
        Write(L"null", 4);
        return;
    }
    char buf[64];
    // For example, 0.1 becomes 0.10000000000000001, and 1.0 becomes 1 without a decimal point.
    const int n = snprintf(buf, sizeof buf, "%.17g", v);
    if (n > 0 && n < (int)sizeof buf)
        WriteNumberText(buf, false);
}

void KQJSONWriter::WriteString(const wchar_t* text) { WriteString(text, wcslen(text)); }

void KQJSONWriter::WriteString(const wchar_t* text, size_t length) {
    BeginValue();
    WriteRawString(text, length);
}

void KQJSONWriter::WriteStringASCII(const char* text) {
    BeginValue();
    WriteRawStringASCII(text, strlen(text));
}

void KQJSONWriter::WriteEscaped(const wchar_t* text, size_t length) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const wchar_t* run = text;
    const wchar_t* end = text + length;
    for (const wchar_t* p = text; p != end; ++p) {
        const uint32 c = (uint32)*p;
        if (c >= 0x20 && c != '"' && c != '\\' && IsScalarValue(c))
            continue;
        Write(run, (size_t)(p - run));
        run = p + 1;
        if (c == '"') {
            Write(L"\\\"", 2);
        } else if (c == '\\') {
            Write(L"\\\\", 2);
        } else if (c < 0x20) {
            const wchar_t esc[6] = {L'\\', L'u', L'0', L'0', kHex[c >> 4], kHex[c & 15]};
            Write(esc, 6);
        } else {
            // A lone surrogate has no UTF-8 form; the replacement character keeps the output
            // readable.
            Write(L"\uFFFD", 1);
        }
    }
    Write(run, (size_t)(end - run));
}

void KQJSONWriter::WriteRawString(const wchar_t* text, size_t length) {
    Write(L"\"", 1);
    WriteEscaped(text, length);
    Write(L"\"", 1);
}

void KQJSONWriter::WriteRawStringASCII(const char* text, size_t length) {
    Write(L"\"", 1);
    wchar_t buf[128];
    while (length) {
        const size_t n = length < 128 ? length : 128;
        // The cast through uint8 maps bytes from 0x80 up to U+0080 to U+00FF; a signed char would
        // otherwise turn into a huge value. Escaping looks at one character at a time, so the
        // 128-character split cannot change the result.
        for (size_t i = 0; i < n; ++i)
            buf[i] = (wchar_t)(uint8)text[i];
        WriteEscaped(buf, n);
        text += n;
        length -= n;
    }
    Write(L"\"", 1);
}

///////////////////////////////////////////////////////////////////////////////

void KQJSONWriteValue(KQJSONWriter& writer, const KQJSONValue& value, const KQJSONNameTable& nameTable) {
    // Recurses once per nesting level, so stack use grows with the depth of the document. Members
    // and elements are written in stored order, and types without a case of their own come out as
    // null.
    switch (value.mType) {
        case KQJSONValue::kTypeBool:
            writer.WriteBool(value.mBool != 0);
            break;
        case KQJSONValue::kTypeInt:
            writer.WriteInt(value.mInt);
            break;
        case KQJSONValue::kTypeReal:
            writer.WriteReal(value.mReal);
            break;
        case KQJSONValue::kTypeString:
            writer.WriteString(value.mpString->mpText, (size_t)value.mpString->mLength);
            break;
        case KQJSONValue::kTypeObject:
            writer.OpenObject();
            for (const KQJSONMember* m = value.mpFirstMember; m; m = m->mpNext) {
                writer.WriteMemberName(nameTable.GetName(m->mToken), nameTable.GetNameLength(m->mToken));
                KQJSONWriteValue(writer, m->mValue, nameTable);
            }
            writer.Close();
            break;
        case KQJSONValue::kTypeArray:
            writer.OpenArray();
            for (uint64 i = 0; i < value.mpArray->mLength; ++i)
                KQJSONWriteValue(writer, *value.mpArray->mpElements[i], nameTable);
            writer.Close();
            break;
        default:
            writer.WriteNull();
            break;
    }
}
