#include <core/printeroutputs.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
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

// ---- graphical print-outs -------------------------------------------------------------------

using Graphical = QVPrinterGraphicalOutput;

struct GraphicalFixture {
    explicit GraphicalFixture(const QVPrinterGraphicsSpec& spec) {
        manager = QVCreatePrinterOutputManager();
        manager->Release();
        out = manager->CreateGraphicalOutput(L"G", spec);
    }
    ~GraphicalFixture() { out->Release(); }

    kqrefptr<QVPrinterOutputManager> manager;
    Graphical* out;
};

constexpr QVPrinterGraphicsSpec kPin0Bottom = {100.0f, 5.0f, 0.25f, 0.5f, false, 8};

std::string ModelCommand(const std::string& args) {
    return std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/printeroutputs_model.py' " + args;
}

std::string Scratch(const char* name) { return "/tmp/qv_printeroutputs_" + std::to_string(getpid()) + "_" + name; }

TEST(PrinterGraphicalOutput, PinsLandBelowTheHeadInLineOrder) {
    struct Case {
        const QVPrinterGraphicsSpec* spec;
        uint32 mask;
        std::vector<float> dotYs;  // below the head, in pin order
    };
    const Case cases[] = {
        {&QVPrinterGraphicsSpec::k820, 0x41, {0, 6 * 0.44704f}},
        {&QVPrinterGraphicsSpec::k1025, 0x7F, {0, 0.44704f, 2 * 0.44704f, 3 * 0.44704f, 4 * 0.44704f, 5 * 0.44704f, 6 * 0.44704f}},
        {&QVPrinterGraphicsSpec::k1029, 0x82, {0.403175f}},  // pin 7 is not on a 7-pin head
        {&QVPrinterGraphicsSpec::k1020, 0x100, {8 * 0.403175f}},
        {&kPin0Bottom, 0x81, {7 * 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec->mPinCount);
        GraphicalFixture f(*c.spec);
        Graphical& g = *f.out;
        const float margin = c.spec->mVerticalMargin;
        EXPECT_FLOAT_EQ((float)g.GetVerticalPos(), margin);
        // Three lines, the middle one printed last after a reverse feed.
        g.AddColumn(10.0f, c.mask);
        g.AddColumn(12.5f, c.mask);
        g.SetVerticalPos(margin + 20);
        g.AddColumn(30.0f, c.mask);
        g.SetVerticalPos(margin + 10);
        g.AddColumn(20.0f, c.mask);
        g.SetVerticalPos(margin);
        g.AddColumn(11.0f, c.mask);  // joins the first line

        const KQRect<float> page{0, 0, c.spec->mPageWidth, 100};
        Graphical::CullInfo cull;
        ASSERT_TRUE(g.PreCull(cull, page));
        kqfastvector<Graphical::RenderDot> dots;
        g.ExtractNextLineDots(dots, cull, page);
        std::vector<std::pair<float, float>> got, want;
        for (const auto& d : dots) {
            EXPECT_EQ(d.colour, 0u);
            got.push_back({d.x, d.y});
        }
        const std::pair<float, std::vector<float>> lines[] = {
            {margin, {10.0f, 12.5f, 11.0f}}, {margin + 10, {20.0f}}, {margin + 20, {30.0f}}};
        for (const auto& [y, xs] : lines)
            for (float x : xs)
                for (float dy : c.dotYs)
                    want.push_back({x, y + dy});
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].first, want[i].first) << i;
            EXPECT_FLOAT_EQ(got[i].second, want[i].second) << i;
        }

        // The same lines, one at a time, their columns as printed.
        Graphical::CullInfo walk = cull;
        for (const auto& [y, xs] : lines) {
            kqfastvector<Graphical::RenderColumn> columns;
            float lineY = 0;
            ASSERT_TRUE(g.ExtractNextLine(columns, lineY, walk, page));
            EXPECT_FLOAT_EQ(lineY, y);
            ASSERT_EQ(columns.size(), xs.size());
            for (size_t i = 0; i < xs.size(); ++i) {
                EXPECT_EQ(columns[i].x, xs[i]);
                EXPECT_EQ(columns[i].pinMask, c.mask & ((1u << c.spec->mPinCount) - 1));
            }
        }
        kqfastvector<Graphical::RenderColumn> none;
        float y = 0;
        EXPECT_FALSE(g.ExtractNextLine(none, y, walk, page));
        EXPECT_EQ(cull.mLine, 0u);  // the dots left the cursor alone
    }
}

