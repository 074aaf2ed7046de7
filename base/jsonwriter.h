// JSON writer: writes a document as a stream of calls (open, member name, value, close) into
// a character sink, either pretty-printed (LF line ends, tab indentation) or compact. Sinks
// append to a wide string or encode UTF-8 into a byte stream, optionally ending lines in CR LF.
//
// The writer checks nothing: calls out of order give malformed text.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class IKQStream;
class KQJSONNameTable;
struct KQJSONValue;

class IKQJSONWriterOutput {
public:
    virtual void WriteChars(const wchar_t* text, uint32 count) = 0;

protected:
    ~IKQJSONWriterOutput() = default;
};

// Appends to a wide string.
class KQJSONStringOutput : public IKQJSONWriterOutput {
public:
    explicit KQJSONStringOutput(KQStringW& s) : mString(s) {}
    void WriteChars(const wchar_t* text, uint32 count) override;

private:
    KQStringW& mString;
};

// Appends to a wide string, writing each LF as CR LF.
class KQJSONStringOutputCRLF : public IKQJSONWriterOutput {
public:
    explicit KQJSONStringOutputCRLF(KQStringW& s) : mString(s) {}
    void WriteChars(const wchar_t* text, uint32 count) override;

private:
    KQStringW& mString;
};

// Encodes UTF-8 into a 512-byte buffer and writes full buffers to a stream (not owned).
// Stream errors propagate from Flush and from any write that fills the buffer; the destructor
// flushes and swallows them, so owners that care call Flush first.
class KQJSONStreamOutput : public IKQJSONWriterOutput {
public:
    explicit KQJSONStreamOutput(IKQStream* stream) : mpStream(stream) {}
    ~KQJSONStreamOutput();
    KQJSONStreamOutput(const KQJSONStreamOutput&) = delete;
    KQJSONStreamOutput& operator=(const KQJSONStreamOutput&) = delete;

    void WriteChars(const wchar_t* text, uint32 count) override;
    virtual void WriteInternal(const uint8* bytes, size_t count);

    void Flush();

private:
    static constexpr uint32 kBufferSize = 512;

    IKQStream* mpStream;
    uint32 mLevel = 0;
    uint8 mBuffer[kBufferSize];
};

// The stream sink writing each LF byte as CR LF.
class KQJSONStreamOutputCRLF : public KQJSONStreamOutput {
public:
    using KQJSONStreamOutput::KQJSONStreamOutput;
    void WriteInternal(const uint8* bytes, size_t count) override;
};

class KQJSONWriter {
public:
    KQJSONWriter() = default;
    KQJSONWriter(const KQJSONWriter&) = delete;
    KQJSONWriter& operator=(const KQJSONWriter&) = delete;

    void Begin(IKQJSONWriterOutput* output, bool compact = false);
    // A final LF unless compact.
    void End();

    void OpenObject();
    void OpenArray();
    void Close();
    // The array being written lists its elements 32 to a line.
    void SetArrayCompact();

    void WriteMemberName(const wchar_t* name);
    void WriteMemberName(const wchar_t* name, size_t length);

    void WriteNull();
    void WriteBool(bool b);
    void WriteInt(sint64 v);
    void WriteIntAsString(sint64 v);
    // A number when |v| < 2^24, beyond which readers that hold numbers as floats would lose
    // digits; a quoted string otherwise.
    void WriteIntSafe(sint64 v);
    // 17 significant digits, which read back to the same double; NaN and infinities, which
    // JSON cannot express, as null.
    void WriteReal(double v);
    void WriteString(const wchar_t* text);
    void WriteString(const wchar_t* text, size_t length);
    void WriteStringASCII(const char* text);

    // A quoted, escaped string with no separator or layout.
    void WriteRawString(const wchar_t* text, size_t length);
    void WriteRawStringASCII(const char* text, size_t length);

    // Characters passed to the sink as they are.
    void Write(const wchar_t* text, size_t length);
    // LF unless compact.
    void WriteLine();
    // The indentation of the current depth unless compact.
    void WriteIndent();
    // The separator and layout that precede a value.
    void BeginValue();

private:
    void WriteNumberText(const char* text, bool quoted);
    void WriteEscaped(const wchar_t* text, size_t length);

    bool mbFirstItem = true;
    bool mbInArray = false;
    bool mbCompactArray = false;
    bool mbCompact = false;
    uint32 mArrayElementCount = 0;
    IKQJSONWriterOutput* mpOutput = nullptr;
    kqfastvector<uint32> mStack;  // saved flags of the enclosing containers
};

// Writes a parsed value (and everything below it) with the writer.
void KQJSONWriteValue(KQJSONWriter& writer, const KQJSONValue& value, const KQJSONNameTable& nameTable);
