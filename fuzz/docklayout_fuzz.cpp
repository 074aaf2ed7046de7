// The dock section of the UI's layout file, as a user or another program may have left it: every
// byte is untrusted. The input's lines go to the tree's reader; whatever it accepts is laid out,
// must give every window one leaf with a rectangle inside the host, and must read back to the
// same section once written.
#include <frontend/debugger/docktree.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void ReadAll(QVDockTree& tree, std::string_view text) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        tree.ReadLine(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVDockTree tree;
    ReadAll(tree, std::string_view((const char*)data, size));
    std::string error;
    if (!tree.Finish(error)) {
        if (!tree.Empty() || error.empty())
            abort();
        return 0;
    }
    for (const QVDockNode& n : tree.Nodes()) {
        if (n.mRatio < 0.05f || n.mRatio > 0.95f)
            abort();
        if (!n.mParent)
            tree.Layout(n.mId, QVDockRect{0, 0, 1280, 720}, [](uint32) { return true; });
    }
    for (const QVDockNode& n : tree.Nodes()) {
        const QVDockRect& r = n.mRect;
        if (r.mW < 0 || r.mH < 0 || r.mX < 0 || r.mY < 0 || r.mX + r.mW > 1280 || r.mY + r.mH > 720)
            abort();
    }
    std::string written, rewritten;
    tree.Write(written);
    QVDockTree copy;
    ReadAll(copy, written);
    if (!copy.Finish(error))
        abort();
    copy.Write(rewritten);
    if (rewritten != written)
        abort();
    return 0;
}
