// POKEY timers and interrupts on a real scheduler.
#include "pokeybench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

namespace pokey_timers_test {

constexpr uint8 AUDF1 = 0, AUDF2 = 2, AUDF3 = 4, AUDF4 = 6, AUDCTL = 8, STIMER = 9, RANDOM = 10, IRQEN = 14,
                SKCTL = 15, IRQST = 14;

// The public timer formula (Atari Hardware Manual; De Re Atari): Fout = Fin / (2 (N + M)),
// with M = 1 for the 64 kHz and 15 kHz clocks, 4 for a 1.79 MHz channel and 7 for a joined
// pair at 1.79 MHz. The IRQ comes once per half wave, every (N + M) clocks of Fin.
struct FormulaCase {
    const char* name;
    uint8 audctl;
    uint8 audf[4];
    uint8 irqen;
    uint32 cycles;  // expected IRQ interval in machine cycles
};

const FormulaCase kFormulaCases[] = {
    {"ch1 1.79 MHz, AUDF 0", 0x40, {0, 0, 0, 0}, 0x01, 0 + 4},
    {"ch1 1.79 MHz, AUDF 255", 0x40, {255, 0, 0, 0}, 0x01, 255 + 4},
    {"ch1+2 joined 1.79 MHz, 0/0", 0x50, {0, 0, 0, 0}, 0x02, 0 + 7},
    {"ch1+2 joined 1.79 MHz, $128", 0x50, {0x28, 1, 0, 0}, 0x02, 0x128 + 7},
    {"ch3+4 joined 1.79 MHz, 19,200 baud", 0x28, {0, 0, 0x28, 0}, 0x04, 0x28 + 7},
    {"ch1 64 kHz, AUDF 0", 0x00, {0, 0, 0, 0}, 0x01, 28 * (0 + 1)},
    {"ch2 64 kHz, AUDF 99", 0x00, {0, 99, 0, 0}, 0x02, 28 * (99 + 1)},
    {"ch4 15 kHz, AUDF 9", 0x01, {0, 0, 0, 9}, 0x04, 114 * (9 + 1)},
    {"ch1+2 joined 64 kHz, $105", 0x10, {5, 1, 0, 0}, 0x02, 28 * (0x105 + 1)},
    {"ch3+4 joined 15 kHz, $002", 0x09, {0, 0, 2, 0}, 0x04, 114 * (2 + 1)},
};

// The cycle of the channel's next fire, at least minAhead cycles away (runs until it is).
uint64 NextFire(PokeyBench& bench, int channel, uint32 minAhead) {
    while (bench.mPokey->GetCyclesToTimerFire(channel) <= minAhead)
        bench.Cycle();
    return bench.Now64() + bench.mPokey->GetCyclesToTimerFire(channel);
}

TEST(PokeyTimers, IRQIntervalsFollowThePublicFormula) {
    for (const FormulaCase& c : kFormulaCases) {
        SCOPED_TRACE(c.name);
        PokeyBench bench;
        bench.Write(AUDCTL, c.audctl);
        for (int i = 0; i < 4; ++i)
            bench.Write(2 * i, c.audf[i]);
        bench.Write(SKCTL, 3);
        bench.Write(IRQEN, c.irqen);
        bench.RunAcknowledging(12);
        const std::vector<uint64> d = PokeyIntervals(bench.mMachine.Asserts());
        ASSERT_EQ(d.size(), 11u);
        for (uint64 interval : d)
            EXPECT_EQ(interval, c.cycles);
    }
}

// Leaving init mode restarts the prescalers: the first 64 kHz tick comes 22 cycles later and
// the first 15 kHz tick 81 cycles later; a timer fires 3 cycles after the tick that empties
// its counter.
TEST(PokeyTimers, PrescalersRestartWhenInitModeEnds) {
    for (const auto& [audctl, first] : {std::pair<uint8, uint64>{0x00, 22 + 3}, {0x01, 81 + 3}}) {
        PokeyBench bench;
        bench.Write(AUDCTL, audctl);
        bench.Write(IRQEN, 1);
        bench.Run(1000);
        EXPECT_TRUE(bench.mMachine.Asserts().empty()) << "slow timers stop in init mode";
        const uint64 t = bench.Now64();
        bench.Write(SKCTL, 3);
        bench.RunAcknowledging(1);
        ASSERT_EQ(bench.mMachine.Asserts().size(), 1u);
        EXPECT_EQ(bench.mMachine.Asserts()[0] - t, first);
    }
}

// In init mode a 1.79 MHz timer keeps running while a prescaled one stops.
TEST(PokeyTimers, InitModeStopsOnlyPrescaledTimers) {
    PokeyBench bench;
    bench.Write(AUDCTL, 0x40);
    bench.Write(AUDF1, 9);
    bench.Write(AUDF2, 0);
    bench.Write(SKCTL, 3);
    bench.Run(500);
    bench.Write(SKCTL, 0);
    const uint64 entry = bench.Now64();
    bench.Fires(0);
    bench.Fires(1);
    bench.Run(2000);
    const std::vector<uint64> fast = bench.Fires(0);
    EXPECT_GE(fast.size(), 2000u / 13);
    for (uint64 d : PokeyIntervals(fast))
        EXPECT_EQ(d, 13u);
    // Only an underflow already in its borrow (at most 3 cycles away) completes.
    for (uint64 t : bench.Fires(1))
        EXPECT_LE(t, entry + 3);
}

// The 64 kHz and 15 kHz clocks run on free grids: rewriting AUDF changes the count, not the
// phase, so every fire stays 3 cycles after a prescaler tick.
TEST(PokeyTimers, AUDFWritesDoNotRestartThePrescaler) {
    PokeyBench bench;
    bench.Write(SKCTL, 3);
    bench.Write(AUDF1, 3);
    bench.Run(1000);
    const uint64 phase = bench.Fires(0).back() % 28;
    for (uint8 v : {7, 1, 0, 12, 5}) {
        bench.Run(37 + v);
        bench.Write(AUDF1, v);
        bench.Run(500);
    }
    const std::vector<uint64> fires = bench.Fires(0);
    ASSERT_GT(fires.size(), 20u);
    for (uint64 t : fires)
        EXPECT_EQ(t % 28, phase);
}

// A reload within 2 cycles of an AUDF write still uses the divisor from before the write.
TEST(PokeyTimers, ReloadWithinTwoCyclesUsesTheOldDivisor) {
    struct Case {
        int lead;              // cycles before a fire at which AUDF1 is written
        bool twice;            // written twice in that cycle (30, then 20)
        uint64 firstPeriod;    // the period that follows that fire
    };
    for (const Case& c : {Case{1, false, 14}, Case{2, false, 24}, Case{1, true, 14}, Case{2, true, 24}}) {
        SCOPED_TRACE(c.lead);
        PokeyBench bench;
        bench.Write(AUDCTL, 0x40);
        bench.Write(AUDF1, 10);  // period 14
        bench.Write(SKCTL, 3);
        bench.Run(200);
        const uint64 next = NextFire(bench, 0, 6);
        bench.RunTo(next - c.lead);
        if (c.twice)
            bench.Write(AUDF1, 30);
        bench.Write(AUDF1, 20);  // period 24
        bench.Run(100);
        std::vector<uint64> fires = bench.Fires(0);
        auto it = std::find(fires.begin(), fires.end(), next);
        ASSERT_NE(it, fires.end());
        ASSERT_GE(fires.end() - it, 3);
        EXPECT_EQ(it[1] - it[0], c.firstPeriod);
        EXPECT_EQ(it[2] - it[1], 24u);
    }
}

// STIMER restarts all four counters 4 cycles after the write; a fire due at that cycle is
// lost, one due a cycle earlier still happens.
TEST(PokeyTimers, STIMERRestartsEveryChannelFourCyclesLater) {
    for (int lead : {3, 4, 5}) {
        SCOPED_TRACE(lead);
        PokeyBench bench;
        bench.Write(AUDCTL, 0x60);  // channels 1 and 3 at 1.79 MHz
        bench.Write(AUDF1, 9);      // period 13
        bench.Write(AUDF3, 20);     // period 24
        bench.Write(AUDF2, 1);
        bench.Write(AUDF4, 2);
        bench.Write(SKCTL, 3);
        bench.Run(300);
        const uint64 next = NextFire(bench, 0, 6);
        bench.RunTo(next - lead);
        for (int ch = 0; ch < 4; ++ch)
            bench.Fires(ch);
        const uint64 t = bench.Now64();
        bench.Write(STIMER, 0);
        bench.Run(200);

        // Channel 1 was due at t + lead: kept at +3, lost at +4, superseded at +5. Every
        // channel restarts from its divisor at t + 4.
        const std::vector<uint64> ch1 = bench.Fires(0);
        const std::vector<uint64> ch3 = bench.Fires(2);
        const std::vector<uint64> early = {t + 3};
        EXPECT_EQ(std::vector<uint64>(ch1.begin(), ch1.begin() + (lead == 3 ? 1 : 0)),
                  lead == 3 ? early : std::vector<uint64>{});
        for (const auto& [fires, period] : {std::pair{ch1, 13u}, std::pair{ch3, 24u}}) {
            auto after = std::upper_bound(fires.begin(), fires.end(), t + 4);
            ASSERT_NE(after, fires.end());
            EXPECT_EQ(*after, t + 4 + period);
            EXPECT_EQ(std::count(fires.begin(), fires.end(), t + 4), 0);
        }
    }
}

// Two-tone mode: each timer-1 fire (with the serial output at mark) resets timers 1 and 2
// two cycles later; a timer-2 fire due in the cycle of a reset is suppressed.
TEST(PokeyTimers, TwoToneResetsBothTimersAndSuppressesSameCycleFires) {
    PokeyBench bench;
    bench.Write(AUDCTL, 0x40);
    bench.Write(AUDF1, 5);  // period 9, 11 with the reset
    bench.Write(AUDF2, 5);  // 6 ticks of 28: always reset before it fires
    bench.Write(SKCTL, 0x0B);
    bench.Write(IRQEN, 0x03);
    bench.RunAcknowledging(40);
    for (uint64 d : PokeyIntervals(bench.mMachine.Asserts()))
        EXPECT_EQ(d, 11u);
    EXPECT_TRUE(bench.Fires(1).empty());

    // Fires of either timer also reset both; a fire that falls due in a reset's own cycle
    // (two cycles after a fire) does not happen. AUDF1 = 0 makes timer 2 meet resets, 4 makes
    // timer 1 meet them.
    for (uint8 audf1 : {0, 4}) {
        SCOPED_TRACE(audf1);
        PokeyBench tone;
        tone.Write(AUDCTL, 0x40);
        tone.Write(AUDF1, audf1);
        tone.Write(SKCTL, 0x0B);
        std::vector<uint64> due[2];
        for (int i = 0; i < 5000; ++i) {
            bool dueNext[2];
            for (int ch = 0; ch < 2; ++ch)
                dueNext[ch] = tone.mPokey->GetCyclesToTimerFire(ch) == 1;
            tone.Cycle();
            for (int ch = 0; ch < 2; ++ch)
                if (dueNext[ch])
                    due[ch].push_back(tone.Now64());
        }
        const std::vector<uint64> fires[2] = {tone.Fires(0), tone.Fires(1)};
        std::set<uint64> resets;
        for (const auto& list : fires)
            for (uint64 t : list)
                resets.insert(t + 2);
        size_t clashes = 0;
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<uint64> expected;
            for (uint64 t : due[ch])
                resets.count(t) ? (void)++clashes : expected.push_back(t);
            EXPECT_EQ(fires[ch], expected);
        }
        EXPECT_GT(clashes, 50u);
    }
}

