/*
 * Adds the POKEY group with its IRQ channel to the trace collection and stores each reported
 * interrupt span there as one event.
 */
#include <trace/pokeytrace.h>

#include <trace/tracecollection.h>

QVPokeyTracer::QVPokeyTracer(QVTraceContext& context)
    : mpChannel(context.mpCollection->AddGroup(L"POKEY", kQVTraceGroupType_Normal)
                    ->AddSimpleChannel(context.mBaseTick, context.mSecondsPerTick, L"IRQ")) {}

void QVPokeyTracer::AddIRQ(uint64 startTick, uint64 endTick) {
    mpChannel->AddRawTickEvent(startTick, endTick, L"IRQ", 0xA0FFC0);
}
