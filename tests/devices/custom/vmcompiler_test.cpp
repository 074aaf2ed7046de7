// The device-script compiler: scanner forms, the file grammar with its definitions and data
// values, statements and expressions compiled and run in the VM, constant folding, attributes,
// suspension checks, limits, and the error messages with their positions.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <devices/custom/vm/vmbinding.h>
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmcompiler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The methods leave their traces in mValue and mLog, so a test can tell from the device which
// calls a compiled script made and with what arguments.
class TestDevice : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;

    sint32 mValue = 0;
    std::string mLog;

    sint32 VMCallGet() { return mValue; }
    void VMCallSet(sint32 v) { mValue = v; }
    sint32 VMCallAdd(sint32 a, sint32 b) { return a + b; }
    void VMCallLog(const char* text) { mLog += text; }
    // Logs the name of the function it receives and does not run it, so a script passed here
    // leaves no trace of its own body.
    void VMCallRun(const QVVMFunction* fn) { mLog += fn ? fn->mpName : "null"; }
    // Does nothing when called. What matters is the suspend flag in its table entry, which the
    // compiler's suspension checks act on.
    void VMCallWait() {}
    // Has the same effect as VMCallSet; the two differ in the unsafe flag of the table entry, so a
    // refusal of "poke" comes from that flag alone.
    void VMCallPoke(sint32 v) { mValue = v; }
    static sint32 VMCallTwice(sint32 v) { return v * 2; }
};

const QVVMExternalMethod kDeviceMethods[] = {
    QVVMBindMethod<&TestDevice::VMCallGet>("get"),
    QVVMBindMethod<&TestDevice::VMCallSet>("set"),
    QVVMBindMethod<&TestDevice::VMCallAdd>("add"),
    QVVMBindMethod<&TestDevice::VMCallLog>("log"),
    QVVMBindMethod<&TestDevice::VMCallRun>("run"),
    QVVMBindMethod<&TestDevice::VMCallWait>("wait", kQVVMMethodSuspendSIOCommand),
    QVVMBindMethod<&TestDevice::VMCallPoke>("poke", kQVVMMethodUnsafe),
    QVVMBindMethod<&TestDevice::VMCallTwice>("twice"),
};
const QVVMObjectClass TestDevice::kVMObjectClass{"Device", kDeviceMethods, std::size(kDeviceMethods)};

// A domain with one device object "dev", a special variable $value, a thread variable $tid and
// the Device class instantiable through a recording handler.
struct VMCompiler : ::testing::Test {
    // The compiler is constructed with a reference to the domain, so the domain has to be declared
    // before it.
    QVVMDomain mDomain;
    QVVMCompiler mCompiler{mDomain};
    TestDevice mDevice;
    QVVMThread mThread;
    // One entry per class definition: the variable's name, followed by ":" and the number of the
    // value's type if the definition has a value.
    std::vector<std::string> mDefinitions;
    std::vector<std::string> mRunaways;

    // The device is the first variable defined and takes global slot 0, so the first int of a
    // script compiled with this fixture gets slot 1. Tests that compare bytecode depend on this.
    VMCompiler() {
        mDomain.mInfiniteLoopHandler = [this](const char* name) { mRunaways.push_back(name); };
        mThread.Init(mDomain);
        mCompiler.DefineSpecialVariable("value");
        mCompiler.DefineThreadVariable("tid");
        mCompiler.DefineObjectVariable("dev", &mDevice, TestDevice::kVMObjectClass);
        mCompiler.DefineClass(TestDevice::kVMObjectClass,
                              [this](QVVMCompiler&, const char* name, const QVVMDataValue* v) {
                                  mDefinitions.push_back(std::string(name) + (v ? ":" + std::to_string(v->mType) : ""));
                                  return true;
                              });
    }

    // The compiler is given a pointer into the text, and deferred scripts are compiled after
    // CompileFile has returned. Keeping the text in a member lets it outlive both steps and lets
    // tests compare source offsets with it. A failure in the first step skips the second.
    bool Compile(const std::string& text) {
        mText = text;
        return mCompiler.CompileFile(mText.data(), mText.size()) && mCompiler.CompileDeferred();
    }
    // GetError() can return null when there is no error; this turns it into an empty string that
    // can be compared and printed.
    std::string Error() const { return mCompiler.GetError() ? mCompiler.GetError() : ""; }

    // Returns null when no function has the name. The table keeps what earlier Compile() calls of
    // the same test added, and the first match wins.
    const QVVMFunction* Find(const char* name) const {
        for (const QVVMFunction* fn : mDomain.mFunctions) {
            if (!strcmp(fn->mpName, name))
                return fn;
        }
        return nullptr;
    }
    // A missing function is reported as a failure and gives 0, so the test continues without
    // dereferencing null.
    sint32 RunInt(const char* name) {
        const QVVMFunction* fn = Find(name);
        EXPECT_TRUE(fn) << name;
        return fn ? mThread.RunInt(*fn) : 0;
    }
    // mValue has two meanings: for a constant it is the value itself, since constants occupy no
    // slot, and for a variable it is the index of its slot in the domain.
    sint32 Global(const char* name) {
        const QVVMTypeInfo* t = mCompiler.GetVariable(name);
        EXPECT_TRUE(t) << name;
        if (!t)
            return 0;
        return t->mKind == QVVMTypeKind::IntConst ? t->mValue : mDomain.mGlobalVariables[(uint32)t->mValue];
    }
    // The value of an int expression evaluated in a function of its own domain.
    static sint32 Eval(const std::string& expr, const std::string& prelude = "") {
        // A new domain for each call lets each text define x, y and f again without a clash of
        // names.
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        const std::string text = "int x; int y; function int f() { " + prelude + " return " + expr + "; }";
        // This is EXPECT and not ASSERT because the function returns a value, and ASSERT macros
        // need a void function. The check below therefore has to catch a failed compilation
        // itself.
        EXPECT_TRUE(compiler.CompileFile(text.data(), text.size()) && compiler.CompileDeferred())
            << expr << ": " << (compiler.GetError() ? compiler.GetError() : "");
        // Covers both a function that was never added and one that was added but not validated,
        // neither of which may be run. The number returned differs from the results the callers
        // expect, so their comparison fails too.
        if (domain.mFunctions.empty() || !domain.mFunctions[0]->mbValidated)
            return 0x7EADBEEF;
        QVVMThread thread;
        thread.Init(domain);
        return thread.RunInt(*domain.mFunctions[0]);
    }

