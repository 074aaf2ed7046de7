// The cartridge slot: its layers (names, priorities, I/O bus, fast bus, masks from the port's
// enables), the left-window reports, buttons, the COS timer, debug reads, loads that fail, and
// save states new and old.
#include "cartbench.h"

#include <base/stream.h>
#include <core/legacysavestate.h>
#include <core/resources.h>
#include <core/serialization.h>
#include <core/serializer.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

namespace cartslot_test {

using cartbench::Bench;

// The order is that of the index taken by GetLayer, so entry 6 names the layer returned by
// GetLayer(6).
const char* const kLayerNames[7] = {
    "Cartridge fixed window 1",    "Cartridge fixed window 2",   "Cartridge variable window 1",
    "Cartridge variable window 2", "Cartridge special window 1", "Cartridge special window 2",
    "Cartridge control window 1",
};

// The test runs with two base priorities to show that the layer priorities are relative to the
// slot's base.
TEST(CartridgeSlot, LayersHaveTheirNamesPrioritiesAndBus) {
    Bench b;
    // Bounty Bob has every layer but fixed window 2 and the control window; OSS the control one.
    for (int base : {24, 16}) {
        kqrefptr<QVCartridgeEmulator> slot = b.NewSlot(base);
        slot->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_BountyBob800).get());
        // Both fixed windows share the base and each later layer sits one higher, so a banked
        // window covers a fixed one and the control window is on top. With base 16 the highest is
        // 21, still under all the layers of a slot with base 24.
        const int priorities[7] = {base, base, base + 1, base + 2, base + 3, base + 4, base + 5};
        for (uint32 i = 0; i < 7; ++i) {
            const QVMemoryLayer* layer = slot->GetLayer(i);
            // A window the mode does not use has no layer at all, so callers of GetLayer have to
            // expect null.
            if (i == 1 || i == 6) {
                EXPECT_EQ(layer, nullptr) << i;
                continue;
            }
            ASSERT_NE(layer, nullptr) << i;
            const auto& info = QVMemoryManager::GetLayerInfo(layer);
            EXPECT_STREQ(info.mpName, kLayerNames[i]);
            EXPECT_EQ(info.mPriority, priorities[i]);
            EXPECT_TRUE(info.mbIoBus);
            EXPECT_FALSE(info.mbFastBus);
        }
    }
    kqrefptr<QVCartridgeEmulator> oss = b.Load(kQVCartridgeMode_OSS_034M);
    const auto& control = QVMemoryManager::GetLayerInfo(oss->GetLayer(6));
    EXPECT_STREQ(control.mpName, kLayerNames[6]);
    // The bench's main slot has base 24, and the control window adds 5.
    EXPECT_EQ(control.mPriority, 29);
    EXPECT_EQ(control.mFirstPage, 0xD5u);
    EXPECT_EQ(control.mPageCount, 1u);
    // OSS registers switch on reads as well as writes, so the layer has to catch both. The XEGS
    // register below takes writes alone and leaves reads of $D5xx to whatever lies beneath.
    EXPECT_EQ(control.mAccessModes, kQVMemoryAccessMode_ARW);
    kqrefptr<QVCartridgeEmulator> xegs = b.NewSlot(16, 0);
    xegs->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_XEGS_64K).get());
    EXPECT_EQ(QVMemoryManager::GetLayerInfo(xegs->GetLayer(6)).mAccessModes, kQVMemoryAccessMode_W);
}

TEST(CartridgeSlot, FastBusReflagsTheSameLayers) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_XEGS_64K);
    // The layer pointers are kept to show that SetFastBus changes a flag on the existing layers
    // and does not recreate them. Unused windows are null before and after.
    const QVMemoryLayer* before[7];
    for (uint32 i = 0; i < 7; ++i)
        before[i] = slot->GetLayer(i);
    slot->SetFastBus(true);
    for (uint32 i = 0; i < 7; ++i) {
        EXPECT_EQ(slot->GetLayer(i), before[i]);
        if (before[i]) {
            EXPECT_TRUE(QVMemoryManager::GetLayerInfo(before[i]).mbFastBus) << i;
        }
    }
}

