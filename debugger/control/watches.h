// Watches: up to eight values of a debug target's memory or of expressions, shown on the status
// display beside the picture and refreshed at the end of every frame and whenever the debugger
// sends its state to its clients. The operations are members of QVDebugger: AddWatch,
// AddWatchExpr, ClearWatch, ClearAllWatches, FindWatch, GetWatchInfo and UpdateWatches.
#pragma once

#include <base/types.h>

class QVDebugExpNode;

enum class QVDebuggerWatchMode : uint8 {
    None = 0,
    Byte = 1,
    Word = 2,
    Expr = 3,       // signed decimal
    ExprByte = 4,   // 8-bit hexadecimal
    ExprWord = 5,   // 16-bit hexadecimal
    ExprDword = 6,  // 32-bit hexadecimal
};

struct QVDebuggerWatchInfo {
    uint32 mAddress = 0;
    QVDebuggerWatchMode mMode = QVDebuggerWatchMode::None;
    uint32 mTargetIndex = 0;
    QVDebugExpNode* mpExpr = nullptr;  // still the debugger's
};