TEST(PokeyTimers, GetCyclesToTimerFire) {
    PokeyBench bench;
    EXPECT_EQ(bench.mPokey->GetCyclesToTimerFire(0), 0u) << "no fire in init mode";
    bench.Write(AUDCTL, 0x40);
    bench.Write(AUDF1, 9);
    bench.Write(SKCTL, 3);
    for (int i = 0; i < 30; ++i) {
        bench.Run(i % 5);
        bench.Fires(0);
        const uint64 expected = bench.Now64() + bench.mPokey->GetCyclesToTimerFire(0);
        bench.RunTo(expected);
        const std::vector<uint64> fires = bench.Fires(0);
        ASSERT_EQ(fires.size(), 1u);
        EXPECT_EQ(fires[0], expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Deferred timers

// A script of register writes at given cycles after leaving init mode.
struct ScriptWrite {
    uint32 cycle;
    uint8 address;
    uint8 value;
};

// Deferred rules and real events must give the same fires; turning an IRQ on mid-run makes the
// very next fire an IRQ.
TEST(PokeyTimers, DeferredAndRealFiresAreIdentical) {
    std::vector<std::vector<ScriptWrite>> scripts = {
        // Four independent tones at 64 kHz and 15 kHz, AUDF changes, STIMER.
        {{0, AUDF1, 3}, {0, AUDF2, 40}, {0, AUDF3, 7}, {0, AUDF4, 200}, {0, SKCTL, 3}, {1, IRQEN, 0x07},
         {5000, AUDF1, 9}, {7001, AUDF4, 11}, {9000, STIMER, 0}, {12000, AUDCTL, 0x01}, {20000, AUDF3, 2}},
        // 1.79 MHz channels, joined pairs, and pairs split again.
        {{0, AUDCTL, 0x78}, {0, AUDF1, 0x10}, {0, AUDF2, 2}, {0, AUDF3, 0x28}, {0, AUDF4, 1}, {0, SKCTL, 3},
         {1, IRQEN, 0x07}, {3000, AUDF1, 0x80}, {6100, AUDF4, 0}, {8000, STIMER, 0}, {11000, AUDCTL, 0x60},
         {15000, AUDCTL, 0x18}, {19000, AUDF2, 1}},
        // Joined pairs on the prescalers.
        {{0, AUDCTL, 0x19}, {0, AUDF1, 3}, {0, AUDF2, 0}, {0, AUDF3, 1}, {0, AUDF4, 0}, {0, SKCTL, 3},
         {1, IRQEN, 0x07}, {9000, AUDCTL, 0x18}, {13333, AUDF1, 100}, {20000, STIMER, 0}},
    };
    // Unjoined channels whose AUDF is rewritten at random cycles on every clock choice: most
    // writes land while the deferred bench's timers run under rules, at every phase of a period.
    for (uint32 seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::vector<ScriptWrite> script = {{0, AUDF1, 5}, {0, AUDF2, 17}, {0, AUDF3, 2}, {0, AUDF4, 60}, {0, SKCTL, 3},
                                           {1, IRQEN, 0x07}};
        std::set<uint32> cycles;
        while (cycles.size() < 48)
            cycles.insert(10 + rng() % 24000);
        static constexpr uint8 kClocks[] = {0x00, 0x01, 0x20, 0x40, 0x60, 0x41, 0x21};
        for (uint32 c : cycles) {
            if (rng() % 12 == 0) {
                script.push_back({c, AUDCTL, kClocks[rng() % std::size(kClocks)]});
            } else {
                const uint8 value = (uint8)(rng() % 2 ? rng() % 16 : rng() % 256);
                script.push_back({c, (uint8)(AUDF1 + 2 * (rng() % 4)), value});
            }
        }
        scripts.push_back(script);
    }

    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE(s);
        // Real: the script as written, every timer IRQ on from the start. Deferred: the same with
        // IRQs off until halfway. The two run in lockstep from the same tick.
        const uint32 total = 40000;
        const uint32 irqOnAt = total / 2;
        PokeyBench real, deferred;
        const std::vector<ScriptWrite>& script = scripts[s];
        size_t next = 0;
        uint64 enabledAt = 0;
        struct Prediction {
            int channel;
            uint64 at, fire;
        };
        std::vector<Prediction> predictions;
        for (uint32 c = 0; c < total; ++c) {
            if (c == irqOnAt) {
                EXPECT_TRUE(deferred.mMachine.Asserts().empty());
                deferred.Write(IRQEN, 0x07);
                enabledAt = deferred.Now64();
            }
            for (; next < script.size() && script[next].cycle == c; ++next) {
                real.Write(script[next].address, script[next].value);
                const bool masked = script[next].address == IRQEN && c < irqOnAt;
                deferred.Write(script[next].address, masked ? 0 : script[next].value);
            }
            // While the IRQs are off, the rules also answer for the time to the next fire.
            if (c % 61 == 0 && c < irqOnAt) {
                for (int ch = 0; ch < 4; ++ch) {
                    if (const uint32 ahead = deferred.mPokey->GetCyclesToTimerFire(ch))
                        predictions.push_back({ch, deferred.Now64(), deferred.Now64() + ahead});
                }
            }
            real.Cycle();
            deferred.Cycle();
        }
        std::vector<uint64> realFires[4];
        for (int ch = 0; ch < 4; ++ch)
            realFires[ch] = real.Fires(ch);
        // A prediction holds until the next register write.
        const uint64 t0 = real.Now64() - total;
        size_t checked = 0;
        for (const Prediction& p : predictions) {
            bool rewritten = false;
            for (const ScriptWrite& w : script)
                rewritten |= t0 + w.cycle > p.at && t0 + w.cycle < p.fire;
            if (rewritten)
                continue;
            const std::vector<uint64>& r = realFires[p.channel];
            const auto it = std::upper_bound(r.begin(), r.end(), p.at);
            ASSERT_NE(it, r.end());
            EXPECT_EQ(*it, p.fire) << "channel " << p.channel << " at " << p.at - t0;
            ++checked;
        }
        EXPECT_GT(checked, 200u);

        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            const std::vector<uint64> d = deferred.Fires(ch);
            const std::vector<uint64>& r = realFires[ch];
            // The two benches started at the same tick.
            size_t i = 0;
            while (i < d.size() && i < r.size() && d[i] == r[i])
                ++i;
            EXPECT_EQ(i, r.size()) << "first difference at fire " << i << " of " << r.size() << ": deferred "
                                   << (i < d.size() ? (long long)(d[i] - real.Now64()) : -1) << ", real "
                                   << (i < r.size() ? (long long)(r[i] - real.Now64()) : -1);
            EXPECT_EQ(d.size(), r.size());
            EXPECT_GT(r.size(), 10u);
        }

        // The first fire of an IRQ timer (1, 2 or 4) after enabling is an IRQ.
        uint64 firstFire = ~(uint64)0;
        for (int ch : {0, 1, 3}) {
            const std::vector<uint64>& r = realFires[ch];
            auto it = std::upper_bound(r.begin(), r.end(), enabledAt);
            if (it != r.end())
                firstFire = std::min(firstFire, *it);
        }
        const std::vector<uint64> asserts = deferred.mMachine.Asserts();
        ASSERT_FALSE(asserts.empty());
        EXPECT_EQ(asserts.front(), firstFire);
    }
}

// An AUDF write to a timer that runs under a rule (IRQs off) reloads nothing: the fire the counter
// is counting down to stays where it was, and the new divisor sets the period from there on. Fires
// from the public timer formula, for each unjoined channel on every clock.
TEST(PokeyTimers, AUDFRewriteKeepsTheNextFireAndSetsThePeriodAfterIt) {
    struct Rewrite {
        int channel;
        uint64 at, next;
        uint8 value;
    };
    for (uint8 audctl : {0x00, 0x01, 0x20, 0x40, 0x61}) {
        SCOPED_TRACE(audctl);
        const auto period = [audctl](int ch, uint8 n) -> uint64 {
            if ((ch == 0 && (audctl & 0x40)) || (ch == 2 && (audctl & 0x20)))
                return n + 4u;
            return (n + 1u) * ((audctl & 1) ? 114u : 28u);
        };
        std::mt19937 rng(audctl + 1u);
        PokeyBench bench;
        bench.Write(SKCTL, 3);
        bench.Write(AUDCTL, audctl);
        for (int ch = 0; ch < 4; ++ch)
            bench.Write((uint8)(AUDF1 + 2 * ch), (uint8)(2 + ch));
        bench.Run(700);
        std::vector<Rewrite> rewrites;
        for (int i = 0; i < 60; ++i) {
            bench.Run(40 + rng() % 900);
            const int ch = (int)(rng() % 4);
            const bool fast = period(ch, 0) == 4;
            const uint8 value = (uint8)(fast ? rng() % 256 : rng() % 12);
            const uint32 ahead = bench.mPokey->GetCyclesToTimerFire((uint32)ch);
            bench.Write((uint8)(AUDF1 + 2 * ch), value);
            rewrites.push_back({ch, bench.Now64(), ahead ? bench.Now64() + ahead : 0, value});
        }
        bench.Run(4000);
        std::vector<uint64> fires[4];
        for (int ch = 0; ch < 4; ++ch)
            fires[ch] = bench.Fires(ch);
        size_t checked = 0;
        for (size_t i = 0; i < rewrites.size(); ++i) {
            const Rewrite& w = rewrites[i];
            // Within 3 cycles of a fire the borrow is under way (ReloadWithinTwoCyclesUsesTheOldDivisor).
            if (!w.next || w.next - w.at <= 3)
                continue;
            const std::vector<uint64>& f = fires[w.channel];
            const auto it = std::upper_bound(f.begin(), f.end(), w.at);
            ASSERT_NE(it, f.end());
            EXPECT_EQ(*it, w.next) << "channel " << w.channel << ", rewrite " << i;
            uint64 until = ~(uint64)0;
            for (size_t j = i + 1; j < rewrites.size(); ++j) {
                if (rewrites[j].channel == w.channel) {
                    until = rewrites[j].at;
                    break;
                }
            }
            if (it + 1 != f.end() && *(it + 1) < until) {
                EXPECT_EQ(*(it + 1) - *it, period(w.channel, w.value)) << "channel " << w.channel << ", rewrite " << i;
                ++checked;
            }
        }
        EXPECT_GT(checked, 30u);
    }
}

// Timers whose IRQ is off and that clock nothing else cost no scheduler events at all.
TEST(PokeyTimers, SoundOnlyTimersRaiseNoSchedulerEvents) {
    PokeyBench bench;
    bench.Write(AUDCTL, 0x60);
    bench.Write(AUDF1, 0);
    bench.Write(AUDF2, 3);
    bench.Write(AUDF3, 1);
    bench.Write(AUDF4, 77);
    bench.Write(SKCTL, 3);
    bench.Run(114);
    const uint64 expiries = bench.mExpiries;
    bench.Run(10 * 262 * 114);
    // Only the scheduler's own 100,000-cycle slice ends remain.
    EXPECT_LE(bench.mExpiries - expiries, 3u);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_TRUE(bench.mPokey->GetRenderer().HasChannelDeferredEvents(ch));
        EXPECT_GT(bench.Fires(ch).size(), 100u);
    }

    // Enabling the timer-1 IRQ brings back one event per fire.
    bench.Write(IRQEN, 1);
    const uint64 before = bench.mExpiries;
    bench.Run(4000);
    EXPECT_EQ(bench.mExpiries - before, 1000u);
}