TEST(CartridgeSlot, SecondSlotIsHiddenUnderTheFirst) {
    Bench b;
    // Base priority 16 puts all of this slot's layers under those of the main slot, whatever the
    // order of loading.
    kqrefptr<QVCartridgeEmulator> low = b.NewSlot(16, 0);
    low->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_16K).get());
    kqrefptr<QVCartridgeEmulator> top = b.Load(kQVCartridgeMode_8K);
    EXPECT_EQ(b.Tag(0xA000), "@0");   // the main slot's 8K
    EXPECT_EQ(b.Tag(0x8000), "@0");   // the second slot's first 8K shows through
    EXPECT_EQ(b.Tag(0xB000), "@10");
    top->Unload();
    // $A000 lies $2000 bytes into the 16K image that starts at $8000, hence page $20 once the main
    // slot's 8K is gone.
    EXPECT_EQ(b.Tag(0xA000), "@20");
}

TEST(CartridgeSlot, PortEnablesMaskWindowsAndKeepBanks) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_XEGS_64K);
    b.Write(0xD500, 3);
    // The three flags are left window, right window and control area. Turning off the left one
    // hides $A000 alone, and bank 3 stays at $8000.
    b.mPort.EnableCarts(false, true, true);
    EXPECT_EQ(b.Tag(0xA000), "RAM");
    EXPECT_EQ(b.Tag(0x8000), "@60");
    b.mPort.EnableCarts(true, false, false);
    EXPECT_EQ(b.Tag(0x8000), "RAM");
    EXPECT_EQ(b.Tag(0xA000), "@E0");
    b.Write(0xD500, 5);  // no control range: the write reaches RAM
    EXPECT_EQ(b.mRAM[0xD500], 5);
    // The bank is still 3, not 5, because a disabled control area keeps the register from seeing
    // the write.
    EXPECT_EQ(slot->GetCartBank(), 3);
    b.mPort.EnableCarts(false, false, false);
    EXPECT_EQ(b.Tag(0xA000), "RAM");
    // Enabling everything again restores bank 3 without a register write, and the write of 1 after
    // it shows that the control layer is back as well.
    b.mPort.EnableCarts(true, true, true);
    EXPECT_EQ(b.Tag(0x8000), "@60");
    EXPECT_EQ(b.Tag(0xA000), "@E0");
    b.Write(0xD500, 1);
    EXPECT_EQ(b.Tag(0x8000), "@20");
}

