// The "Verifier" window: which checks of the CPU verifier (machine/verifier.h) are on. Choosing at
// least one check and OK attaches the verifier to the machine with those checks; choosing none
// detaches it. Drawn once per frame by the UI shell while open; main thread only.
#pragma once

#include <base/types.h>

#include <cstddef>

struct QVVerifierCheck {
    const char* mpLabel;
    uint32 mFlag;
};

// The checks in the order the window lists them.
inline constexpr size_t kQVVerifierCheckCount = 11;
extern const QVVerifierCheck kQVVerifierChecks[kQVVerifierCheckCount];

// Opens the window on the checks of the machine's verifier (none when it has no verifier).
void QVUIShowDialogVerifier();
void QVUIRenderVerifierDialog();
bool QVUIIsVerifierDialogOpen();
// The checks ticked in the open window.
uint32 QVUIGetVerifierDialogFlags();
