// libFuzzer target for the update feed reader: the signed header, the XML subset, entities,
// base64 and the feed's items.
//
// Build with fuzz/build.sh into build-fuzz/updatefeed_fuzz, seeded by build-fuzz/updatefeed_corpus
// (the feeds tests/frontend/platform/make_feeds.py writes). Run:
//   build-fuzz/updatefeed_fuzz -max_total_time=600 -max_len=16384 build-fuzz/updatefeed_corpus
//
// The fuzzer's verifier accepts every well-formed signature, so inputs get past the header into
// the parser. Any input must parse or fail without a fault; a parsed document's links stay
// inside its node array and its texts inside its bytes.
#include <frontend/platform/updatefeed.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

bool QVUpdateVerifyFeedSignature(const void*, const void*, size_t) {
    return true;
}

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "updatefeed_fuzz: %s\n", what);
        abort();
    }
}

// Walks the tree from the first node: every link stays inside the nodes, every text and
// attribute value inside the bytes.
void CheckDoc(const QVUpdateFeedDoc& doc) {
    const size_t n = doc.mNodes.size();
    if (!n)
        return;
    auto text = [&doc](const QVUpdateFeedDoc::Node& node) {
        Check((size_t)node.mChildOrOffset + node.mAttrsOrLength <= doc.mBytes.size(), "text outside the bytes");
    };
    std::vector<size_t> pending{0};
    while (!pending.empty()) {
        size_t i = pending.back();
        pending.pop_back();
        for (;;) {
            Check(i < n, "link outside the nodes");
            const QVUpdateFeedDoc::Node& node = doc.mNodes[i];
            if (node.mToken == 0) {
                text(node);
            } else {
                Check(i + node.mAttrsOrLength < n, "attributes outside the nodes");
                for (size_t a = 1; a <= node.mAttrsOrLength; ++a)
                    text(doc.mNodes[i + a]);
                if (node.mChildOrOffset)
                    pending.push_back(i + node.mChildOrOffset);
            }
            if (!node.mNextSibling)
                break;
            i += node.mNextSibling;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int isSigned = 0; isSigned < 2; ++isSigned) {
        QVUpdateFeedDoc doc;
        QVUpdateFeedParser parser;
        if (parser.Parse(data, size, isSigned != 0, doc))
            CheckDoc(doc);
    }
    QVUpdateFeedInfo info;
    if (info.Parse(data, size)) {
        CheckDoc(info.mRelease.mDescription);
        CheckDoc(info.mEndOfLife.mDescription);
    }
    if (size >= 1) {
        uint8 out[4096];
        const size_t outLength = data[0] * 16u;
        QVDecodeBase64(out, outLength < sizeof out ? outLength : sizeof out, (const char*)data + 1, size - 1);
    }
    return 0;
}