// The blocks share one bench and port, and each slot reference ends with its block before the next
// cartridge is loaded.
TEST(CartridgeSlot, LeftWindowReports) {
    Bench b;
    {
        kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_Switchable_XEGS_32K);
        EXPECT_TRUE(b.mPort.IsLeftWindowActive());
        // Bit 7 of this register switches the cartridge off, and with it the left window.
        b.Write(0xD500, 0x80);
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
        b.Write(0xD500, 0x01);
        EXPECT_TRUE(b.mPort.IsLeftWindowActive());
        // One entry each for the load, the switch-off and the switch-on.
        EXPECT_EQ(b.mSense, (std::vector<bool>{true, false, true}));
        // Unload has to report the window as inactive by itself, since the slot object is still
        // alive here.
        slot->Unload();
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
    }
    {
        kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_RightSlot_8K);
        // The slot's own answer and the port's signal differ for a right-slot cartridge: the slot
        // says active, yet no left window is reported to the port.
        EXPECT_TRUE(slot->IsLeftCartActive());
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
    }
    {
        // SIC!: active while bank bit 6 is clear.
        kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_SIC_128K);
        EXPECT_TRUE(slot->IsLeftCartActive());
        // $40 is bit 6 alone, set directly through the bank register without a bus write.
        slot->SetCartBank(0x40);
        EXPECT_FALSE(slot->IsLeftCartActive());
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
    }
    {
        // SpartaDOS X pass-through: window off, inactive, everything passed to the slot below.
        kqrefptr<QVCartridgeEmulator> low = b.NewSlot(16, 0);
        low->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_8K).get());
        kqrefptr<QVCartridgeEmulator> sdx = b.Load(kQVCartridgeMode_SpartaDosX_64K);
        // This @0 belongs to the SpartaDOS X bank 0 and the next one to the lower 8K. The tags are
        // equal, so it is the later RAM and @E0 results that tell the two cartridges apart.
        EXPECT_EQ(b.Tag(0xA000), "@0");
        b.Write(0xD5E8, 0);
        EXPECT_EQ(b.Tag(0xA000), "@0");  // now the lower cartridge's
        EXPECT_TRUE(b.mPort.IsLeftWindowActive());
        b.Write(0xD5EC, 0);  // off: only the control area passes, the lower cartridge goes dark
        EXPECT_EQ(b.Tag(0xA000), "RAM");
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
        // The low address bits select the bank in reverse: $D5E0 gives bank 7, page 7 * $20 = $E0.
        // The same write ends the off state.
        b.Write(0xD5E0, 0);
        EXPECT_EQ(b.Tag(0xA000), "@E0");
    }
    {
        // Bank -1 of the Williams cartridges: inactive; the empty slot: inactive.
        kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_Williams_32K);
        // Here the access to $D508 does the switching, and the value read plays no part.
        b.Read(0xD508);
        EXPECT_FALSE(b.mPort.IsLeftWindowActive());
        EXPECT_FALSE(b.NewSlot()->IsLeftCartActive());
    }
}

TEST(CartridgeSlot, COSNeedsItsSwitchAndReturnsToBankOne) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_COS32K);
    // The mask has one bit per button number, so button 3 is bit 3. It counts as pressed right
    // after loading.
    EXPECT_EQ(slot->GetSupportedButtons(), 1u << 3);
    EXPECT_TRUE(slot->IsButtonDepressed(3));
    EXPECT_EQ(b.Tag(0x8000), "@40");
    // Touching $D5xx selects bank 0 at once and starts the delayed return to bank 1. Banks are
    // 16K, so bank 1 begins at page $40.
    b.Read(0xD500);
    EXPECT_EQ(b.Tag(0x8000), "@0");
    b.RunScheduler(10);
    b.Write(0xD5FF, 0);  // a second access replaces the pending switch
    // The return comes 23 ticks after the last access. Here 10 + 22 = 32 ticks have passed since
    // the first one, so bank 0 still being selected proves that the first timer was dropped; one
    // tick more brings bank 1.
    b.RunScheduler(22);
    EXPECT_EQ(slot->GetCartBank(), 0);
    b.RunScheduler(1);
    EXPECT_EQ(slot->GetCartBank(), 1);
    EXPECT_EQ(b.Tag(0x8000), "@40");

    // Releasing the switch hides the window, and pressing it again brings back bank 1.
    slot->ActivateButton(3, false);
    EXPECT_FALSE(slot->IsButtonDepressed(3));
    EXPECT_EQ(b.Tag(0x8000), "RAM");
    slot->ActivateButton(3, true);
    EXPECT_EQ(b.Tag(0x8000), "@40");
}

TEST(CartridgeSlot, JRCRegisterReturnsAfterResetAndMenuButton) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_JRC6_64K);
    EXPECT_EQ(slot->GetSupportedButtons(), 1u << 2);
    b.Write(0xD500, 0x80);
    EXPECT_EQ(b.Tag(0xA000), "RAM");
    // After a write with bit 7 set the register ignores further writes, so $00, which would
    // otherwise select bank 7, leaves the bank at -1.
    b.Write(0xD500, 0x00);
    EXPECT_EQ(slot->GetCartBank(), -1);
    // A cold reset selects bank 7 again and makes the register respond once more.
    slot->ColdReset();
    EXPECT_EQ(b.Tag(0xA000), "@E0");
    // Bits 4 to 6 are inverted and count 4, 2 and 1 in that order. $70 has all three set and gives
    // bank 0; $30 leaves just bit 6 clear and gives bank 1.
    b.Write(0xD500, 0x70);
    EXPECT_EQ(slot->GetCartBank(), 0);
    b.Write(0xD500, 0x80);
    // Pressing the menu button undoes the lock as a reset does, as the accepted write of $30 after
    // it shows.
    slot->ActivateButton(2, true);
    EXPECT_EQ(slot->GetCartBank(), 7);
    b.Write(0xD500, 0x30);
    EXPECT_EQ(slot->GetCartBank(), 1);
}

