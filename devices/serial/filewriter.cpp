/*
 * Opens one host file and sends its output through WriteToFile, the one place that writes to it.
 * Serial bytes go there directly; printed data passes through mBuffer, which WriteRaw empties
 * before it returns, so both kinds of output keep their order. The file is open only between Init
 * and Shutdown and needs a path. An exception while opening or writing ends up in mLastError and
 * mbFailed, which GetErrorStatus reports and a successful open clears.
 */
#include <devices/serial/filewriter.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>

#include <algorithm>
#include <cstring>

void QVDeviceFileWriter::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("parfilewriter");
}

void QVDeviceFileWriter::GetSettingsBlurb(KQStringW& text) {
    text = mPath;
    text += mbTextMode ? L"; text" : L"; binary";
}

void QVDeviceFileWriter::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
    settings.SetBool("text_mode", mbTextMode);
}

bool QVDeviceFileWriter::SetSettings(const QVPropertySet& settings) {
    const wchar_t* path = settings.GetString("path", L"");
    // An unchanged path is not reopened, so applying the same settings does not retry a failed
    // file.
    if (wcscmp(path, mPath.c_str()) != 0) {
        mPath = path;
        mFile.closeNT();
        OpenOutput();
    }
    mbTextMode = settings.GetBool("text_mode", false);
    return true;
}

void QVDeviceFileWriter::Init() {
    mbInitialized = true;
    OpenOutput();
}

void QVDeviceFileWriter::Shutdown() {
    mFile.closeNT();
    mbInitialized = false;
}

bool QVDeviceFileWriter::GetErrorStatus(uint32 index, KQStringW& text) {
    if (index != 0 || !mbFailed)
        return false;
    text = mLastError.wc_str();
    return true;
}

// Always appends: created when missing, never truncated.
void QVDeviceFileWriter::OpenOutput() {
    if (!mbInitialized || mPath.empty() || mFile.isOpen())
        return;
    try {
        mFile.open(mPath.c_str(), nsKQFile::kWrite | nsKQFile::kDenyNone | nsKQFile::kOpenAlways);
        mFile.seek(0, nsKQFile::kSeekEnd);
        mbFailed = false;
        mLastError = KQException();
    } catch (const KQException& e) {
        // The seek can fail after the open has succeeded; closing makes the next OpenOutput try
        // again.
        mFile.closeNT();
        mLastError = e;
        mbFailed = true;
    }
}

// A failure closes the file; output is dropped until the next open succeeds.
void QVDeviceFileWriter::WriteToFile(const void* data, size_t length) {
    if (!mFile.isOpen() || !length)
        return;
    try {
        mFile.write(data, (sint32)length);
    } catch (const KQException& e) {
        mFile.closeNT();
        mLastError = e;
        mbFailed = true;
    }
}

void QVDeviceFileWriter::FlushBuffer() {
    WriteToFile(mBuffer, mBufferLevel);
    // Reset even when the write failed: those bytes are dropped, and Emit would otherwise store
    // past a full buffer.
    mBufferLevel = 0;
}

void QVDeviceFileWriter::Emit(uint8 c) {
    if (mBufferLevel >= kBufferSize)
        FlushBuffer();
    mBuffer[mBufferLevel++] = c;
}

void QVDeviceFileWriter::WriteRaw(const uint8* data, size_t length) {
    if (!mbTextMode) {
        if (mBufferLevel) {
            const size_t take = std::min<size_t>(kBufferSize - mBufferLevel, length);
            memcpy(mBuffer + mBufferLevel, data, take);
            mBufferLevel += (uint32)take;
            data += take;
            length -= take;
            if (mBufferLevel >= kBufferSize)
                FlushBuffer();
        }
        // Blocks of 256 bytes or more skip the buffer, which leaves at most 255 bytes for the copy
        // below.
        if (length >= kBufferSize) {
            WriteToFile(data, length);
            length = 0;
        }
        memcpy(mBuffer + mBufferLevel, data, length);
        mBufferLevel += (uint32)length;
        FlushBuffer();
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8 c = data[i];
        if (c == 0x0D) {
            Emit(0x0D);
            Emit(0x0A);
            // The line end is already complete, so an LF that follows is swallowed: both 0D 0A and
            // a lone 0D come out as 0D 0A. The flag outlives the call, so a pair split across two
            // calls still gives one line end.
            mbLastWasCR = true;
        } else if (c == 0x0A && mbLastWasCR) {
            mbLastWasCR = false;
        } else if (c == 0x0A || c == 0x9B) {
            // The ATASCII end of line leaves the remembered CR as it is.
            Emit(0x0D);
            Emit(0x0A);
        } else {
            Emit(c);
            mbLastWasCR = false;
        }
    }
    FlushBuffer();
}

void QVDeviceFileWriter::Write(uint32, uint8 c) { WriteToFile(&c, 1); }

bool QVCreateDeviceFileWriter(const QVPropertySet& settings, IQVDevice** device) {
    auto* writer = new QVDeviceFileWriter;
    writer->AddRef();
    // mbInitialized is still false here, so this stores the path and leaves the opening to Init.
    writer->SetSettings(settings);
    *device = writer;
    return true;
}
