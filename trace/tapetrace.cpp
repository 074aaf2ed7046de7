#include <trace/tapetrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

QVTraceChannelTape::QVTraceChannelTape(uint64 tickOrigin, double secondsPerTick, const wchar_t* name, bool turbo,
                                       double positionRate)
    : mSecondsPerTick(secondsPerTick), mTickOrigin(tickOrigin), mPositionRate(positionRate), mName(name),
      mbTurbo(turbo) {}

void QVTraceChannelTape::AddEvent(uint64 tick, EventType type, uint32 value) {
    mEvents.push_back(EventInfo{TickToSeconds(tick), kOpenEnd, type, value});
}

void QVTraceChannelTape::TruncateLastEvent(uint64 tick) {
    if (mEvents.empty())
        return;
    EventInfo& last = mEvents.back();
    const double t = TickToSeconds(tick);
    if (t < last.mEnd)
        last.mEnd = t;
}

void QVTraceChannelTape::StartIteration(double startTime, double endTime, double minWidth) {
    mIterator.Start(mEvents, startTime, endTime, minWidth);
}

void QVTraceChannelTape::StartIterationNearest(double time) { mIterator.StartNearest(mEvents, time); }

bool QVTraceChannelTape::GetNextEvent(QVTraceEvent& event) {
    double end = 0;
    bool merged = false;
    const EventInfo* e = mIterator.Next(mEvents, end, merged);
    if (!e)
        return false;
    event.mStart = e->mStart;
    event.mEnd = end;
    event.mTextColor = 0;
    event.mEventColor = GetEventColor(e->mType);
    event.mpLabel = merged ? nullptr : GetEventLabel(e->mType);
    return true;
}

const QVTraceChannelTape::EventInfo* QVTraceChannelTape::GetLastEvent() const {
    const size_t pos = mIterator.GetPosition();
    return pos && pos <= mEvents.size() ? &mEvents[pos - 1] : nullptr;
}

QVCassetteTraceChannels::QVCassetteTraceChannels(QVCassetteEmulator& deck, const QVScheduler& scheduler,
                                                 const QVTraceContext& context)
    : mDeck(deck) {
    const double positionRate = (double)scheduler.GetRateNumerator() / (double)scheduler.GetRateDenominator() /
                                (double)QVCassetteEmulator::kSampleCycles;
    mpFSK = new QVTraceChannelTape(context.mBaseTick, context.mSecondsPerTick, L"FSK", false, positionRate);
    mpTurbo = new QVTraceChannelTape(context.mBaseTick, context.mSecondsPerTick, L"Turbo", true, positionRate);
    QVTraceGroup* group = context.mpCollection->AddGroup(L"Tape", kQVTraceGroupType_Tape);
    group->AddChannel(mpFSK.get());
    group->AddChannel(mpTurbo.get());
    deck.SetTraceContext(this);
}

QVCassetteTraceChannels::~QVCassetteTraceChannels() { mDeck.SetTraceContext(nullptr); }

void QVCassetteTraceChannels::TruncateLastEvents(uint64 tick) {
    mpFSK->TruncateLastEvent(tick);
    mpTurbo->TruncateLastEvent(tick);
}

void QVCassetteTraceChannels::AddEvents(uint64 tick, bool record, uint32 position) {
    const QVTraceChannelTape::EventType type =
        record ? QVTraceChannelTape::kEventType_Record : QVTraceChannelTape::kEventType_Play;
    mpFSK->AddEvent(tick, type, position);
    mpTurbo->AddEvent(tick, type, position);
}