TEST(PrinterGraphicalOutput, CullingReturnsWhatCanTouchAndNothingFar) {
    const QVPrinterGraphicsSpec* specs[] = {&QVPrinterGraphicsSpec::k820, &QVPrinterGraphicsSpec::k1025,
                                            &QVPrinterGraphicsSpec::k1029, &QVPrinterGraphicsSpec::k1020,
                                            &kPin0Bottom};
    std::mt19937 rng(118);
    for (const QVPrinterGraphicsSpec* spec : specs) {
        SCOPED_TRACE(spec->mPageWidth);
        GraphicalFixture f(*spec);
        Graphical& g = *f.out;
        const std::string in = Scratch("cull_in"), outPath = Scratch("cull_out");
        std::ofstream scene(in);
        scene << "spec " << spec->mPageWidth << " " << spec->mVerticalMargin << " " << spec->mDotRadius << " "
              << spec->mPinPitch << " " << (spec->mbPin0Top ? 1 : 0) << " " << spec->mPinCount << "\n";
        scene.precision(9);
        std::uniform_real_distribution<float> along(-2.0f, spec->mPageWidth + 2.0f), down(0.0f, 80.0f);
        std::uniform_int_distribution<uint32> mask(1, (1u << spec->mPinCount) - 1);
        // Lines in random order, so that later ones insert between earlier ones.
        for (int line = 0; line < 40; ++line) {
            const float y = (float)(std::uniform_int_distribution<int>(0, 4000)(rng)) * 0.02f;
            g.SetVerticalPos(y);
            for (int col = 0; col < 6; ++col) {
                const float x = (float)std::uniform_int_distribution<int>(0, (int)spec->mPageWidth)(rng) + 0.25f * col;
                const uint32 m = mask(rng);
                g.AddColumn(x, m);
                scene << "column " << (float)g.GetVerticalPos() << " " << x << " " << m << "\n";
            }
        }
        std::vector<Graphical::RenderVector> strokes;
        for (int i = 0; i < 40; ++i) {
            const float x1 = along(rng), y1 = down(rng);
            const float len = i < 30 ? 5.0f : 60.0f;  // a few long ones span many bands
            const float x2 = x1 + std::uniform_real_distribution<float>(-len, len)(rng);
            const float y2 = y1 + std::uniform_real_distribution<float>(-len, len)(rng);
            g.AddVector(Graphical::ConvertColor(0xFF0000), x1, y1, x2, y2);
            strokes.push_back({Graphical::ConvertColor(0xFF0000), x1, y1, x2, y2});
            scene << "stroke " << x1 << " " << y1 << " " << x2 << " " << y2 << "\n";
        }
        std::vector<KQRect<float>> rects;
        for (int i = 0; i < 60; ++i) {
            const float l = along(rng), t = down(rng);
            const float w = std::uniform_real_distribution<float>(0.0f, i < 30 ? 3.0f : 40.0f)(rng);
            const float h = std::uniform_real_distribution<float>(0.0f, i < 30 ? 3.0f : 40.0f)(rng);
            rects.push_back({l, t, l + w, t + h});
            scene << "rect " << l << " " << t << " " << l + w << " " << t + h << "\n";
        }
        scene.close();
        ASSERT_EQ(system(ModelCommand("cull '" + in + "' '" + outPath + "'").c_str()), 0);
        std::ifstream verdict(outPath);
        auto readDots = [&] {
            std::string line;
            std::getline(verdict, line);
            std::istringstream ss(line);
            std::vector<std::pair<float, float>> v;
            for (std::string item; ss >> item;) {
                const size_t comma = item.find(',');
                v.push_back({std::stof(item.substr(0, comma)), std::stof(item.substr(comma + 1))});
            }
            return v;
        };
        auto readIndices = [&] {
            std::string line;
            std::getline(verdict, line);
            std::istringstream ss(line);
            std::set<size_t> v;
            for (size_t i; ss >> i;)
                v.insert(i);
            return v;
        };
        auto contains = [](const std::vector<std::pair<float, float>>& set, float x, float y) {
            for (const auto& [px, py] : set)
                if (std::fabs(px - x) < 2e-4f && std::fabs(py - y) < 2e-4f)
                    return true;
            return false;
        };
        size_t touched = 0;
        for (const KQRect<float>& r : rects) {
            const auto mustDots = readDots(), mayDots = readDots();
            const auto mustStrokes = readIndices(), mayStrokes = readIndices();
            touched += mustDots.size() + mustStrokes.size();

            kqfastvector<Graphical::RenderDot> dots;
            Graphical::CullInfo cull;
            if (g.PreCull(cull, r))
                g.ExtractNextLineDots(dots, cull, r);
            else
                EXPECT_TRUE(mustDots.empty());
            for (const auto& [x, y] : mustDots) {
                bool found = false;
                for (const auto& d : dots)
                    found = found || (std::fabs(d.x - x) < 2e-4f && std::fabs(d.y - y) < 2e-4f);
                EXPECT_TRUE(found) << "missed dot " << x << "," << y;
            }
            for (const auto& d : dots)
                EXPECT_TRUE(contains(mayDots, d.x, d.y)) << "far dot " << d.x << "," << d.y;

            kqfastvector<Graphical::RenderVector> got;
            g.ExtractVectors(got, r);
            std::multiset<size_t> gotIndices;
            for (const auto& v : got) {
                for (size_t i = 0; i < strokes.size(); ++i) {
                    if (strokes[i].x1 == v.x1 && strokes[i].y1 == v.y1 && strokes[i].x2 == v.x2 && strokes[i].y2 == v.y2)
                        gotIndices.insert(i);
                }
            }
            EXPECT_EQ(gotIndices.size(), got.size());
            for (size_t i : gotIndices) {
                EXPECT_EQ(gotIndices.count(i), 1u) << "stroke twice " << i;
                EXPECT_TRUE(mayStrokes.count(i)) << "far stroke " << i;
            }
            for (size_t i : mustStrokes)
                EXPECT_TRUE(gotIndices.count(i)) << "missed stroke " << i;
        }
        EXPECT_GT(touched, 100u);  // the scene is not empty where it is looked at
        remove(in.c_str());
        remove(outPath.c_str());
    }
}