    std::string mText;
};

TEST_F(VMCompiler, ScannerConstantsAndLiterals) {
    // "$add" is hex because its letters are all hex digits: 0xADD = 2781. A leading zero does not
    // mean octal, so "012" is 12. Literals wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    // The literal 2147483648 wraps to INT32_MIN, and negating that gives the same value again.
    struct Case {
        const char* mpText;
        sint32 mValue;
    } cases[] = {
        {"$add", 2781},  {"$10", 16},         {"$ff", 255},           {"012", 12},          {"0x1F", 31},
        {"0XaB", 171},   {"4294967297", 1},   {"0x100000002", 2},     {"true", 1},          {"false", 0},
        {"-2147483648", INT32_MIN},           {"1 // comment\n + 2", 3}, {"1\r\n+\t2", 3},
    };
    for (const Case& c : cases) {
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        const std::string text = std::string("const int k = ") + c.mpText + ";";
        // Stopping here on failure keeps the next line from reading through the null that an
        // undefined name may give.
        ASSERT_TRUE(compiler.CompileFile(text.data(), text.size())) << c.mpText << ": " << compiler.GetError();
        EXPECT_EQ(c.mValue, compiler.GetVariable("k")->mValue) << c.mpText;
    }

    // A NUL byte ends the description; both quote kinds make strings, without escapes.
    const std::string withNul("int a = 1;\0 garbage @@@", 23);
    // The explicit length of 23 matters: without it the string would end at the NUL and the
    // garbage behind it would never reach the scanner.
    EXPECT_TRUE(Compile(withNul)) << Error();
    // Each script string contains the other kind of quote, which shows that only the opening kind
    // ends it.
    EXPECT_TRUE(Compile("function void f() { dev.log(\"a'b\"); dev.log('c\"d'); }")) << Error();
    mThread.RunVoid(*Find("f"));
    EXPECT_EQ("a'bc\"d", mDevice.mLog);
}

