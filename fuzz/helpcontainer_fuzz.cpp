// libFuzzer target for the help container's loader and the topic walk the renderer shares.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over frontend/ui/help/helpdata.cpp and helpblocks.cpp and the clang-built base library) into
// build-fuzz/helpcontainer_fuzz, seeded with the built-in container and its body. Run:
//   build-fuzz/helpcontainer_fuzz -max_total_time=600 -rss_limit_mb=2048 build-fuzz/helpcontainer_corpus
//
// The input's first byte chooses: odd, the rest is a container as it stands; even, the rest is
// a body, which the target packs into a container (one stored gzip member) so that the checks
// behind the gzip layer are reached. What loads has every topic walked block by block with its
// runs decoded and their strings read, the topic contents collected, the contents tree followed
// and names taken from the input looked up; every pointer must stay inside the body.
#include <frontend/ui/help/helpblocks.h>
#include <frontend/ui/help/helpdata.h>

#include <base/crc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void Put16(std::vector<uint8>& b, uint32 v) {
    b.push_back((uint8)v);
    b.push_back((uint8)(v >> 8));
}
void Put32(std::vector<uint8>& b, uint32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

std::vector<uint8> Pack(const uint8* body, size_t size) {
    std::vector<uint8> gz = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(size - pos, 65535);
        gz.push_back(pos + n == size ? 1 : 0);
        Put16(gz, (uint32)n);
        Put16(gz, (uint32)(~n & 0xFFFF));
        gz.insert(gz.end(), body + pos, body + pos + n);
        pos += n;
    } while (pos < size);
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    crc.Process(body, (int)size);
    Put32(gz, crc.CRC());
    Put32(gz, (uint32)size);
    std::vector<uint8> out = {'Q', 'V', 'H', 'E', 'L', 'P', 0, 1};
    Put32(out, (uint32)size);
    Put32(out, (uint32)gz.size());
    out.insert(out.end(), gz.begin(), gz.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22))
        return 0;
    std::vector<uint8> container;
    if (data[0] & 1)
        container.assign(data + 1, data + size);
    else
        container = Pack(data + 1, size - 1);

    QVHelp::HelpData help(container.data(), container.size());
    if (!help.EnsureLoaded()) {
        Check(!help.EnsureLoaded());
        Check(help.GetTopics().empty());
        return 0;
    }
    std::vector<QVHelp::Run> runs;
    std::vector<QVHelp::HeadingEntry> headings;
    size_t textBytes = 0;
    for (size_t t = 0; t < help.GetTopics().size(); ++t) {
        const QVHelp::Topic& topic = help.GetTopics()[t];
        Check(topic.mpBody <= topic.mpBodyEnd);
        QVHelp::BlockReader reader(topic);
        QVHelp::Block block;
        while (reader.Next(block)) {
            Check(block.mpPayload >= topic.mpBody && block.mpPayload + block.mLength <= topic.mpBodyEnd);
            const uint32 count = QVHelp::DecodeRuns(block.mpPayload, block.mLength, runs);
            Check(count == runs.size());
            for (const QVHelp::Run& run : runs) {
                textBytes += strlen(help.GetString(run.mTextIdx));
                textBytes += strlen(help.GetString(run.mLinkIdx));
            }
            textBytes += strlen(help.GetString(QVHelp::PayloadWord(block, 0)));
            textBytes += strlen(help.GetString(block.mAnchorIdx));
        }
        QVHelp::CollectHeadings(help, topic, headings);
        for (const QVHelp::HeadingEntry& h : headings)
            Check(h.mLevel >= QVHelp::kBlockHeading1 && h.mLevel <= QVHelp::kBlockHeading3);
        textBytes += strlen(help.GetString(topic.mFileNameIdx)) + strlen(help.GetString(topic.mTitleIdx));
    }
    for (const QVHelp::ImageRec& img : help.GetImages())
        Check(help.FindImageByNameIdx(img.mFileNameIdx) != nullptr);

    // The contents tree: the loader checked that a walk meets every node once, at rising offsets.
    std::vector<uint16> stack = {help.GetFirstContentsNode()};
    size_t visited = 0;
    int lastVisited = -1;
    while (!stack.empty()) {
        const uint16 offset = stack.back();
        stack.pop_back();
        QVHelp::ContentsNode node;
        if (offset == QVHelp::ContentsNode::kNoNode || !help.GetContentsNode(offset, node))
            continue;
        Check(++visited <= 8192);
        Check((int)offset > lastVisited);
        lastVisited = offset;
        textBytes += strlen(help.GetString(node.mTitleIdx));
        const int topic = help.FindTopicByFilename(help.GetString(node.mTargetIdx));
        Check(topic >= -1 && topic < (int)help.GetTopics().size());
        stack.push_back(node.mNextSibling);
        if (node.mbHasChildren)
            stack.push_back((uint16)(offset + 8));
    }

    // Names from the input: slices of its last bytes.
    const size_t tail = std::min<size_t>(size - 1, 64);
    const std::string name((const char*)data + size - tail, tail);
    for (size_t cut = 0; cut <= name.size(); cut += 7) {
        const std::string part = name.substr(cut);
        const int topic = help.FindTopicByFilename(part.c_str());
        Check(topic >= -1 && topic < (int)help.GetTopics().size());
        for (size_t t = 0; t < help.GetTopics().size() && t < 4; ++t)
            textBytes += (size_t)help.FindAnchor((int)t, part.c_str());
    }
    // The strings were read to the end; the sum keeps the reads.
    static volatile size_t s_sink;
    s_sink = textBytes;
    return 0;
}
