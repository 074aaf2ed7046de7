// The palette solver: fits the colour parameters to a reference palette (say, one captured
// from a real machine) by an evolutionary search. A population of 32 parameter sets is kept in a
// max-heap by error; each step replaces the worst member by a crossover of two others or a
// mutation of one, with a step size (the temperature) that shrinks after every 1000 steps
// without improvement.
//
// The solver takes no locks: its owner runs it on one thread (usually a worker) and copies the
// solution out under its own lock.
#pragma once

#include <base/types.h>
#include <chips/video/colorparams.h>

#include <optional>

class IQVColorPaletteSolver {
public:
    virtual ~IQVColorPaletteSolver() = default;

    // Copies the 256 reference colours (0x??RRGGBB; the top byte is ignored), stores the flags,
    // does what Reinit does and scores start as the best error and every member's score.
    // lockGamma keeps gamma out of the search.
    virtual void Init(const QVColorParams& start, const uint32* palette, bool flag, bool lockGamma) = 0;
    // Restarts population, temperature and random state from start; the best error stays, so
    // only results better than it count as improvements.
    virtual void Reinit(const QVColorParams& start) = 0;
    // One step: 0 when the temperature has run out, 1 without improvement, 2 when the best
    // solution improved.
    virtual int Iterate() = 0;
    // Sum of squared channel differences over the 240 entries with a non-zero luma; absent
    // before Init.
    virtual std::optional<uint32> GetCurrentError() const = 0;
    virtual void GetCurrentSolution(QVColorParams& out) const = 0;
};

// Each start of a search seeds its random numbers from the clock; a fixed seed other than 0 makes
// every search repeat exactly (tests).
IQVColorPaletteSolver* QVCreateColorPaletteSolver(uint32 fixedSeed = 0);

// The bounds of the search: hue_start wrapped into -300..420 degrees, hue_range 0..540,
// brightness -0.2..0.2, contrast 0.01..1.5, saturation 0.01..0.75, gamma 0.5..2 unless locked.
void QVColorPaletteSolverApplyBounds(QVColorParams& p, bool lockGamma);