TEST(CartridgeSlot, DebugReads) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_8K);
    EXPECT_EQ(slot->DebugReadBanked(0x059000), 0);
    // A banked address is the bank in bits 16 and up over a CPU address. An unbanked 8K ignores
    // bank 5, and $B002 is offset 2 of page $10, where the tag holds the low byte of the page
    // number. Addresses outside the window read 0.
    EXPECT_EQ(slot->DebugReadBanked(0x05B002), 0x10);
    EXPECT_EQ(slot->DebugReadLinear(0x1F02), 0x1F);
    EXPECT_EQ(slot->DebugReadLinear(0x2000), 0);

    slot = b.Load(kQVCartridgeMode_2K);
    // Linear offsets count from the start of the 2K ROM, although the image buffer holds it at
    // $1800; offset $0800 is already past its end.
    EXPECT_EQ(slot->DebugReadLinear(0x0702), 0x07);
    EXPECT_EQ(slot->DebugReadLinear(0x0800), 0);
    EXPECT_EQ(slot->DebugReadBanked(0x00A702), 0x07);
    EXPECT_EQ(slot->DebugReadBanked(0x00B802), 0x00);  // mirrored: page 0 of the 2K
    EXPECT_EQ(slot->DebugReadBanked(0x00BF02), 0x07);

    slot = b.Load(kQVCartridgeMode_SpartaDosX_64K);
    // Bank 3 begins at page 3 * $20 = $60. Bank 7 with $BF02 gives $E0 + $1F = $FF, the last page
    // of the 64K.
    EXPECT_EQ(slot->DebugReadBanked(0x03A002), 0x60);
    EXPECT_EQ(slot->DebugReadBanked(0x07B003), 0x00);
    EXPECT_EQ(slot->DebugReadBanked(0x07BF02), 0xFF);
    EXPECT_EQ(slot->DebugReadBanked(0x08A002), 0);  // beyond the image
    EXPECT_EQ(slot->DebugReadBanked(0x038002), 0);

    slot = b.Load(kQVCartridgeMode_XEGS_64K);
    EXPECT_EQ(slot->DebugReadBanked(0x00A002), 0);  // not in the map
    // The layer's address space follows the bank in bits 16 and up, so it has to be updated on
    // each switch: bank 0 gives $8000A000 and bank 5 gives $8005A000.
    EXPECT_EQ(QVMemoryManager::GetLayerInfo(slot->GetLayer(2)).mAddressSpace, 0x8000A000u);
    b.Write(0xD500, 5);
    EXPECT_EQ(QVMemoryManager::GetLayerInfo(slot->GetLayer(2)).mAddressSpace, 0x8005A000u);
}

TEST(CartridgeSlot, AnotherModeLeavesNoOldWindow) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_16K);
    EXPECT_EQ(b.Tag(0x8000), "@0");
    // Loading into an occupied slot has to take down the windows of the former mode; the 16K's
    // $8000 half would otherwise stay mapped.
    slot->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_8K).get());
    EXPECT_EQ(b.Tag(0x8000), "RAM");
    EXPECT_EQ(b.Tag(0xA000), "@0");
    slot->LoadNewCartridge(kQVCartridgeMode_XEGS_32K);
    // A new cartridge is filled with $FF, so the five bytes form no page tag and are shown as
    // plain hex.
    EXPECT_EQ(b.Tag(0xA000), "FFFFFFFFFF");
    EXPECT_EQ(slot->GetMode(), kQVCartridgeMode_XEGS_32K);
}