TEST(PrinterGraphicalOutput, ConvertColorDecodesEachChannel) {
    const std::string path = Scratch("color");
    ASSERT_EQ(system(ModelCommand("color '" + path + "'").c_str()), 0);
    std::ifstream in(path);
    std::vector<uint32> levels(256);
    for (uint32& l : levels)
        in >> l;
    remove(path.c_str());
    ASSERT_TRUE(in);
    EXPECT_EQ(levels[255], 64u);
    for (uint32 v = 0; v < 256; ++v) {
        EXPECT_EQ(Graphical::ConvertColor(v << 16), levels[v] << 16) << v;
        EXPECT_EQ(Graphical::ConvertColor(v << 8), levels[v] << 8) << v;
        EXPECT_EQ(Graphical::ConvertColor(v | (255u - v) << 16), levels[v] | levels[255 - v] << 16) << v;
    }
}

TEST(PrinterGraphicalOutput, BoundsInvalidationAndClear) {
    GraphicalFixture f(QVPrinterGraphicsSpec::k1025);
    Graphical& g = *f.out;
    const float r = 0.28f, m = 8.0f, pitch = 0.44704f;
    int invalidations = 0;
    std::vector<float> moves;
    g.SetOnInvalidation([&] { ++invalidations; });
    g.SetOnVerticalMove([&](float y) { moves.push_back(y); });
    bool all = true;
    KQRect<float> rect{1, 1, 1, 1};
    EXPECT_EQ(g.GetDocumentBounds(), KQRect<float>());
    EXPECT_FALSE(g.ExtractInvalidationRect(all, rect));
    EXPECT_FALSE(all);

    struct Step {
        float head;  // < 0: a stroke from (x, y1) to (x + 1, y2) instead of a column
        float x;
        uint32 mask;
        float y1, y2;
        KQRect<float> pending;  // after this step, since the last extraction
        float bottom;           // of the document
    };
    const Step steps[] = {
        {10, 5, 0x01, 0, 0, {5 - r, 10 - r, 5 + r, 10 + r}, 10 + r + m},
        {10, 7, 0x04, 0, 0, {5 - r, 10 - r, 7 + r, 10 + 2 * pitch + r}, 10 + 2 * pitch + r + m},
        {-1, 300, 0, 50, 40, {300 - r, 40 - r, 301 + r, 50 + r}, 50 + r + m},  // off the page, still counted
        {2, 1, 0x40, 0, 0, {1 - r, 2 + 6 * pitch - r, 1 + r, 2 + 6 * pitch + r}, 50 + r + m},
    };
    for (const Step& s : steps) {
        if (s.head >= 0) {
            g.SetVerticalPos(s.head);
            g.AddColumn(s.x, s.mask);
        } else {
            g.AddVector(0, s.x, s.y1, s.x + 1, s.y2);
        }
        if (&s != &steps[0]) {
            // The first two steps widen one pending rectangle.
            ASSERT_TRUE(g.ExtractInvalidationRect(all, rect));
            EXPECT_FALSE(all);
            EXPECT_FLOAT_EQ(rect.left, s.pending.left);
            EXPECT_FLOAT_EQ(rect.top, s.pending.top);
            EXPECT_FLOAT_EQ(rect.right, s.pending.right);
            EXPECT_FLOAT_EQ(rect.bottom, s.pending.bottom);
        }
        const KQRect<float> bounds = g.GetDocumentBounds();
        EXPECT_EQ(bounds.left, 0.0f);
        EXPECT_EQ(bounds.top, 0.0f);
        EXPECT_EQ(bounds.right, 215.9f);
        EXPECT_FLOAT_EQ(bounds.bottom, s.bottom);
    }
    EXPECT_EQ(invalidations, 3);  // one per extraction
    EXPECT_FALSE(g.ExtractInvalidationRect(all, rect));
    EXPECT_TRUE(g.HasVectors());
    EXPECT_EQ(moves, (std::vector<float>{10, 10, 2}));

    g.Clear();
    EXPECT_EQ(g.GetDocumentBounds(), KQRect<float>());
    EXPECT_FALSE(g.HasVectors());
    EXPECT_FLOAT_EQ((float)g.GetVerticalPos(), m);
    EXPECT_EQ(moves.back(), m);
    EXPECT_EQ(invalidations, 4);
    ASSERT_TRUE(g.ExtractInvalidationRect(all, rect));
    EXPECT_TRUE(all);
    Graphical::CullInfo cull;
    EXPECT_FALSE(g.PreCull(cull, {0, 0, 215.9f, 100}));
    kqfastvector<Graphical::RenderVector> vectors;
    g.ExtractVectors(vectors, {0, 0, 400, 100});
    EXPECT_TRUE(vectors.empty());
}

}  // namespace printeroutputs_test
