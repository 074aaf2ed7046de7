// Token codes of the device-script scanner: single characters stand for themselves, everything
// else counts from 256 (0 means no pushed-back token).
#pragma once

namespace qvvm_compiler {

enum Token : int {
    kTokEnd = 256,
    kTokError,
    kTokInt,
    kTokIdent,
    kTokString,
    kTokSpecial,
    kTokLe,
    kTokGe,
    kTokNe,
    kTokEq,
    kTokShl,
    kTokShr,
    kTokLAnd,
    kTokLOr,
    kTokInc,
    kTokDec,
    kTokAddEq,
    kTokSubEq,
    kTokMulEq,
    kTokDivEq,
    kTokModEq,
    kTokAndEq,
    kTokOrEq,
    kTokXorEq,
    kTokShlEq,
    kTokShrEq,
    kTokIf,
    kTokElse,
    kTokReturn,
    kTokIntType,
    kTokVoid,
    kTokFunction,
    kTokTrue,
    kTokFalse,
    kTokLoop,
    kTokBreak,
    kTokContinue,
    kTokDo,
    kTokWhile,
    kTokEvent,
    kTokOption,
    kTokConst,
    // Operators that have no token of their own.
    kOpNeg,
    kOpPlus,
    kOpCom,
    kOpNot,
    kOpOpen,
};

}  // namespace qvvm_compiler
