#include <core/logchannel.h>

namespace {

void WriteNothing(QVLogChannel*, const char*) {}
void WriteNothingV(QVLogChannel*, const char*, va_list) {}

}  // namespace

QVLogChannel* g_QVLogChannels = nullptr;
QVLogWriteFn g_pQVLogWrite = WriteNothing;
QVLogWriteVFn g_pQVLogWriteV = WriteNothingV;

void QVLogChannel::WriteFormatted(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    g_pQVLogWriteV(this, format, ap);
    va_end(ap);
}

void QVLogRegisterChannel(QVLogChannel* channel) {
    channel->mpNext = g_QVLogChannels;
    g_QVLogChannels = channel;
}

QVLogChannel* QVLogGetFirstChannel() { return g_QVLogChannels; }

QVLogChannel* QVLogGetNextChannel(QVLogChannel* channel) { return channel->mpNext; }

void QVLogSetWriteCallbacks(QVLogWriteFn write, QVLogWriteVFn writeV) {
    g_pQVLogWrite = write ? write : WriteNothing;
    g_pQVLogWriteV = writeV ? writeV : WriteNothingV;
}

void QVLogWrite(QVLogChannel* channel, const char* text) { g_pQVLogWrite(channel, text); }

void QVLogWriteV(QVLogChannel* channel, const char* format, va_list args) { g_pQVLogWriteV(channel, format, args); }
