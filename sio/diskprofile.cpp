/*
 * Keeps one constant row of figures for each emulation mode, with two more rows at the end, and
 * turns a row into settings of a serial interface. A row is picked by mode or through one of the
 * two Indus GT functions; it can then be applied as a whole, and later only its transfer rate
 * switched as the speed of an exchange changes. The rows are immutable and last as long as the
 * program, so a reference to one may be kept and there is no state to set up or release. A
 * separate table ties the modes to text names.
 */
#include <sio/diskprofile.h>

#include <core/devicesio.h>
#include <core/enumtable.h>
#include <sio/siointerface.h>

namespace {

// Rows in mode order, then the two Indus GT firmware rows. Field order as in QVDiskProfile.
constexpr QVDiskProfile kDiskProfiles[kQVDiskEmulationModeCount + 2] = {
    // generic
    {true, true,    false, true, true,   false, false, 0,     0,     0,     949,   93,    0,     34,    0,
     45,   1052,    1253,  215,  372869, 9486,  17898, 215,   0,     0,     2112,  0,     132,   0,     734,
     787,  5476704, 0,     0,    false,  false, 0,     false, false, false, false, false, false, false, true},
    // fastest
    {true, true,    true, true, true,   false, true,  0,     14,    14,    949,   93,    140,   14,    451,
     45,   1052,    1253, 215,  372869, 5369,  17898, 215,   0,     0,     2112,  0,     132,   0,     734,
     787,  5476704, 0,    0,    false,  false, 0,     false, false, false, false, false, false, false, true},
    // 810
    {false, false,   false, false, false,  false, false, 0,     0,     0,     949,   93,    0,     0,     0,
     0,     1052,    1253,  215,   372869, 9486,  17898, 9192,  0,     0,     0,     0,     0,     0,     734,
     787,   5476704, 0,     0,     false,  false, 0,     false, false, false, false, false, false, false, false},
    // 1050
    {true, false,    false, false,  false,  false, false, 0,    0,     0,     983,   91,    0,     0,     0,
     0,    499,      424,   329,    372869, 36010, 35795, 483,  0,     0,     0,     0,     0,     0,     519,
     787,  12170453, 0,     465341, true,   true,  1,     true, false, false, false, false, false, false, true},
    // xf551
    {false, true,     false, true, false,  false, false, 0,    0,    0,     934,   93,    0,    0,     451,
     45,    499,      424,   329,  357955, 10739, 35795, 483,  0,    0,     2112,  0,     0,    0,     1987,
     2076,  12170453, 0,     0,    false,  true,  1,     true, true, false, false, false, true, false, false},
    // usdoubler
    {true, false,    true, true, true,   false, true,  10,   33,    35,    956,   95,    394,   34,    0,
     0,    499,      424,  329,  372869, 36010, 35795, 483,  0,     0,     0,     0,     132,   0,     447,
     787,  12170453, 0,    0,    true,   true,  1,     true, false, false, false, false, false, false, true},
    // speedy1050
    {true, false,    true, true,   false,  false, true,  9,    31,   33,   940,   93,    383,   32,    0,
     0,    499,      424,  329,    372869, 15392, 35795, 483,  0,    0,    0,     0,     132,   0,     787,
     716,  12170453, 0,    465341, true,   true,  1,     true, true, true, false, false, false, false, true},
    // indusgt
    {true, true,     false, true, false,  false, false, 0,    0,    0,     1001,  94,    520,   0,    520,
     47,   499,      424,   329,  372869, 35795, 35795, 483,  0,    0,     0,     0,     0,     0,    1163,
     1128, 12170453, 0,     0,    true,   true,  0,     true, true, false, false, false, false, true, true},
    // happy1050
    {true, false,    true, true,   false,  false, true,  10,   33,    35,   938,  91,   394,   34,    0,
     0,    499,      424,  329,    372869, 36010, 35795, 483,  0,     0,    0,    0,    132,   0,     913,
     1110, 12170453, 0,    465341, true,   true,  1,     true, false, true, true, true, false, false, true},
    // 1050turbo
    {true, false,    false, true,   false,  false, false, 6,    0,    0,     931,   93,    270,   25,    270,
     0,    499,      424,   329,    372869, 36010, 35795, 483,  0,    0,     0,     0,     732,   0,     1414,
     1593, 12170453, 0,     465341, true,   true,  1,     true, true, false, false, false, false, false, true},
    // generic56k
    {true, true,    true, true, true,   false, true,  8,     30,    32,    949,   93,    311,   31,    451,
     45,   1052,    1253, 215,  372869, 9486,  17898, 215,   0,     0,     2112,  0,     132,   0,     734,
     787,  5476704, 0,    0,    false,  false, 0,     false, false, false, false, false, false, false, true},
    // happy810
    {false, false,   false, false, false,  false, false, 0,     0,     0,    949,   93,    394,   34,    0,
     0,     1052,    1253,  215,   372869, 9486,  17898, 9192,  0,     0,    0,     0,     132,   0,     734,
     787,   5476704, 0,     0,     false,  false, 0,     false, false, true, false, false, false, false, false},
    // Synchromesh
    {true, true,     false, true, false,  true,  false, 0,    0,    0,     1001,  94,    520,   0,    520,
     47,   499,      424,   329,  372869, 35795, 35795, 483,  0,    0,     0,     0,     0,     0,    1163,
     1128, 12170453, 0,     0,    true,   true,  0,     true, true, false, false, false, false, true, true},
    // SuperSynchromesh
    {true, true,     false, true, false,  true,  false, 0,    0,    0,     1001,  94,    520,   0,    268,
     26,   499,      424,   329,  372869, 35795, 35795, 483,  0,    0,     571,   3780,  0,     0,    1163,
     1128, 12170453, 0,     0,    true,   true,  0,     true, true, false, false, false, false, true, true},
};

// Each entry carries its own mode value, so a name is tied to its mode by that value and not by
// its place, unlike the profile rows. The two Indus GT firmware rows have no entry because they
// have no enum value: they are states of the indusgt mode, not modes to choose.
constexpr QVEnumLookupEntry kDiskEmulationModeEntries[] = {
    QVEnumEntry("generic", kQVDiskEmulationMode_Generic),
    QVEnumEntry("fastest", kQVDiskEmulationMode_FastestPossible),
    QVEnumEntry("810", kQVDiskEmulationMode_810),
    QVEnumEntry("1050", kQVDiskEmulationMode_1050),
    QVEnumEntry("xf551", kQVDiskEmulationMode_XF551),
    QVEnumEntry("usdoubler", kQVDiskEmulationMode_USDoubler),
    QVEnumEntry("speedy1050", kQVDiskEmulationMode_Speedy1050),
    QVEnumEntry("indusgt", kQVDiskEmulationMode_IndusGT),
    QVEnumEntry("happy1050", kQVDiskEmulationMode_Happy1050),
    QVEnumEntry("1050turbo", kQVDiskEmulationMode_1050Turbo),
    QVEnumEntry("generic56k", kQVDiskEmulationMode_Generic57600),
    QVEnumEntry("happy810", kQVDiskEmulationMode_Happy810),
};
// Generic, given here beside the entries, has the value 0, the same row that QVGetDiskProfile
// falls back to.
constexpr QVEnumLookupTable kDiskEmulationModeTable =
    QVMakeEnumLookupTable(kDiskEmulationModeEntries, kQVDiskEmulationMode_Generic);

}  // namespace

