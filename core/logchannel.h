// Named diagnostic log channels. Each component declares its channels as global objects and
// links them into one process-wide list from a static initialiser:
//
//     QVLogChannel g_QVLCDisk(false, 0, "DISK", "Disk activity");
//     static const bool sDiskRegistered = (QVLogRegisterChannel(&g_QVLCDisk), true);
//
// A channel passes messages on only while enabled. The enabled test is inline and comes before
// any formatting, so a disabled channel costs one byte test and log statements may stay in the
// cycle loop. Messages carry their own line ends; the installed writers decide what to do with
// the channel (name, tag flags) and the text.
#pragma once

#include <base/types.h>
#include <cstdarg>
#include <type_traits>

class QVLogChannel;

using QVLogWriteFn = void (*)(QVLogChannel* channel, const char* text);
using QVLogWriteVFn = void (*)(QVLogChannel* channel, const char* format, va_list args);

// The installed writers; both start as functions that do nothing.
extern QVLogWriteFn g_pQVLogWrite;
extern QVLogWriteVFn g_pQVLogWriteV;

// Head of the channel list, null when no channel is registered.
extern QVLogChannel* g_QVLogChannels;

class QVLogChannel {
public:
    constexpr QVLogChannel(bool enabled, uint32 tagFlags, const char* name, const char* description)
        : mpNext(nullptr), mbEnabled(enabled), mTagFlags(tagFlags), mpName(name), mpDescription(description) {}

    QVLogChannel(const QVLogChannel&) = delete;
    QVLogChannel& operator=(const QVLogChannel&) = delete;

    // Plain text, only while enabled.
    void operator<<=(const char* text) {
        if (mbEnabled) [[unlikely]]
            g_pQVLogWrite(this, text);
    }

    // printf-style text, only while enabled; a disabled channel formats nothing.
    template<class... Args>
    void operator()(const char* format, Args... args) {
        static_assert((std::is_scalar_v<Args> && ...),
                      "log arguments must be numbers, characters or pointers (pass strings by c_str())");
        if (mbEnabled) [[unlikely]]
            WriteFormatted(format, args...);
    }

    QVLogChannel* mpNext;
    bool mbEnabled;      // set by the user interface and debugger commands
    uint32 mTagFlags;    // bits 0-3: time tags that the debugger's writer puts in front
    const char* mpName;  // short name such as "DISK"
    const char* mpDescription;

private:
    void WriteFormatted(const char* format, ...);
};

// Links the channel in at the head of the list: the walk gives channels in the reverse of
// registration order. A channel is registered once.
void QVLogRegisterChannel(QVLogChannel* channel);
QVLogChannel* QVLogGetFirstChannel();
QVLogChannel* QVLogGetNextChannel(QVLogChannel* channel);

// Replaces both writers. A null writer installs the one that does nothing.
void QVLogSetWriteCallbacks(QVLogWriteFn write, QVLogWriteVFn writeV);

// Call the writers whatever the channel's state.
void QVLogWrite(QVLogChannel* channel, const char* text);
void QVLogWriteV(QVLogChannel* channel, const char* format, va_list args);