TEST(CartridgeSlot, FailedLoadLeavesTheSlotEmpty) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_8K);
    const uint8 tooShort[16] = {};
    KQMemoryStream stream(tooShort, sizeof tooShort);
    // There is no return to the former cartridge: the 8K loaded above is gone after the exception,
    // along with its layers and its left-window signal.
    EXPECT_ANY_THROW(slot->Load(L"short.rom", stream, nullptr));
    EXPECT_EQ(slot->GetMode(), kQVCartridgeMode_None);
    EXPECT_EQ(slot->GetLayer(0), nullptr);
    EXPECT_EQ(b.Tag(0xA000), "RAM");
    EXPECT_FALSE(b.mPort.IsLeftWindowActive());

    // A raw image captured for mode selection loads nothing.
    std::vector<uint8> raw(0x2000 * 3, 0xFF);
    KQMemoryStream rawStream(raw.data(), (uint32)raw.size());
    QVCartLoadContext context;
    context.mbCaptureForMapperSelection = true;
    kqfastvector<uint8> capture;
    context.mpCaptureBuffer = &capture;
    slot = b.Load(kQVCartridgeMode_8K);
    // Capturing is reported by a false return, not an exception. As with a failed load, the
    // cartridge that was in the slot is gone.
    EXPECT_FALSE(slot->Load(L"raw.rom", rawStream, &context));
    EXPECT_EQ(slot->GetLayer(0), nullptr);
    EXPECT_EQ(b.Tag(0xA000), "RAM");
}

TEST(CartridgeSlot, SaveWithoutImageFails) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
    // The exception is caught by hand because its text is compared. ADD_FAILURE makes the test
    // fail if Save returns normally.
    try {
        slot->Save(L"never.car", true);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.what(), "There is no cartridge to save.");
    }
}

// The standard CRC-32, bit by bit.
uint32 ReferenceCRC32(const uint8* p, size_t n) {
    // Starting from all ones and inverting at the end are part of the standard, so an empty input
    // gives 0.
    uint32 crc = 0xFFFFFFFF;
    while (n--) {
        crc ^= *p++;
        // The low bit goes first, which is why the polynomial appears in its reflected form.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
    }
    return ~crc;
}

// Records the member names a record writes.
class MemberNames final : public IQVSerializationOutput {
public:
    void CreateMember(const char* name) override { mNames.push_back(name); }
    void OpenArray(bool) override {}
    void CloseArray() override {}
    void OpenObject(const char*) override {}
    void CloseObject() override {}
    void WriteStringA(KQStringSpanA) override {}
    void WriteStringW(KQStringSpanW) override {}
    void WriteBool(bool) override {}
    void WriteInt64(sint64) override {}
    void WriteUint64(uint64) override {}
    void WriteDouble(double) override {}
    // Nested objects are not entered, so just the names of the outermost record are collected.
    void WriteObject(IQVSerializable*) override {}
    void WriteNullInlineObject() override {}
    void WriteBulkData(const void*, uint32) override {}
    std::vector<std::string> mNames;
};