// ---------------------------------------------------------------------------------------------
// Interrupt registers

TEST(PokeyInterrupts, IRQENClearsPendingBitsExceptSerialOutputComplete) {
    PokeyBench bench;
    bench.Write(AUDCTL, 0x40);
    bench.Write(SKCTL, 3);  // leaving init mode: output complete (bit 3 clear)
    bench.Write(IRQEN, 0x01);
    bench.Run(10);
    EXPECT_EQ(bench.Read(IRQST), 0xF7 & ~0x01);
    bench.Write(IRQEN, 0x00);
    EXPECT_EQ(bench.Read(IRQST), 0xF7);
    bench.Write(IRQEN, 0x08);
    EXPECT_EQ(bench.Read(IRQST), 0xF7);
    ASSERT_FALSE(bench.mMachine.mChanges.empty());
    EXPECT_TRUE(bench.mMachine.mChanges.back().mAssert) << "output complete pulls the line while enabled";
}

// A change caused by a CPU write is stamped with its own cycle, one from inside the chip with
// the cycle before.
TEST(PokeyInterrupts, TraceIntervalsAndCpuBasedFlags) {
    PokeyBench bench;
    PokeyFakeTrace trace;
    bench.mPokey->SetTraceOutput(&trace);
    bench.Write(AUDCTL, 0x40);
    bench.Write(AUDF1, 20);
    bench.Write(IRQEN, 0x01);
    bench.Write(SKCTL, 3);
    bench.RunAcknowledging(1);
    ASSERT_GE(bench.mMachine.mChanges.size(), 2u);
    const PokeyIRQChange timer = bench.mMachine.mChanges[bench.mMachine.mChanges.size() - 2];
    EXPECT_TRUE(timer.mAssert);
    EXPECT_FALSE(timer.mCpuBased);
    // RunAcknowledging negated it in the same cycle by a CPU write.
    ASSERT_EQ(trace.mIntervals.size(), 1u);
    EXPECT_EQ(trace.mIntervals[0].first, timer.mCycle - 1);
    EXPECT_EQ(trace.mIntervals[0].second, timer.mCycle);

    bench.Write(IRQEN, 0x08);  // serial output complete is pending: asserted by the write
    bench.Run(5);
    bench.Write(IRQEN, 0x00);
    ASSERT_EQ(trace.mIntervals.size(), 2u);
    EXPECT_EQ(trace.mIntervals[1].second - trace.mIntervals[1].first, 5u);
    const auto& changes = bench.mMachine.mChanges;
    EXPECT_TRUE(changes[changes.size() - 2].mCpuBased);
    EXPECT_TRUE(changes.back().mCpuBased);
}

