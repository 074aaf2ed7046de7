// The node classes of debugger expression trees. A node owns its children and destroys them;
// every operation that hands a child to a new owner first clears it in the old one, so the
// emptied node can be deleted safely.
#pragma once

#include <debugger/expression.h>

class QVDebugExpNodeConst final : public QVDebugExpNode {
public:
    QVDebugExpNodeConst(sint32 v, bool hex, bool address)
        : QVDebugExpNode(QVDebugExpNodeType::Const), mVal(v), mbHex(hex), mbAddress(address) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeConst(mVal, mbHex, mbAddress); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext&, QVDebugExpEvalCache&) const override {
        result = mVal;
        return true;
    }
    bool IsAddress() const override { return mbAddress; }
    void ToString(KQStringA& s, int prec) override;

    sint32 mVal;
    bool mbHex;      // printed in hexadecimal
    bool mbAddress;  // a tagged debugger address
};

class QVDebugExpNodeBinary : public QVDebugExpNode {
public:
    QVDebugExpNodeBinary(QVDebugExpNodeType type, QVDebugExpNode* left, QVDebugExpNode* right, bool address)
        : QVDebugExpNode(type), mpLeft(left), mpRight(right), mbAddress(address) {}
    ~QVDebugExpNodeBinary() override;

    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override;
    bool Optimize(QVDebugExpNode** out) override;
    bool IsAddress() const override { return mbAddress; }
    void ToString(KQStringA& s, int prec) override;

    // -1 for operators that group to the left, 0 for associative ones.
    virtual int GetAssociativity() const { return -1; }
    virtual int GetPrecedence() const = 0;
    virtual void EmitBinaryOp(KQStringA& s) = 0;
    // The operation on the two evaluated operands; false when it has no value.
    virtual bool Apply(sint32 left, sint32 right, sint32& result) const = 0;

    QVDebugExpNode* mpLeft;
    QVDebugExpNode* mpRight;
    bool mbAddress;

protected:
    // The simplifications of one operator after both operands are optimised.
    virtual bool Simplify(QVDebugExpNode**) { return false; }
};

class QVDebugExpNodeUnary : public QVDebugExpNode {
public:
    QVDebugExpNodeUnary(QVDebugExpNodeType type, QVDebugExpNode* arg) : QVDebugExpNode(type), mpArg(arg) {}
    ~QVDebugExpNodeUnary() override;

    bool Optimize(QVDebugExpNode** out) override;
    void ToString(KQStringA& s, int prec) override;

    virtual void EmitUnaryOp(KQStringA& s) = 0;

    QVDebugExpNode* mpArg;

protected:
    // A constant in *out when the operand is one and the node has a value without a context.
    bool FoldConstant(QVDebugExpNode** out);
};

class QVDebugExpNodeTernary final : public QVDebugExpNode {
public:
    QVDebugExpNodeTernary(QVDebugExpNode* cond, QVDebugExpNode* t, QVDebugExpNode* f)
        : QVDebugExpNode(QVDebugExpNodeType::Ternary), mpCond(cond), mpTrue(t), mpFalse(f) {}
    ~QVDebugExpNodeTernary() override;

    QVDebugExpNode* Clone() const override;
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override;
    bool Optimize(QVDebugExpNode** out) override;
    bool OptimizeInvert(QVDebugExpNode** out) override;
    bool CanOptimizeInvert() const override;
    void ToString(KQStringA& s, int prec) override;

    QVDebugExpNode* mpCond;
    QVDebugExpNode* mpTrue;
    QVDebugExpNode* mpFalse;
};

class QVDebugExpNodeTemporary final : public QVDebugExpNode {
public:
    explicit QVDebugExpNodeTemporary(int index) : QVDebugExpNode(QVDebugExpNodeType::Temporary), mIndex(index) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeTemporary(mIndex); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override;
    void ToString(KQStringA& s, int prec) override;

    int mIndex;
};

class QVDebugExpNodeAddrSpace final : public QVDebugExpNodeUnary {
public:
    QVDebugExpNodeAddrSpace(uint32 space, QVDebugExpNode* arg)
        : QVDebugExpNodeUnary(QVDebugExpNodeType::AddrSpace, arg), mSpace(space) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeAddrSpace(mSpace, mpArg->Clone()); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override;
    bool IsAddress() const override { return true; }
    void EmitUnaryOp(KQStringA& s) override;

    uint32 mSpace;
};

// Builders for the parser and the optimiser: a node of the type over the operands (two-operand
// codes with the address mark of the parser's rule; Div is the division, Mod has its own
// entry), a one-operand node, and a leaf. Null for codes of another arity.
QVDebugExpNode* QVDebugExpCreateBinary(QVDebugExpNodeType type, QVDebugExpNode* left, QVDebugExpNode* right);
QVDebugExpNode* QVDebugExpCreateMod(QVDebugExpNode* left, QVDebugExpNode* right);
QVDebugExpNode* QVDebugExpCreateUnary(QVDebugExpNodeType type, QVDebugExpNode* arg);
QVDebugExpNode* QVDebugExpCreateLeaf(QVDebugExpNodeType type);