// Covers the member names and their order, the checksums, clamping of banks, and RAM shorter or
// longer than the cartridge's own.
TEST(CartridgeSlot, SnapshotSaveAndLoad) {
    {
        Bench b;
        kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_Telelink2);
        MemberNames names;
        QVSerializer writer(names);
        slot->SaveState()->Serialize(writer);
        EXPECT_EQ(names.mNames, (std::vector<std::string>{"bank", "bank2", "image_crc32", "image_crc32_valid",
                                                          "rom_crc32", "ram"}));
    }
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_XEGS_64K);
    b.Write(0xD500, 4);
    kqrefptr<QVSaveStateCartridge> state = slot->SaveState();
    EXPECT_EQ(state->bank, 4);
    EXPECT_EQ(state->bank2, -1);
    // The bench's image carries no file checksum, so the record marks the field as invalid; the
    // checksum of the ROM contents is present all the same.
    EXPECT_FALSE(state->image_crc32_valid);
    EXPECT_EQ(state->ram, nullptr);
    EXPECT_EQ(state->rom_crc32, ReferenceCRC32(slot->GetImage()->GetBuffer(), 0x10000));

    // Out-of-range banks are clamped.
    state->bank = 200;
    // The second bank's range in this mode is -1 to -1, so 9 becomes -1. The first bank's is 0 to
    // 7, so 200 becomes 7 and -5 becomes 0.
    state->bank2 = 9;
    slot->LoadState(state.get());
    EXPECT_EQ(slot->GetCartBank(), 7);
    EXPECT_EQ(slot->GetCartBank2(), -1);
    EXPECT_EQ(b.Tag(0x8000), "@E0");
    state->bank = -5;
    slot->LoadState(state.get());
    EXPECT_EQ(slot->GetCartBank(), 0);

    // The 2K ROM's checksum covers its 2K.
    slot = b.Load(kQVCartridgeMode_2K);
    // The ROM sits in the top 2K of an 8K buffer, from $1800 to $1FFF, and the checksum has to
    // leave out the rest.
    EXPECT_EQ(slot->SaveState()->rom_crc32, ReferenceCRC32(slot->GetImage()->GetBuffer() + 0x1800, 0x800));

    // RAM: $FF, then at most its size copied.
    slot = b.Load(kQVCartridgeMode_Pronto);
    b.Write(0x8F10, 0x33);
    kqrefptr<QVSaveStateCartridge> withRAM = slot->SaveState();
    ASSERT_NE(withRAM->ram, nullptr);
    EXPECT_STREQ(withRAM->ram->mpDirectPackagingPath, L"cart-ram.bin");
    ASSERT_EQ(withRAM->ram->GetReadBuffer().size(), 256u);
    EXPECT_EQ(withRAM->ram->GetReadBuffer()[0x10], 0xF3);  // 4-bit RAM: the upper nibble reads high
    kqrefptr<QVSaveStateCartridge> shortRAM(new QVSaveStateCartridge);
    shortRAM->ram = new QVSaveStateMemoryBuffer;
    // A saved RAM of just four bytes. Loading it fills the whole RAM with $FF first, so the $33
    // written earlier at $8F10 does not survive.
    shortRAM->ram->GetWriteBuffer().resize(4, 0x11);
    slot->LoadState(shortRAM.get());
    // Loaded bytes are stored as they are: $11 comes back unchanged, whereas the CPU write of $33
    // above was kept as $F3.
    EXPECT_EQ(b.Read(0x8F03), 0x11);
    EXPECT_EQ(b.Read(0x8F10), 0xFF);
    // The first four bytes stay $11 and the rest become $22. Of the 1000 bytes 256 are taken, and
    // the last of them is read at $8FFF.
    shortRAM->ram->GetWriteBuffer().resize(1000, 0x22);
    slot->LoadState(shortRAM.get());
    EXPECT_EQ(b.Read(0x8FFF), 0x22);

    // Another record type is refused.
    kqrefptr<QVSaveStateMemoryBuffer> other(new QVSaveStateMemoryBuffer);
    EXPECT_THROW(slot->LoadState(other.get()), QVSerializationCastException);
}

// Stands in for the emulator while an old state is read. Its one task is to let the slot register
// with the reader through BeginLoadState.
class LegacyHost final : public IQVLegacySaveStateHost {
public:
    explicit LegacyHost(QVCartridgeEmulator& slot) : mSlot(slot) {}
    void LoadMachineDescription(QVSaveStateReader& reader) override { mSlot.BeginLoadState(reader); }
    void LoadReferences(QVSaveStateReader&) override {}
    // Held by reference, so the slot has to outlive the host.
    QVCartridgeEmulator& mSlot;
};

