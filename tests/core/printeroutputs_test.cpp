#include <core/printeroutputs.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printeroutputs_test {

std::wstring Text(const QVPrinterOutput& out) { return std::wstring(out.GetTextPointer(0), out.GetLength()); }

// The lists and their four notifications: each listener records what the list held when it ran.
TEST(PrinterOutputManager, ListsChangeBeforeTheirListenersRun) {
    kqrefptr<QVPrinterOutputManager> manager = QVCreatePrinterOutputManager();
    manager->Release();
    std::vector<std::string> log;
    kqfunction<void(QVPrinterOutput&)> added = [&](QVPrinterOutput& o) {
        log.push_back("added " + std::to_string(manager->GetOutputCount()) + " " +
                      std::string(manager->GetOutput(manager->GetOutputCount() - 1) == &o ? "last" : "?"));
    };
    kqfunction<void(QVPrinterOutput&)> removing = [&](QVPrinterOutput& o) {
        log.push_back("removing " + std::to_string(manager->GetOutputCount()) + " " +
                      std::string(o.GetName()[0] == L'A' ? "A" : "B"));
    };
    // Leaves the list while it is being called.
    kqfunction<void(QVPrinterGraphicalOutput&)> gadded = [&](QVPrinterGraphicalOutput& o) {
        log.push_back("gadded " + std::to_string(manager->GetGraphicalOutputCount()) +
                      (manager->GetGraphicalOutput(0) == &o ? " first" : " ?"));
        manager->mOnAddedGraphicalOutput.Remove(&gadded);
    };
    kqfunction<void(QVPrinterGraphicalOutput&)> gremoving = [&](QVPrinterGraphicalOutput&) {
        log.push_back("gremoving " + std::to_string(manager->GetGraphicalOutputCount()));
    };
    manager->mOnAddedOutput.Add(&added);
    manager->mOnRemovingOutput.Add(&removing);
    manager->mOnAddedGraphicalOutput.Add(&gadded);
    manager->mOnRemovingGraphicalOutput.Add(&gremoving);

    IQVPrinterOutput* a = manager->CreatePrinterOutput(L"A");
    IQVPrinterOutput* b = manager->CreatePrinterOutput(L"B");
    EXPECT_EQ(a->AsInterface(IQVPrinterOutput::kTypeID), a);
    EXPECT_STREQ(manager->GetOutput(1)->GetName(), L"B");
    EXPECT_EQ(manager->GetOutput(2), nullptr);
    QVPrinterGraphicalOutput* g = manager->CreateGraphicalOutput(L"G", QVPrinterGraphicsSpec::k820);
    QVPrinterGraphicalOutput* h = manager->CreateGraphicalOutput(L"H", QVPrinterGraphicsSpec::k1020);
    EXPECT_EQ(&h->GetGraphicsSpec(), &h->GetGraphicsSpec());
    EXPECT_EQ(h->GetGraphicsSpec().mPinCount, 9u);

    // A second reference keeps a print-out listed.
    a->AddRef();
    a->Release();
    EXPECT_EQ(manager->GetOutputCount(), 2u);
    a->Release();
    EXPECT_EQ(manager->GetOutput(0), static_cast<QVPrinterOutput*>(b));
    g->Release();
    h->Release();
    b->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"added 1 last", "added 2 last", "gadded 1 first", "removing 1 A",
                                             "gremoving 1", "gremoving 0", "removing 0 B"}));
    EXPECT_EQ(manager->GetGraphicalOutputCount(), 0u);
}

TEST(PrinterOutputManager, PrintOutsOutliveTheManager) {
    QVPrinterOutputManager* manager = QVCreatePrinterOutputManager();
    IQVPrinterOutput* out = manager->CreatePrinterOutput(L"P");
    QVPrinterGraphicalOutput* g = manager->CreateGraphicalOutput(L"G", QVPrinterGraphicsSpec::k1025);
    manager->Release();
    out->WriteRaw((const uint8*)"X", 1);
    out->Release();
    g->Release();
}

struct TextCase {
    std::vector<std::string> writes;
    std::wstring text;
};

TEST(PrinterOutput, BytesBecomeCharactersAndLineEnds) {
    const TextCase cases[] = {
        {{"A\rB"}, L"A\nB"},
        {{"A\nB"}, L"A\nB"},
        {{"A\r\nB"}, L"A\nB"},
        {{"A\r", "\nB"}, L"A\nB"},  // CR LF split between writes
        {{"\r\r\n\n"}, L"\n\n\n"},
        {{"\n\r"}, L"\n\n"},
        {{"a\tb"}, L"a\tb"},
        {{"\x01\x1b\x1f\x7f\x80\x9b\x9f"}, L""},
        {{" ~\xa0\xe9\xff"}, L" ~\u00a0\u00e9\u00ff"},
    };
    for (const TextCase& c : cases) {
        kqrefptr<QVPrinterOutputManager> manager = QVCreatePrinterOutputManager();
        manager->Release();
        IQVPrinterOutput* out = manager->CreatePrinterOutput(L"T");
        EXPECT_FALSE(out->WantUnicode());
        for (const std::string& w : c.writes)
            out->WriteRaw((const uint8*)w.data(), w.size());
        EXPECT_EQ(Text(*manager->GetOutput(0)), c.text) << c.writes[0];
        out->Release();
    }
}

TEST(PrinterOutput, UnicodeFollowsTheSameRulesAndClearEmpties) {
    kqrefptr<QVPrinterOutputManager> manager = QVCreatePrinterOutputManager();
    manager->Release();
    IQVPrinterOutput* raw = manager->CreatePrinterOutput(L"U");
    QVPrinterOutput& out = *manager->GetOutput(0);
    const std::wstring chars = L"\u2665x\r\n\u25e2\x07y";
    raw->WriteUnicode(chars.data(), chars.size());
    EXPECT_EQ(Text(out), L"\u2665x\n\u25e2y");
    EXPECT_EQ(std::wstring(out.GetTextPointer(3)), L"\u25e2y");
    out.Clear();
    EXPECT_EQ(out.GetLength(), 0u);
    EXPECT_EQ(std::wstring(out.GetTextPointer(0)), L"");
    raw->Release();
}

TEST(PrinterOutput, InvalidationCallsOnceUntilRevalidated) {
    kqrefptr<QVPrinterOutputManager> manager = QVCreatePrinterOutputManager();
    manager->Release();
    IQVPrinterOutput* raw = manager->CreatePrinterOutput(L"I");
    QVPrinterOutput& out = *manager->GetOutput(0);
    int calls = 0;
    out.SetOnInvalidation([&] { ++calls; });
    raw->WriteRaw((const uint8*)"\x01", 1);  // nothing appended
    EXPECT_EQ(calls, 0);
    raw->WriteRaw((const uint8*)"ab", 2);
    raw->WriteRaw((const uint8*)"c", 1);
    EXPECT_EQ(calls, 1);
    out.Revalidate();
    EXPECT_EQ(calls, 1);
    raw->WriteRaw((const uint8*)"d", 1);
    raw->WriteRaw((const uint8*)"e", 1);
    EXPECT_EQ(calls, 2);
    raw->Release();
}

}  // namespace printeroutputs_test