TEST(PokeyRegisters, UnusedReadsAndReadBack) {
    PokeyBench bench;
    EXPECT_EQ(bench.Read(11), 0xFF);
    EXPECT_EQ(bench.Read(12), 0xFF);
    bench.Write(AUDF3, 0x42);
    bench.Write(7, 0xA8);
    bench.Write(SKCTL, 0x13);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(AUDF3), 0x42);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(7), 0xA8);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(0x14), 0x42) << "mono: $D21x mirrors $D20x";
    for (uint8 a : {9, 10, 11, 12})
        EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(a), -1);
    QVPokeyRegisterState regs;
    bench.mPokey->GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[4], 0x42);
    EXPECT_EQ(regs.mReg[15], 0x13);
    EXPECT_EQ(regs.mReg[20], 0);
}

// ---------------------------------------------------------------------------------------------
// RANDOM

std::vector<uint8> ReadRandomRun(PokeyBench& bench, size_t n) {
    std::vector<uint8> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back(bench.Read(RANDOM));
        bench.Cycle();
    }
    return v;
}

TEST(PokeyRandom, ShiftsOneBitPerCycleWithThePolynomialPeriod) {
    for (const auto& [audctl, period] : {std::pair<uint8, size_t>{0x80, 511}, {0x00, 131071}}) {
        PokeyBench bench;
        bench.Write(AUDCTL, audctl);
        bench.Write(SKCTL, 3);
        bench.Run(1000);
        const std::vector<uint8> v = ReadRandomRun(bench, period + 600);
        for (size_t t = 0; t + 1 < v.size(); ++t)
            ASSERT_EQ(v[t + 1] & 0x7F, v[t] >> 1) << t;
        for (size_t t = 0; t < 600; ++t)
            ASSERT_EQ(v[t + period], v[t]) << t;
        if (period != 511) {
            size_t same = 0;
            for (size_t t = 0; t < 600; ++t)
                same += v[t + 511] == v[t];
            EXPECT_LT(same, 600u);
        }
    }
}

