// Hand assembly of script bytecode for the VM tests: a byte buffer with labels and fix-ups, and a
// function record that owns its code and method table.
#pragma once

#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmdomain.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

class VMAsm {
public:
    using Op = QVVMOpcode;

    VMAsm& op(Op o) {
        mCode.push_back((uint8)o);
        return *this;
    }
    VMAsm& op(Op o, uint8 a) {
        op(o);
        mCode.push_back(a);
        return *this;
    }
    VMAsm& op(Op o, uint8 a, uint8 b) {
        op(o, a);
        mCode.push_back(b);
        return *this;
    }
    VMAsm& byte(uint8 b) {
        mCode.push_back(b);
        return *this;
    }
    VMAsm& word(sint32 v) {
        uint8 b[4];
        memcpy(b, &v, 4);
        mCode.insert(mCode.end(), b, b + 4);
        return *this;
    }
    VMAsm& push(sint32 v) {
        if (v >= -128 && v <= 127)
            return op(Op::PushInt8, (uint8)(sint8)v);
        return op(Op::PushInt32).word(v);
    }
    // Places a label at the current offset.
    VMAsm& label(int id) {
        mLabels[id] = (sint32)mCode.size();
        return *this;
    }
    // A branch to a label placed before or after it; short forms take an 8-bit displacement.
    VMAsm& branch(Op o, int id) {
        op(o);
        const bool isShort = o == Op::JzShort || o == Op::JnzShort || o == Op::JmpShort;
        mFixups.push_back({(sint32)mCode.size(), id, isShort});
        if (isShort)
            mCode.push_back(0);
        else
            word(0);
        return *this;
    }

    std::vector<uint8> finish() const {
        std::vector<uint8> code = mCode;
        for (const Fixup& f : mFixups) {
            const sint32 end = f.mOffset + (f.mShort ? 1 : 4);
            const sint32 disp = mLabels.at(f.mLabel) - end;
            if (f.mShort)
                code[f.mOffset] = (uint8)(sint8)disp;
            else
                memcpy(&code[f.mOffset], &disp, 4);
        }
        return code;
    }

private:
    struct Fixup {
        sint32 mOffset;
        int mLabel;
        bool mShort;
    };
    std::vector<uint8> mCode;
    std::map<int, sint32> mLabels;
    std::vector<Fixup> mFixups;
};

// A function with its own storage, added to a domain's function table.
struct VMTestFunction {
    std::vector<uint8> mCode;
    std::vector<const QVVMExternalMethod*> mMethods;
    QVVMFunction mFunction{};

    VMTestFunction(const char* name, std::vector<uint8> code, uint32 locals = 0, bool returnsInt = false,
                   std::vector<const QVVMExternalMethod*> methods = {})
        : mCode(std::move(code)), mMethods(std::move(methods)) {
        mFunction.mpName = name;
        mFunction.mReturnType = returnsInt ? kQVVMTypeInt : kQVVMTypeVoid;
        mFunction.mpBytecode = mCode.data();
        mFunction.mBytecodeLength = (uint32)mCode.size();
        mFunction.mLocalSlots = locals;
        mFunction.mpExternalMethods = mMethods.data();
        mFunction.mExternalMethodCount = (uint32)mMethods.size();
    }
    VMTestFunction(const VMTestFunction&) = delete;

    // The validator's message, or "" when the code passed.
    std::string Validate(const QVVMDomain& domain) {
        KQStringA error;
        if (QVVMValidateFunction(mFunction, domain, error))
            return "";
        return error.c_str();
    }
};
