// The message of the library exception a piece of test code throws.
#pragma once

#include <base/exception.h>

#include <functional>
#include <string>

// The narrow message of the KQException that fn throws; "no exception" when it returns.
inline std::string QVTestMessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "no exception";
}