// One row per message: the text, the message, and the 1-based line and column of the error.
TEST_F(VMCompiler, ErrorMessagesAndPositions) {
    // The column is the one just after the last token read: '@' in "int a = @;" is in column 9 and
    // the error in column 10. Where the parser has already read the next token, the position is
    // behind that one, so the string initializer is reported at 13, past the ';'. A lone \r takes
    // a column but starts no line, as the last row shows.
    struct Case {
        const char* mpText;
        const char* mpMessage;
        uint32 mLine, mColumn;
    } cases[] = {
        {"int a = @;", "Unexpected character '@'", 1, 10},
        {"int a = \x01;", "Unexpected character 0x01", 1, 10},
        {"int a = $;", "Expected hex constant or special variable name after '$'", 1, 10},
        {"int a = 0xg;", "Expected hex constant after '0x'", 1, 11},
        {"int a = 'abc", "Unterminated string literal", 1, 13},
        {"int a = $x1;", "Unknown special variable '$x1'", 1, 12},
        {"}", "Function or variable definition expected", 1, 2},
        {"const Device d;", "'const' can only be used on integer variables", 1, 13},
        {"const 5", "Expected type after 'const'", 1, 8},
        {"const void v;", "Variables cannot be of type void", 1, 11},
        {"void v;", "Variables cannot be of type void", 1, 5},
        {"Foo f;", "Unknown type 'Foo'", 1, 4},
        {"int a b;", "Expected ';' or ',' after variable name", 1, 8},
        {"int 5;", "Expected variable name", 1, 6},
        {"int Device;", "'Device' cannot be declared as a variable because it is a class name", 1, 11},
        {"int a;\nint a;", "Variable 'a' has already been defined", 2, 6},
        {"int a = \"s\";", "Initializer for integer variable is not integer type", 1, 13},
        {"int a = x;", "Unknown variable or function 'x'", 1, 10},
        {"function f() {}", "Return type expected (int or void)", 1, 11},
        {"function int () {}", "Function name expected", 1, 15},
        {"function int f {}", "Expected '('", 1, 17},
        {"function int f( {}", "Expected ')'", 1, 18},
        {"function int f() 5", "Expected '{'", 1, 19},
        {"function void f() {", "Expected '}' at end of function", 1, 20},
        {"int f; function void f() {}", "Variable with same name has already been declared", 1, 27},
        {"function void f(); function int f();", "Function 'f' previously declared with different return type", 1, 37},
        {"function void f() {} function void f() {}", "Function 'f' has already been declared", 1, 41},
        {"function void f();", "Function 'f' declared but not defined", 1, 19},
        {"event 5", "Event name expected", 1, 8},
        {"event \"e\" 5", "Expected ':' after event name", 1, 12},
        {"event \"e\": 5;", "Expected inline script", 1, 14},
        {"event \"e\": function {} 5", "Expected ';' at end of event binding", 1, 25},
        {"event \"e\": function 5", "Expected '{' after 'function' for inline script expression", 1, 22},
        {"event \"e\": function { {", "End of file encountered while parsing inline function", 1, 24},
        {"option 5", "Option name expected", 1, 9},
        {"option \"o\" 1", "Expected ':' after option name", 1, 13},
        {"option \"o\": 1 2", "Expected ';' at end of option directive", 1, 16},
        {"option \"debug\": \"yes\";", "Option 'debug' value must be an integer", 1, 23},
        {"function void f() {} option \"debug\": 1;", "Option 'debug' must be set before any functions are declared", 1, 40},
        {"option \"o\": { a: 1, a: 2 };", "Member 'a' has already been defined in this object", 1, 23},
        {"option \"o\": { 5 };", "Expected data member name", 1, 16},
        {"option \"o\": { a 1 };", "Expected ':' after data member name", 1, 18},
        {"option \"o\": { a: 1 b };", "Expected ',' or '}' after data object member 'a'", 1, 21},
        {"option \"o\": [1 2];", "Expected ',' or ']' after data array element", 1, 17},
        {"int x; option \"o\": x;", "Cannot use this type in a data object", 1, 22},
        {"option \"o\": 1 / 0;", "Division by zero", 1, 19},
        {"int x = 1 % (2 - 2);", "Division by zero", 1, 21},
        {"int x = dev.get();", "Constant expression required", 1, 19},
        {"function int f() {}", "No return at end of function 'f'", 1, 20},
        {"function int f() { loop {} }", "No return at end of function 'f'", 1, 29},
        {"function void f() { break; }", "No loop for break statement", 1, 26},
        {"function void f() { continue; }", "No loop for continue statement", 1, 29},
        {"function int f() { return; }", "Return value required", 1, 27},
        {"function void f() { return 1; }", "Return type mismatch", 1, 30},
        {"function int f() { return dev; }", "Return type mismatch", 1, 31},
        {"function void f() { if 1 }", "Expected '(' before if condition", 1, 25},
        {"function void f() { if (1 }", "Expected ')' after if condition", 1, 28},
        {"function void f() { while 1 }", "Expected '(' after 'while'", 1, 28},
        {"function void f() { while (1 }", "Expected ')' after while condition", 1, 31},
        {"function void f() { do ; }", "Expected expression value", 1, 25},
        {"function void f() { do {} 1 }", "Expected 'while' after 'do' and do-while loop body", 1, 28},
        {"function void f() { x }", "Unknown variable or function 'x'", 1, 22},
        {"int x; function void f() { x = 1 }", "Expected ';' at end of statement", 1, 35},
        {"int x; function void f() { { x = 1; }", "Expected '}' at end of function", 1, 38},
        {"function void f() { int a; int a; }", "Local variable 'a' already declared", 1, 33},
        {"function void f() { int a = dev; }", "Integer expression required", 1, 33},
        {"int x; function void f() { if (x = 1) {} }", "Integer expression required", 1, 38},
        {"int x; int y; function void f() { x = y = 1; }", "assignment operator requires modifiable variable on left side", 1, 45},
        {"int x; function void f() { x = dev; }", "binary operator requires integer type on right side", 1, 36},
        {"function void f() { $value = 1; }", "assignment operator requires modifiable variable on left side", 1, 32},
        {"function void f() { $tid += 1; }", "assignment operator requires modifiable variable on left side", 1, 31},
        {"function void f() { -dev; }", "Unary operator requires integer type on right side", 1, 26},
        {"function void f() { (1; }", "unmatched '(' in expression", 1, 24},
        {"int x; function void f() { x++; }", "Postincrement/decrement operators not supported", 1, 31},
        {"function void f() { f(1); }", "Expected ')' after function name", 1, 24},
        {"function void f() { \"a\nb\"; }", "String literals can only contain printable ASCII characters", 2, 3},
        {"function void f() { 5.get(); }", "'.' operator can only be used on object", 1, 23},
        {"function void f() { dev.5; }", "Expected method name after '.' operator", 1, 26},
        {"function void f() { dev.nope(); }", "Class 'Device' does not have method called 'nope'", 1, 29},
        {"function void f() { dev.twice(1); }", "Static method 'twice' must be called on a class instance", 1, 30},
        {"function void f() { Device.get(); }", "Instance method 'get' must be called on an object instance", 1, 31},
        {"function void f() { dev.poke(1); }", "Method 'poke' is potentially unsafe, but unsafe calls have not been allowed", 1, 29},
        {"function void f() { dev.get; }", "Expected '(' after method name", 1, 29},
        {"function void f() { dev.add(1 2); }", "Expected ',' or ')' after method argument", 1, 32},
        {"function void f() { dev.add(1, dev); }", "Argument type mismatch on argument 2", 1, 36},
        {"function void f() { dev.add(1, 2, dev); }", "Method Device.add() expects 2 arguments, 3 provided", 1, 39},
        {"function void f() { dev.add(1); }", "Method Device.add() expects 2 arguments, 1 provided", 1, 31},
        {"function int g() { return 1; } function void f() { dev.run(g); }", "Argument type mismatch on argument 1", 1, 62},
        {"function void f() { dev.get().get(); }", "Expected ';' at end of statement", 1, 31},
        {"function void f() { [5] x; }", "Expected attribute name", 1, 23},
        {"function void f() { [fast] x; }", "Unrecognized attribute 'fast'", 1, 26},
        {"function void f() { [debug x; }", "Expected ']' after attribute name", 1, 29},
        {"function void f() { [debug_read] x; }", "Conditional attributes not supported in this function", 1, 32},
        {"function void f() { [debug] { ", "Encountered end of file while looking for end of statement", 1, 31},
        {"int a;\nint b =\r@;", "Unexpected character '@'", 2, 10},
    };
    for (const Case& c : cases) {
        // Each row gets its own domain and compiler, so neither names nor an error from an earlier
        // row can affect it.
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        TestDevice device;
        compiler.DefineSpecialVariable("value");
        compiler.DefineThreadVariable("tid");
        // No DefineClass here: defining the object is enough to make "Device" known as a class
        // name, which the rows with static calls and with "int Device;" rely on.
        compiler.DefineObjectVariable("dev", &device, TestDevice::kVMObjectClass);
        const std::string text = c.mpText;
        // A row may fail in either step. A function declared without a body, for example, can be
        // reported only after the whole text has been read.
        const bool ok = compiler.CompileFile(text.data(), text.size()) && compiler.CompileDeferred();
        EXPECT_FALSE(ok) << c.mpText;
        // A null error becomes an empty string here, because EXPECT_STREQ should show a readable
        // difference when a row compiles by mistake.
        EXPECT_STREQ(c.mpMessage, compiler.GetError() ? compiler.GetError() : "") << c.mpText;
        const auto [line, column] = compiler.GetErrorLinePos();
        EXPECT_EQ(c.mLine, line) << c.mpText;
        EXPECT_EQ(c.mColumn, column) << c.mpText;
    }
}