TEST(PokeyRandom, InitModeFillsWithOnesAndRestartsTheCounters) {
    PokeyBench bench;
    bench.Write(SKCTL, 3);
    bench.Run(5000);
    bench.Write(SKCTL, 0);
    std::vector<uint8> v;
    for (int d = 0; d <= 12; ++d) {
        if (d)
            bench.Cycle();
        v.push_back(bench.Read(RANDOM));
    }
    // From the write on, the register fills with ones from the top, one bit a cycle; from 11
    // cycles on it reads $FF.
    for (int d = 2; d <= 9; ++d)
        EXPECT_EQ(v[d] >> (10 - d), 0xFF >> (10 - d)) << d;
    for (int d = 9; d <= 12; ++d)
        EXPECT_EQ(v[d], 0xFF) << d;
    bench.Run(3000);
    EXPECT_EQ(bench.Read(RANDOM), 0xFF);

    // Leaving init mode: the first read counts positions from the cycle after the write, so two
    // machines that leave at different times read the same sequence.
    PokeyBench other;
    other.Run(777);
    other.Write(SKCTL, 3);
    bench.Write(SKCTL, 3);
    bench.Cycle();
    other.Cycle();
    EXPECT_EQ(ReadRandomRun(bench, 100), ReadRandomRun(other, 100));
}

}  // namespace pokey_timers_test
