/*
 * Moves profile sessions and adds a range of their frames into one table. QVProfileMergeFrames
 * matches address and block records through hash indexes that live for the whole merge, and adds
 * call-graph records by position, because a position stands for the same session context in each
 * frame. Inclusive totals come after the last frame, since they need the finished exclusive ones.
 */
#include <trace/profilesession.h>

#include <algorithm>
#include <unordered_map>

// The vectors are cleared after the move because a moved-from vector's content is unspecified.
// Without the self-assignment test those clears would empty the session itself.
QVProfileSession& QVProfileSession::operator=(QVProfileSession&& src) noexcept {
    if (this != &src) {
        mProfileMode = src.mProfileMode;
        mCounterModes = std::move(src.mCounterModes);
        mpFrames = std::move(src.mpFrames);
        mContexts = std::move(src.mContexts);
        src.mCounterModes.clear();
        src.mpFrames.clear();
        src.mContexts.clear();
    }
    return *this;
}

namespace profilesession {

// Adds the records of one frame into the merged ones; index maps an address to its merged record.
void MergeRecords(std::vector<QVProfileRecord>& merged, std::unordered_map<uint32, size_t>& index,
                  const std::vector<QVProfileRecord>& records) {
    for (const QVProfileRecord& r : records) {
        // Offers merged.size() as the value because push_back places a new record there; a known
        // address ignores it and yields the earlier position.
        const auto [it, added] = index.try_emplace(r.mAddress, merged.size());
        if (added) {
            merged.push_back(r);
            continue;
        }
        QVProfileRecord& m = merged[it->second];
        // Adds within the low 28 bits only, so a carry cannot reach the key: 0x20000005 plus 3
        // calls gives 0x20000008, and 0x2FFFFFFF plus 1 wraps to 0x20000000.
        m.mCallsAndContext = (m.mCallsAndContext & ~QVProfileRecord::kCallsMask) |
                             ((m.mCallsAndContext + r.GetCalls()) & QVProfileRecord::kCallsMask);
        m.mInsnsAndWidth = (m.mInsnsAndWidth & ~QVProfileRecord::kInsnsMask) |
                           ((m.mInsnsAndWidth + r.GetInsns()) & QVProfileRecord::kInsnsMask);
        m.mCycles += r.mCycles;
        m.mUnhaltedCycles += r.mUnhaltedCycles;
        m.mCounters[0] += r.mCounters[0];
        m.mCounters[1] += r.mCounters[1];
    }
}

}  // namespace profilesession

void QVProfileMergeFrames(const QVProfileSession& session, uint32 first, uint32 end, QVProfileMergedFrame** out) {
    auto* merged = new QVProfileMergedFrame;
    merged->AddRef();

    const uint32 frameCount = (uint32)session.mpFrames.size();
    end = std::min(end, frameCount);
    std::unordered_map<uint32, size_t> addressIndex;
    std::unordered_map<uint32, size_t> blockIndex;
    for (uint32 i = first; i < end; ++i) {
        const QVProfileFrame* frame = session.mpFrames[i].get();
        if (!frame)
            continue;
        profilesession::MergeRecords(merged->mRecords, addressIndex, frame->mRecords);
        profilesession::MergeRecords(merged->mBlockRecords, blockIndex, frame->mBlockRecords);

        std::vector<QVProfileCallGraphRecord>& graph = merged->mCallGraphRecords;
        const size_t common = std::min(graph.size(), frame->mCallGraphRecords.size());
        // Frames may differ in length. With 4 merged records and 6 in the frame, 0-3 are added and
        // 4-5 appended, so the table grows to the longest frame's length.
        for (size_t j = 0; j < common; ++j) {
            const QVProfileCallGraphRecord& r = frame->mCallGraphRecords[j];
            graph[j].mInsns += r.mInsns;
            graph[j].mCycles += r.mCycles;
            graph[j].mUnhaltedCycles += r.mUnhaltedCycles;
            graph[j].mCalls += r.mCalls;
        }
        graph.insert(graph.end(), frame->mCallGraphRecords.begin() + common, frame->mCallGraphRecords.end());

        merged->mTotalCycles += frame->mTotalCycles;
        merged->mTotalUnhaltedCycles += frame->mTotalUnhaltedCycles;
        merged->mTotalInsns += frame->mTotalInsns;
    }

    // Frames opened before a context existed lack its record; contexts beyond the records
    // have none anywhere and count nothing.
    const size_t n = std::min(merged->mCallGraphRecords.size(), session.mContexts.size());
    // Zeroed because the computation adds into it; entries from n on stay zero.
    merged->mInclusiveRecords.assign(merged->mCallGraphRecords.size(), QVProfileCallGraphInclusiveRecord{});
    QVProfileComputeInclusiveStats(merged->mInclusiveRecords.data(), merged->mCallGraphRecords.data(),
                                   session.mContexts.data(), n);
    *out = merged;
}

// A child's index is always above its parent's, so walking down from the last context hands
// every parent the totals of all its descendants before it passes its own on.
void QVProfileComputeInclusiveStats(QVProfileCallGraphInclusiveRecord* inclusive,
                                    const QVProfileCallGraphRecord* records,
                                    const QVProfileCallGraphContext* contexts, size_t n) {
    // If context 4 (parent 0) has 10 cycles of its own and context 5 (parent 4) has 7, step 5
    // passes 7 to context 4, which reaches 17 and passes that to root 0. Roots pass nothing on,
    // and their mParent is not read.
    for (size_t i = n; i-- > 0;) {
        QVProfileCallGraphInclusiveRecord& r = inclusive[i];
        r.mInsns += records[i].mInsns;
        r.mCycles += records[i].mCycles;
        r.mUnhaltedCycles += records[i].mUnhaltedCycles;
        if (i >= QVProfileCallGraphContext::kRootCount) {
            QVProfileCallGraphInclusiveRecord& parent = inclusive[contexts[i].mParent];
            parent.mInsns += r.mInsns;
            parent.mCycles += r.mCycles;
            parent.mUnhaltedCycles += r.mUnhaltedCycles;
        }
    }
}