TEST_F(VMCompiler, ExpressionsGroupAndShortCircuitAsTheTableSays) {
    // Operators of equal rank group from the right: 10 - (3 - 2) = 9 and 8 / (4 / 2) = 4. Unlike
    // in C, & binds tighter than ==, so 1 & 3 == 1 is (1 & 3) == 1, which is 1; the C grouping
    // would give 0. Shift counts wrap at 32, so 1 << 33 is 2, and && and || give an operand and
    // not just 0 or 1.
    struct Case {
        const char* mpExpr;
        sint32 mValue;
    } cases[] = {
        {"10 - 3 - 2", 9},     {"8 / 4 / 2", 4},      {"1 & 3 == 1", 1},    {"2 * 3 + 4", 10},
        {"-(2 + 3) * 2", -10}, {"~0", -1},            {"!5", 0},            {"- - 5", 5},
        {"3 && 7", 7},         {"0 && 7", 0},         {"2 || 0", 2},        {"0 || 9", 9},
        {"7 / -1", -7},        {"7 % 3", 1},          {"-7 % 3", -1},       {"1 << 33", 2},
        {"-16 >> 2", -4},      {"0x7FFFFFFF + 1", INT32_MIN},               {"(1 < 2) + (2 <= 2) + (3 > 4)", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mValue, Eval(c.mpExpr)) << c.mpExpr;
        // The same with the operands in locals, so that the run-time code is what computes it.
        std::string expr, prelude;
        int n = 0;
        // Replaces each number by a new local and copies all other characters: "10 - 3 - 2"
        // becomes "v0 - v1 - v2", with the three values assigned in the prelude. The grouping
        // stays the same, so the result must too.
        for (const char* p = c.mpExpr; *p;) {
            if (*p >= '0' && *p <= '9') {
                const char* q = p;
                // Letters are taken as well, so that a hex literal such as 0x7FFFFFFF moves into
                // one variable as a whole. The cast is needed because isalnum is undefined for
                // negative char values.
                while (isalnum((unsigned char)*q))
                    ++q;
                prelude += "int v" + std::to_string(n) + " = " + std::string(p, q) + "; ";
                expr += "v" + std::to_string(n++);
                p = q;
            } else {
                expr += *p++;
            }
        }
        EXPECT_EQ(c.mValue, Eval(expr, prelude)) << expr;
    }

    // Run-time division by a zero variable gives 0; compound assignments.
    EXPECT_EQ(0, Eval("x", "x = 5; y = 0; x = x / y;"));
    // Traced through: 5 + 2 = 7, 7 * 4 = 28, 28 >> 1 = 14.
    EXPECT_EQ(14, Eval("x", "x = 5; x += 2; x *= 4; x >>= 1;"));
    EXPECT_EQ(-7, Eval("x", "x = 7 / -1;"));
}

TEST_F(VMCompiler, FoldingCombinesOnlyConstantsGroupedTogether) {
    // x + 1 + 2 groups as x + (1 + 2): one push of 3.
    ASSERT_TRUE(Compile("int x; function int f() { return x + 1 + 2; } function int g() { return 1 + 2 + x; }"))
        << Error();
    // Comparing the bytes and not the result is what proves the folding, since unfolded code would
    // compute the same sum.
    const QVVMFunction* f = Find("f");
    const std::vector<uint8> fCode(f->mpBytecode, f->mpBytecode + f->mBytecodeLength);
    const std::vector<uint8> expected{(uint8)QVVMOpcode::LoadGlobal, 1,  // slot 0 is dev
                                      (uint8)QVVMOpcode::PushInt8, 3,
                                      (uint8)QVVMOpcode::Add, (uint8)QVVMOpcode::ReturnInt};
    EXPECT_EQ(expected, fCode);
    const QVVMFunction* g = Find("g");
    // Grouping from the right gives 1 + (2 + x), and 2 + x is not constant. The length is three
    // operands of 2 bytes each plus three instructions of 1 byte.
    EXPECT_EQ(9u, g->mBytecodeLength);  // 1, 2, x, Add, Add, ReturnInt: nothing folded

    // Folded && and || give the deciding operand, as the run-time code does.
    ASSERT_TRUE(Compile("const int a = 3 && 7; const int b = 2 || 0; const int c = 0 && 7; const int d = 0 || 0;"))
        << Error();
    // The values 7 and 2 rule out folding to a plain truth value, which would give 1 in both
    // cases.
    EXPECT_EQ(7, Global("a"));
    EXPECT_EQ(2, Global("b"));
    EXPECT_EQ(0, Global("c"));
    EXPECT_EQ(0, Global("d"));
}

