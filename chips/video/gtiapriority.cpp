// The priority tables follow the GTIA data sheet's priority logic: a layer is shown unless a
// layer that PRIOR puts in front of it is present. Where PRIOR bits contradict each other the
// chip shows no layer at all, which comes out as black; with PRIOR bit 5 the two players of a
// pair overlap as the OR of their colours.
#include <chips/video/gtiapriority.h>

namespace {

constexpr QVEnumLookupEntry kDefectModeEntries[] = {
    QVEnumEntry("none", QVGTIADefectMode::kNone),
    QVEnumEntry("type1", QVGTIADefectMode::kType1),
    QVEnumEntry("type2", QVGTIADefectMode::kType2),
};
constexpr QVEnumLookupTable kDefectModeTable = QVMakeEnumLookupTable(kDefectModeEntries, QVGTIADefectMode::kNone);

// PF0-PF2 reduced to the one that wins (PF2 over PF1 over PF0).
constexpr uint8 kPlayfieldPriorityTable[8] = {0x00, 0x01, 0x02, 0x02, 0x04, 0x04, 0x04, 0x04};

// Layer set (bit 0-3 PF0-PF3, bit 4-7 P0-P3, bit 8 background) to colour table index.
uint8 ColorIndexOfLayers(uint32 layers) {
    switch (layers) {
        case 0x010: return 0;
        case 0x020: return 1;
        case 0x040: return 2;
        case 0x080: return 3;
        case 0x001: return 4;
        case 0x002: return 5;
        case 0x004: return 6;
        case 0x008: return 7;
        case 0x100: return 8;
        case 0x030: return 10;
        case 0x0C0: return 11;
        case 0x011: return 12;
        case 0x021: return 13;
        case 0x031: return 14;
        case 0x012: return 15;
        case 0x022: return 16;
        case 0x032: return 17;
        case 0x044: return 18;
        case 0x084: return 19;
        case 0x0C4: return 20;
        case 0x048: return 21;
        case 0x088: return 22;
        case 0x0C8: return 23;
        default: return 9;
    }
}

constexpr float kXLLumaRamp[16] = {
    0.0f,       0.0658340f, 0.1435022f, 0.2093362f, 0.2750246f, 0.3408586f, 0.4185267f, 0.4843608f,
    0.5156392f, 0.5814733f, 0.6591414f, 0.7249754f, 0.7906638f, 0.8564978f, 0.9341660f, 1.0f,
};

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVGTIADefectMode>() {
    return kDefectModeTable;
}

void QVInitGTIAPriorityTables(uint8 tables[32][256]) {
    for (uint32 i = 0; i < 32; ++i) {
        const bool a0 = (i & 1) != 0;
        const bool a1 = (i & 2) != 0;
        const bool a2 = (i & 4) != 0;
        const bool a3 = (i & 8) != 0;
        const bool multi = (i & 16) != 0;

        for (uint32 j = 0; j < 256; ++j) {
            const uint8 pf = kPlayfieldPriorityTable[j & 7];
            const bool pf0 = (pf & 1) != 0;
            const bool pf1 = (pf & 2) != 0;
            const bool pf2 = (pf & 4) != 0;
            const bool pf3 = (j & 8) != 0;
            const bool p0 = (j & 0x10) != 0;
            const bool p1 = (j & 0x20) != 0;
            const bool p2 = (j & 0x40) != 0;
            const bool p3 = (j & 0x80) != 0;
            const bool p01 = p0 || p1;
            const bool p23 = p2 || p3;
            const bool pf01 = pf0 || pf1;
            const bool pf23 = pf2 || pf3;

            const bool sp0 = p0 && !(pf01 && (a2 || a3)) && !(a2 && pf23);
            const bool sp1 = p1 && !(pf01 && (a2 || a3)) && !(a2 && pf23) && (!p0 || multi);
            const bool sp2 = p2 && !p01 && !(pf23 && (a1 || a2)) && !(pf01 && !a0);
            const bool sp3 = p3 && !p01 && !(pf23 && (a1 || a2)) && !(pf01 && !a0) && (!p2 || multi);
            const bool spf3 = pf3 && !(p01 && !a2) && !(p23 && (a0 || a3));
            const bool pf01Visible = !(p01 && (a0 || a1)) && !(p23 && a0) && !spf3;
            const bool spf0 = pf0 && pf01Visible;
            const bool spf1 = pf1 && pf01Visible;
            const bool spf2 = pf2 && !(p01 && !a2) && !(p23 && (a0 || a3)) && !spf3;
            const bool sbk = !p01 && !p23 && !pf01 && !pf23;

            const uint32 layers = (spf0 ? 0x001 : 0) | (spf1 ? 0x002 : 0) | (spf2 ? 0x004 : 0) | (spf3 ? 0x008 : 0) |
                                  (sp0 ? 0x010 : 0) | (sp1 ? 0x020 : 0) | (sp2 ? 0x040 : 0) | (sp3 ? 0x080 : 0) |
                                  (sbk ? 0x100 : 0);
            tables[i][j] = ColorIndexOfLayers(layers);
        }
    }
}

void QVComputeLumaRamp(QVLumaRampMode mode, float ramp[16]) {
    if (mode == QVLumaRampMode::kLinear) {
        for (int i = 0; i < 16; ++i)
            ramp[i] = (float)i / 15.0f;
    } else {
        for (int i = 0; i < 16; ++i)
            ramp[i] = kXLLumaRamp[i];
    }
}