// The mode is used directly as the row index, so the rows must stay in the order of the enum
// values. A value of 12 or more gives the generic row: without the check, 12 would reach the
// Synchromesh row and 14 would read past the array.
const QVDiskProfile& QVGetDiskProfile(QVDiskEmulationMode mode) {
    return kDiskProfiles[mode < kQVDiskEmulationModeCount ? mode : 0];
}

// Row 12, the first after the modes. It can't be reached through QVGetDiskProfile, which turns 12
// into 0.
const QVDiskProfile& QVGetDiskProfileIndusGTSynchromesh() { return kDiskProfiles[kQVDiskEmulationModeCount]; }

// Row 13. Both firmware rows are found by counting from kQVDiskEmulationModeCount, so a new mode
// needs its row inserted before them when the count grows. With the count at 13 and no new row,
// the code would still compile, but this function would return the zero-filled row 14 and the
// Synchromesh one would return this row.
const QVDiskProfile& QVGetDiskProfileIndusGTSuperSynchromesh() {
    return kDiskProfiles[kQVDiskEmulationModeCount + 1];
}

// Can be called again with another row, since it sets every option afresh and carries nothing over
// from the row before.
void QVApplyDiskProfileToSIO(const QVDiskProfile& profile, IQVDeviceSIOInterface& sio) {
    // A 0 in the profile must not reach the interface as a time of zero cycles, so it is swapped
    // for the interface's own constant. In the 1050 row the byte time-out of 0 becomes kNoTimeout,
    // while the frame time-out of 465341 passes unchanged.
    const auto timeout = [](uint32 cycles) {
        return cycles ? (uint64)cycles : QVSIOManager::SIOInterface::kNoTimeout;
    };
    sio.SetCommandDeassertCheckEnabled(profile.mbCommandDeassertCheck);
    sio.SetCommandTruncationEnabled(profile.mbCommandInterruption);
    sio.SetReceiveByteTimeout(timeout(profile.mReceiveByteTimeout));
    sio.SetReceiveFrameTimeout(timeout(profile.mReceiveFrameTimeout));
    // Goes back to the standard pair even if a high-speed rate was set earlier; a caller in the
    // middle of a fast exchange has to select its speed again afterwards.
    QVSetDiskProfileTransferRate(profile, kQVDiskTransferSpeed_Standard, sio);
}

// Changes the rate alone and leaves the time-outs and command checks as they are. The profile
// stores the byte time before the bit time, but SetTransferRate takes the bit time first, so the
// order of the arguments matters.
void QVSetDiskProfileTransferRate(const QVDiskProfile& profile, QVDiskTransferSpeed speed,
                                  IQVDeviceSIOInterface& sio) {
    switch (speed) {
        // For the usdoubler row this sends 34 cycles per bit and 394 per byte; the 34 lies within
        // that row's accepted command rates of 33 to 35.
        case kQVDiskTransferSpeed_HighSpeedFrame:
            sio.SetTransferRate(profile.mCyclesPerSIOBitHighSpeedFrame, profile.mCyclesPerSIOByteHighSpeedFrame);
            break;
        // For the xf551 row this sends 45 and 451. Its high-speed frame pair is 0 and 0, so the
        // two fast speeds are not interchangeable.
        case kQVDiskTransferSpeed_HighSpeedData:
            sio.SetTransferRate(profile.mCyclesPerSIOBitHighSpeedData, profile.mCyclesPerSIOByteHighSpeedData);
            break;
        // Takes the standard speed and also a value outside the enum. The generic row gives 93 and
        // 949.
        default:
            sio.SetTransferRate(profile.mCyclesPerSIOBit, profile.mCyclesPerSIOByte);
            break;
    }
}

// The header declares this specialisation, so other sources link to this one definition instead of
// instantiating the template for the mode type.
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDiskEmulationMode>() {
    return kDiskEmulationModeTable;
}