// The CART payload is two little-endian 32-bit numbers, 02 00 00 00 and FF FF FF FF. The script
// prints the file as hex so that its zero and control bytes pass through captured text output
// unchanged.
TEST(CartridgeSlot, LegacyChunkFromPythonStruct) {
    // A whole old-format file whose private list holds 'CART' with banks 2 and -1.
    const char* script =
        "import struct,sys\n"
        "def chunk(i,p): return i+struct.pack('<I',len(p))+p\n"
        "cart=chunk(b'CART',struct.pack('<ii',2,-1))\n"
        "f=b'QelSave\\r\\n\\x1a\\x00\\x80'+chunk(b'MACH',b'')+chunk(b'ISVR',b'Quelvan save state V1')\n"
        "f+=chunk(b'LIST',b'ARCH')+chunk(b'LIST',b'QLVN'+cart)\n"
        "sys.stdout.write(f.hex())\n";
    const std::string path = QVTestBuildPath("tests/cart_legacy.py");
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script, f);
        std::fclose(f);
    }
    std::string hex;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + path, &hex), 0) << hex;
    std::vector<uint8> file;
    // Two digits make one byte, and an odd character at the end, such as a newline, is skipped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        file.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));

    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_XEGS_32K);
    QVSaveStateReader reader(file.data(), (uint32)file.size());
    LegacyHost host(*slot);
    QVLoadLegacySaveState(reader, host);
    EXPECT_EQ(slot->GetCartBank(), 2);
    EXPECT_EQ(slot->GetCartBank2(), -1);
    // Bank 2 of 8K banks begins at page 2 * $20 = $40, which shows that the window was mapped
    // again and not just the number restored.
    EXPECT_EQ(b.Tag(0x8000), "@40");
}

}  // namespace cartslot_test

namespace cartslot_test {

TEST(CartridgeSlot, Default5200CartridgeShowsTheBuiltInImage) {
    kqfastvector<uint8> builtIn;
    ASSERT_TRUE(QVLoadKernelResource(138, builtIn));
    // The checks below add the index to $B000 and $4000, each the start of one 4K repeat, so a
    // larger image would run into the next repeat.
    ASSERT_LE(builtIn.size(), 0x1000u);
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
    slot->Load5200Default();
    EXPECT_TRUE(slot->IsDefault5200());
    EXPECT_EQ(slot->GetMode(), kQVCartridgeMode_5200_4K);
    // The built-in image counts as unmodified, so there is nothing to save.
    EXPECT_FALSE(slot->IsDirty());
    for (uint32 i = 0; i < builtIn.size(); ++i) {
        ASSERT_EQ(slot->DebugReadLinear(i), builtIn[i]) << i;
        ASSERT_EQ(b.Read(0xB000 + i), builtIn[i]) << i;  // and every 4K from $4000 on
        ASSERT_EQ(b.Read(0x4000 + i), builtIn[i]) << i;
    }
    slot->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_8K).get());
    EXPECT_FALSE(slot->IsDefault5200());
}

}  // namespace cartslot_test

namespace cartslot_test {

// A port that counts the left-window reports it hears: every re-map of bank 1 reports, a
// register write of the current bank reaches no layer and no report.
class CountingPort final : public IQVDeviceCartridgePort {
public:
    void AddCartridge(IQVDeviceCartridge* d, QVCartridgePriority p, uint32& id) override {
        // The inner port fills in the id, so the ids that the slot passes back later are valid in
        // the calls forwarded to it.
        mPort.AddCartridge(d, p, id);
    }
    void RemoveCartridge(uint32 id, IQVDeviceCartridge* d) override { mPort.RemoveCartridge(id, d); }
    bool IsLeftWindowEnabled(uint32 id) override { return mPort.IsLeftWindowEnabled(id); }
    bool IsRightWindowEnabled(uint32 id) override { return mPort.IsRightWindowEnabled(id); }
    bool IsCCTLEnabled(uint32 id) override { return mPort.IsCCTLEnabled(id); }
    void EnablePassThrough(uint32 id, bool l, bool r, bool c) override { mPort.EnablePassThrough(id, l, r, c); }
    void OnLeftWindowChanged(uint32 id, bool active) override {
        // The call is counted before it is forwarded, so reports that the inner port ignores as
        // unchanged count too.
        ++mReports;
        mPort.OnLeftWindowChanged(id, active);
    }
    bool IsLeftWindowActiveDownstream(uint32 id) override { return mPort.IsLeftWindowActiveDownstream(id); }