TEST_F(VMCompiler, StatementsAndScopes) {
    // In f, the loop adds 1, 2, 4, 5, 6 and 7: continue skips 3 and break leaves at 8 before the
    // addition. The variable a starts at 2 and the do loop stops at 5, so the branch adding 100 is
    // taken. The second b is legal because the inner one's block has already ended.
    ASSERT_TRUE(Compile(R"(
        int total;
        function int f() {
            int a; { int b; b = 2; a = b; } int b = 5;
            int i = 0;
            while (i < 10) { i += 1; if (i == 3) continue; if (i == 8) break; total += i; }
            do { a += 1; } while (a < 5);
            loop { break; }
            if (a == 5) total += 100; else total += 1000;
            return total + b;
        }
        function void g() { loop { [debug] { total = 1; } else { total = 2; } [!debug] total += 10; return; } }
    )")) << Error();
    EXPECT_EQ(1 + 2 + 4 + 5 + 6 + 7 + 100 + 5, RunInt("f"));
    EXPECT_EQ(4u, Find("f")->mLocalSlots);  // a, b (inner), b, i: slots stay allocated past their scope
    // This has to run after f, as total carries over: 125 from f plus the 10 of the [!debug]
    // statement. The return keeps the loop from going round again.
    mThread.RunVoid(*Find("g"));
    EXPECT_EQ(10 + 1 + 2 + 4 + 5 + 6 + 7 + 100, Global("total"));  // both [debug] parts skipped
}

TEST_F(VMCompiler, DebugOptionSelectsAttributeStatements) {
    // The option has to come before the first function, otherwise it is an error. With it set, the
    // selection is the reverse of the default one in the test above: the [debug] statement runs
    // and the [!debug] one is left out.
    ASSERT_TRUE(Compile("option \"debug\": 1; int t; function void g() { [debug] t += 1; [!debug] t += 10; }"))
        << Error();
    mThread.RunVoid(*Find("g"));
    EXPECT_EQ(1, Global("t"));
}

TEST_F(VMCompiler, DebugReadAttributesInDeferredScripts) {
    // The last argument of DeferCompile is what admits [debug_read] in this script; the row for a
    // named function in the error table shows the attribute being refused. DeferCompile returns a
    // pointer, and null is passed on to the compiler as a failed binding.
    mCompiler.SetBindEventHandler([](QVVMCompiler& c, const char*, const QVVMScriptFragment& fragment) {
        return c.DeferCompile(kQVVMTypeVoid, fragment, 0, kQVVMConditionalMaskDebugRead | kQVVMConditionalMaskRead) !=
               nullptr;
    });
    ASSERT_TRUE(Compile("int t; event \"read\": function { [debug_read] t += 1; [!debug_read] t += 10; };")) << Error();
    // The script has no name of its own. It is found by the generated one, which ends in 1 because
    // no other function precedes it in the domain.
    mThread.RunVoid(*Find("<anonymous function 1>"));
    EXPECT_EQ(1, Global("t"));
}

TEST_F(VMCompiler, DataValuesAndClassDefinitions) {
    std::vector<QVVMDataValue> options;
    std::vector<std::string> names;
    // The handler copies the value, but the test follows its member and element pointers after
    // Compile() has returned. What they point to must therefore live longer than the handler call.
    mCompiler.SetOptionHandler([&](QVVMCompiler&, const char* name, const QVVMDataValue& v) {
        names.push_back(name);
        options.push_back(v);
        return true;
    });
    // Commas before a closing bracket or brace are accepted and add no element: the array has 3
    // elements and the object 5 members. The empty array and the empty object count as elements of
    // their own.
    ASSERT_TRUE(Compile(R"(option "o": { a: 1 + 2, b: "s", c: [1, [], {}, ], d: dev, e: function { }, };
Device d1; Device d2: { x: 1 };)"))
        << Error();
    ASSERT_EQ(1u, options.size());
    const QVVMDataValue& o = options[0];
    ASSERT_EQ(QVVMDataType::DataObject, o.GetType());
    ASSERT_EQ(5, o.mLength);
    // Looks the member up by name and also checks that the stored hash belongs to that name. On a
    // miss it reports a failure and returns the outer object, as a reference has to refer to
    // something.
    auto member = [&](const char* name) -> const QVVMDataValue& {
        for (sint32 i = 0; i < o.mLength; ++i) {
            if (!strcmp(o.mpObjectMembers[i].mpName, name)) {
                EXPECT_EQ(KQHashString32(name), o.mpObjectMembers[i].mNameHash);
                return o.mpObjectMembers[i].mValue;
            }
        }
        ADD_FAILURE() << name;
        return o;
    };
    // The member holds the folded result, not the parts of the expression.
    EXPECT_EQ(3, member("a").mIntValue);
    EXPECT_STREQ("s", member("b").mpStrValue);
    ASSERT_EQ(QVVMDataType::Array, member("c").GetType());
    EXPECT_EQ(3, member("c").mLength);
    EXPECT_EQ(QVVMDataType::Array, member("c").mpArrayElements[1].GetType());
    EXPECT_EQ(QVVMDataType::DataObject, member("c").mpArrayElements[2].GetType());
    EXPECT_EQ(QVVMDataType::RuntimeObject, member("d").GetType());
    EXPECT_EQ(&TestDevice::kVMObjectClass, member("d").mpRuntimeObjectClass);
    // For a runtime object, mLength is not a length but the object's index in the domain's table.
    EXPECT_EQ(&mDevice, mDomain.mObjects[(uint32)member("d").mLength]);
    EXPECT_EQ(QVVMDataType::Script, member("e").GetType());
    // The offset is just after the value's first token: "1" of "a: 1 + 2".
    EXPECT_EQ(mText.find("1 + 2") + 1, member("a").mSrcOffset);
    // d1 has no value, so the handler got null and recorded the bare name; d2 was recorded with
    // the type number of its object literal.
    EXPECT_EQ((std::vector<std::string>{"d1", "d2:5"}), mDefinitions);
}

TEST_F(VMCompiler, HandlerErrorsArePlacedAtTheValue) {
    // Defining the class again puts this handler in place of the fixture's recording one. It reads
    // the first member without a null check, so it works only for definitions that have a
    // non-empty object value.
    mCompiler.DefineClass(TestDevice::kVMObjectClass, [](QVVMCompiler&, const char*, const QVVMDataValue* v) -> bool {
        throw QVVMCompileError::Format(v->mpObjectMembers[0].mValue, "Bad value %d", v->mpObjectMembers[0].mValue.mIntValue);
    });
    // The exception does not leave the compiler: it is turned into a false result with the usual
    // error text and position.
    EXPECT_FALSE(Compile("int a;\nDevice d: {\n  x: 42 };"));
    EXPECT_EQ("Bad value 42", Error());
    // The position comes from the value passed to Format and not from where parsing had got to: "
    // x: 42" is 7 characters long, so column 8 is just behind the 42, although the closing brace
    // has been read by then.
    EXPECT_EQ((std::pair<uint32, uint32>{3, 8}), mCompiler.GetErrorLinePos());
}

TEST_F(VMCompiler, CallsMethodsAndFunctionPointers) {
    // Without this the call to "poke" in f would be a compile error.
    mCompiler.SetUnsafeCallsAllowed(true);
    // f calls later() before its body exists. Its run: later gives 4 and twice(3) gives 6, set
    // stores 10, poke stores 10 + 1 and get returns 11.
    ASSERT_TRUE(Compile(R"(
        function int later();
        function int f() { dev.set(dev.add(later(), Device.twice(3))); dev.poke(dev.get() + 1); return dev.get(); }
        function int later() { return 4; }
        function void h() { dev.run(function { dev.log("x"); }); dev.run(h); }
    )")) << Error();
    EXPECT_EQ(11, RunInt("f"));
    mThread.RunVoid(*Find("h"));
    // The anonymous function is number 4 because later, f and h come first; the declaration and
    // the definition of later share one entry. There is no "x" in the log, as run() does not
    // execute the function it gets.
    EXPECT_EQ("<anonymous function 4>h", mDevice.mLog);
}

TEST_F(VMCompiler, SuspensionModesAreCheckedAndPropagated) {
    // The third argument of DeferCompile lists the suspend modes the script may use, and 0 permits
    // none.
    mCompiler.SetBindEventHandler([](QVVMCompiler& c, const char*, const QVVMScriptFragment& fragment) {
        return c.DeferCompile(kQVVMTypeVoid, fragment, 0, 0) != nullptr;
    });
    // A calls B, defined after it; B suspends; the handler allows no suspension.
    EXPECT_FALSE(Compile(R"(function void B(); function void A() { B(); } function void B() { dev.wait(); }
event "e": function { A(); };)"));
    // A contains no suspending call of its own and gets the property from B, whose body comes
    // later in the text. The check therefore depends on the complete call graph. The script is
    // number 3, after B and A.
    EXPECT_EQ("Function A() can suspend in a mode not allowed by calling function <anonymous function 3>()", Error());

    // A separate domain and compiler keep this part free of the functions and the failure above.
    QVVMDomain domain;
    QVVMCompiler compiler(domain);
    TestDevice device;
    compiler.DefineObjectVariable("dev", &device, TestDevice::kVMObjectClass);
    compiler.SetBindEventHandler([](QVVMCompiler& c, const char* name, const QVVMScriptFragment& fragment) {
        // Event "a" allows no suspension at all, while "b" allows a mode other than the one "wait"
        // is flagged with. The two cases have different messages.
        return c.DeferCompile(kQVVMTypeVoid, fragment, name[0] == 'a' ? 0 : kQVVMMethodSuspendSIORaw, 0) != nullptr;
    });
    for (const auto& [event, message] : std::vector<std::pair<std::string, std::string>>{
             {"a", "Cannot call 'wait' as it can suspend, which is not supported by the current context"},
             {"b", "Cannot call 'wait' as it can suspend in a mode not supported by the current context"}}) {
        const std::string text = "event \"" + event + "\": function { dev.wait(); };";
        // The file itself compiles, since it only binds the script; the error appears when the
        // deferred body is compiled. The same compiler serves both rounds, so the second message
        // must replace the first.
        EXPECT_TRUE(compiler.CompileFile(text.data(), text.size()));
        EXPECT_FALSE(compiler.CompileDeferred());
        EXPECT_EQ(message, compiler.GetError());
    }
}

TEST_F(VMCompiler, EndOfFunctionRule) {
    // A void function may simply run off its end, as d does. An int function needs a return on the
    // paths that reach its end: b has one in both branches and c has one inside a nested block.
    ASSERT_TRUE(Compile(R"(
        int n;
        function void a() { loop { n += 1; if (n > 3) return; } }
        function int b() { if (n) return 1; else { return 2; } }
        function int c() { { return 3; } }
        function void d() { loop { break; } n = 100; }
    )")) << Error();
    mThread.RunVoid(*Find("a"));
    // The loop in a counts 1, 2, 3, 4 and returns at 4, the first value above 3. This also makes n
    // nonzero, which sends b into its first branch.
    EXPECT_EQ(4, Global("n"));
    EXPECT_EQ(1, RunInt("b"));
    EXPECT_EQ(3, RunInt("c"));
    mThread.RunVoid(*Find("d"));
    EXPECT_EQ(100, Global("n"));
    // The loops above end through return or break long before the branch budget is used up, so the
    // handler must not have been called.
    EXPECT_TRUE(mRunaways.empty());
}

// Loops without a loop check, and continue past one, are stopped by the interpreter's branch
// budget: the thread ends and the handler gets the function's name.
TEST_F(VMCompiler, CompiledRunawayLoopsEndTheThread) {
    ASSERT_TRUE(Compile(R"(
        function void w() { while (1) {} }
        function void c() { loop { continue; } }
        function void d() { do {} while (1); }
    )")) << Error();
    // True means that the thread has ended, not suspended. The same thread is used for all three,
    // so being stopped must leave it able to run the next function.
    for (const char* name : {"w", "c", "d"})
        EXPECT_TRUE(mThread.RunVoid(*Find(name))) << name;
    // One report per function in the order of the runs, so a loop is reported once and not
    // repeatedly.
    EXPECT_EQ((std::vector<std::string>{"w", "c", "d"}), mRunaways);
}

TEST_F(VMCompiler, DebugSourceEntriesKeepTheFirstOffsetOfEachLine) {
    ASSERT_TRUE(Compile("int x;\nfunction void f() {\n x = 1; x = 2;\n\n x = 3;\n}\n")) << Error();
    const QVVMFunction* f = Find("f");
    std::vector<std::pair<uint32, uint32>> entries;
    // The end pointer is one past the last entry, so the range is empty when both are equal.
    for (const QVVMDebugSourceRange* r = f->mpDebugSourceRangesBegin; r != f->mpDebugSourceRangesEnd; ++r)
        entries.emplace_back(r->mOffset, r->mLine);
    // Statements at offsets 0 and 4 on line 3, 8 on line 5; the end entry (12, line 6) is the
    // final ReturnVoid's offset, inside the code.
    EXPECT_EQ((std::vector<std::pair<uint32, uint32>>{{0, 3}, {8, 5}, {12, 6}}), entries);
}

TEST_F(VMCompiler, LimitsAreCompileErrors) {
    // Builds a domain of its own for each text. The device is defined on request only, because it
    // takes a global slot and would shift the count in the test of the global limit.
    auto expectError = [](const std::string& text, const char* message, bool setup = false) {
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        TestDevice device;
        if (setup)
            compiler.DefineObjectVariable("dev", &device, TestDevice::kVMObjectClass);
        EXPECT_FALSE(compiler.CompileFile(text.data(), text.size()) && compiler.CompileDeferred()) << message;
        EXPECT_STREQ(message, compiler.GetError() ? compiler.GetError() : "");
    };
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    std::string globals, locals, calls, functions;
    // 257 of each kind is one more than fits. Each local sits in its own block, so that limit is
    // reached only because slots are not reused after a scope ends. The calls name one method
    // throughout, which shows that repeated calls use up the limit as well.
    for (int i = 0; i < 257; ++i) {
        globals += "int g" + std::to_string(i) + ";";
        locals += "{ int l" + std::to_string(i) + "; }";
        calls += "dev.get();";
        functions += "function void f" + std::to_string(i) + "() {}";
    }
    expectError(globals, "Too many global variables (256 max)");
    expectError("function void f() {" + locals + "}", "Local variable limit exceeded");
    expectError("function void f() {" + calls + "}", "External method call limit exceeded", true);
    expectError(functions, "Named function count limit exceeded (256 max)");
    // Blocks and nested if statements give the same message, but at different depths: 255 blocks
    // are too many here, while the 253 in the text at the end of this test are accepted.
    expectError("function void f() {" + repeat("{", 255) + repeat("}", 255) + "}", "Nesting limit exceeded");
    expectError("function void f() {" + repeat("if (1) ", 1001) + ";}", "Nesting limit exceeded");
    expectError("option \"o\": " + repeat("[", 257) + repeat("]", 257) + ";", "Data nesting limit exceeded (255 max)");
    expectError("int a = " + repeat("(", 1001) + "1" + repeat(")", 1001) + ";",
                "Expression nesting limit exceeded (1000 max)");
    // Unary operators nest like parentheses and need the same limit. The blank after each minus
    // keeps two of them from being read as a decrement.
    expectError("int a = " + repeat("- ", 1001) + "1;", "Expression nesting limit exceeded (1000 max)");

    // The 256th of each is still accepted; specials and thread variables are refused at the 257th.
    QVVMDomain domain;
    QVVMCompiler compiler(domain);
    // Specials and thread variables are numbered separately, each from 0, so both can fill their
    // 256 places in one compiler.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(i, compiler.DefineSpecialVariable(("s" + std::to_string(i)).c_str()));
        EXPECT_EQ(i, compiler.DefineThreadVariable(("t" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(-1, compiler.DefineSpecialVariable("s256"));
    EXPECT_STREQ("Too many special variables (256 max)", compiler.GetError());
    QVVMDomain domain2;
    QVVMCompiler compiler2(domain2);
    for (int i = 0; i < 256; ++i)
        compiler2.DefineThreadVariable(("t" + std::to_string(i)).c_str());
    EXPECT_EQ(-1, compiler2.DefineThreadVariable("t256"));
    EXPECT_STREQ("Too many thread variables (256 max)", compiler2.GetError());
    // Cutting the text before "int g256" leaves exactly the 256 globals g0 to g255. They fit
    // although the compiler already holds 256 specials and 256 thread variables, so the three
    // kinds do not share slots. It also compiles after the refused definition above, which shows
    // that such an error does not block later work.
    const std::string ok = "function void f() {" + repeat("{", 253) + repeat("}", 253) + "}" + globals.substr(0, globals.find("int g256"));
    EXPECT_TRUE(compiler.CompileFile(ok.data(), ok.size())) << compiler.GetError();
}

TEST_F(VMCompiler, HostDefinitionsAndReadFlags) {
    EXPECT_TRUE(QVVMCompiler::IsValidVariableName("_a1"));
    EXPECT_FALSE(QVVMCompiler::IsValidVariableName("1a"));
    EXPECT_FALSE(QVVMCompiler::IsValidVariableName("a-b"));
    // The host's names follow the same rule as the static check. A bad one is refused with an
    // error instead of being defined under a name that no script could write.
    EXPECT_FALSE(mCompiler.DefineIntegerVariable("a b", false, 0));
    EXPECT_EQ("Invalid variable name 'a b'", Error());

    QVVMDomain domain;
    QVVMCompiler compiler(domain);
    compiler.DefineSpecialVariable("read");
    compiler.DefineSpecialVariable("unread");
    // The second argument makes the variable constant: "limit" is folded into the code as 12,
    // while "count" gets a global slot that starts at 3.
    ASSERT_TRUE(compiler.DefineIntegerVariable("limit", true, 12));
    ASSERT_TRUE(compiler.DefineIntegerVariable("count", false, 3));
    const std::string text = "function int f() { return $read + limit + count; }";
    ASSERT_TRUE(compiler.CompileFile(text.data(), text.size()) && compiler.CompileDeferred()) << compiler.GetError();
    // The mark is set by compiling code that reads the variable, so it is meaningful only after
    // compilation. Defining a special is not enough, as "unread" shows.
    EXPECT_TRUE(compiler.IsSpecialVariableReferenced("read"));
    EXPECT_FALSE(compiler.IsSpecialVariableReferenced("unread"));
    EXPECT_EQ(QVVMTypeKind::IntConst, compiler.GetVariable("limit")->mKind);
    ASSERT_EQ(1u, domain.mGlobalVariableNames.size());  // constants take no slot
    EXPECT_STREQ("count", domain.mGlobalVariableNames[0]);
    // The host supplies the value by writing the slot of the first special defined. The function
    // then returns 100 + 12 + 3.
    domain.mSpecialVariables[0] = 100;
    QVVMThread thread;
    thread.Init(domain);
    EXPECT_EQ(115, thread.RunInt(*domain.mFunctions[0]));
}

TEST_F(VMCompiler, AnonymousFunctionsAreNamedByTableSize) {
    mCompiler.SetBindEventHandler([](QVVMCompiler& c, const char*, const QVVMScriptFragment& fragment) {
        return c.DeferCompile(kQVVMTypeVoid, fragment, kQVVMFunctionFlagsAllModes, 0) != nullptr;
    });
    // The number in the name is the table size once the function has been added: f is the first
    // entry, so the scripts become 2 and 3 and are found at indices 1 and 2.
    ASSERT_TRUE(Compile("int n; function void f() {} event \"a\": function { n += 1; }; event \"b\": function { n += 2; };"))
        << Error();
    ASSERT_EQ(3u, mDomain.mFunctions.size());
    EXPECT_STREQ("<anonymous function 2>", mDomain.mFunctions[1]->mpName);
    EXPECT_STREQ("<anonymous function 3>", mDomain.mFunctions[2]->mpName);
    // Only the second script runs, so n is 2; running the wrong one would give 1.
    mThread.RunVoid(*mDomain.mFunctions[2]);
    EXPECT_EQ(2, Global("n"));
}

// Random expressions from an independent model: folded as a constant, and run in the VM with
// most operands in locals; both must give the model's value.
TEST_F(VMCompiler, ExpressionsMatchThePythonModel) {
    std::string output;
    // The last argument is the number of expressions to print and must agree with the count
    // checked at the end. Without a successful run there is nothing to compare, so the test stops
    // here.
    ASSERT_EQ(0, QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/script_model.py 140 2000",
                                  &output));
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        std::string field;
        // The fields are the expected value, the constant expression, the run-time expression and
        // the initial values of its locals.
        while (std::getline(in, field, '\t'))
            fields.push_back(field);
        // Three fields are enough: std::getline yields no empty field after a final tab, so a line
        // without locals has no fourth one.
        ASSERT_GE(fields.size(), 3u) << line;
        const sint32 expected = (sint32)std::stoll(fields[0]);
        std::string prelude;
        std::istringstream inits(fields.size() > 3 ? fields[3] : "");
        std::string v;
        // The initial values are separated by blanks and become a0, a1 and so on in their order;
        // the run-time expression has to use the same names.
        for (int i = 0; inits >> v; ++i)
            prelude += "int a" + std::to_string(i) + " = " + v + ";";
        const std::string text =
            "const int k = " + fields[1] + ";\nfunction int f() {" + prelude + " return " + fields[2] + "; }";
        // k and f are defined anew for each line, which takes a new domain each time.
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        ASSERT_TRUE(compiler.CompileFile(text.data(), text.size()) && compiler.CompileDeferred())
            << text << "\n" << compiler.GetError();
        EXPECT_EQ(expected, compiler.GetVariable("k")->mValue) << fields[1];
        QVVMThread thread;
        thread.Init(domain);
        EXPECT_EQ(expected, thread.RunInt(*domain.mFunctions[0])) << fields[2];
        ++count;
    }
    // Guards against missing output: with no lines to read the loop would compare nothing and the
    // test would still pass.
    EXPECT_EQ(2000, count);
}

}  // namespace