    QVCartridgePort mPort;
    int mReports = 0;
};

TEST(CartridgeSlot, EveryRemapIsReportedAndAnUnchangedBankIsNot) {
    Bench b;
    CountingPort port;
    // The slot is built by hand because it has to be attached to the counting port in place of the
    // bench's own; memory, scheduler and indicators still come from the bench.
    kqrefptr<QVCartridgeEmulator> slot(new QVCartridgeEmulator(24, 1, false));
    slot->InitCartridge(&port);
    slot->InitServices(&b.mMemory, &b.mScheduler, &b.mIndicators);
    slot->Load(cartbench::MakeTaggedImage(kQVCartridgeMode_XEGS_64K).get());
    // Loading makes reports of its own, so the later counts are taken relative to this one.
    const int afterLoad = port.mReports;
    b.Write(0xD500, 0);  // bank 0 again
    b.Write(0xD5FF, 8);  // 8 AND 7 = 0
    EXPECT_EQ(port.mReports, afterLoad);
    b.Write(0xD500, 1);
    b.Write(0xD500, 2);
    // One report for each real bank change, even though the left window stays active throughout.
    EXPECT_EQ(port.mReports, afterLoad + 2);
    EXPECT_EQ(b.Tag(0x8000), "@40");
    slot->Shutdown();
}

}  // namespace cartslot_test

namespace cartslot_test {

// Corina: banks 32-63 of the 512K board show its RAM, writable; bank 64 the EEPROM area, 8K
// repeated over the window; other banks the ROM. XE Multicart: bank bit 7 adds the 16K block
// below at $8000.
TEST(CartridgeSlot, CorinaRAMAndEEPROMBanksAndMulticartSecondWindow) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(kQVCartridgeMode_Corina_512K_SRAM_EEPROM);
    // Banks are 16K here: bank 3 begins at page 3 * $40 = $C0.
    slot->SetCartBank(3);
    EXPECT_EQ(b.Tag(0x8000), "@C0");
    b.Write(0x8010, 0x77);
    EXPECT_NE(b.Read(0x8010), 0x77);
    slot->SetCartBank(33);
    // Bank 33 shows RAM that starts as zeros, hence five zero bytes and no tag.
    EXPECT_EQ(b.Tag(0x8000), "0000000000");
    b.Write(0x8010, 0x77);
    EXPECT_EQ(b.Read(0x8010), 0x77);
    slot->SetCartBank(64);
    // Page $800 is offset $80000, right after the 512K of ROM. The 8K there appears at $8000 and
    // again at $A000, so $BF00 shows its last page, $81F.
    EXPECT_EQ(b.Tag(0x8000), "@800");
    EXPECT_EQ(b.Tag(0xA000), "@800");
    EXPECT_EQ(b.Tag(0xBF00), "@81F");
    slot->SetCartBank(33);
    EXPECT_EQ(b.Read(0x8010), 0x77) << "the RAM keeps its bytes";

    slot = b.Load(kQVCartridgeMode_XEMulticart_128K);
    // Bank 5 begins at page 5 * $20 = $A0. The 16K block holding it is number 2, which begins at
    // page 2 * $40 = $80.
    b.Write(0xD500, 0x85);  // 8K bank 5, and the 16K block holding it at $8000
    EXPECT_EQ(b.Tag(0xA000), "@A0");
    EXPECT_EQ(b.Tag(0x8000), "@80");
    // The same bank without bit 7 takes the $8000 window away again.
    b.Write(0xD500, 0x05);
    EXPECT_EQ(b.Tag(0x8000), "RAM");
}

}  // namespace cartslot_test
