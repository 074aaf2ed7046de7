// The CIO hook's request side: an OS handler call becomes a call of the host device, carried over
// several polls when the device is not done, with bulk data moved in bursts that leave the last
// byte to CIO's own bookkeeping, and the status returned in Y as the OS expects.
#include <sio/cio/ciohook.h>

#include <cpu/cpu.h>

#include <algorithm>

namespace {

// Zero-page IOCB copy and OS variables.
constexpr uint16 kCIOBrkKey = 0x0011;
constexpr uint16 kCIOICHIDZ = 0x0020;
constexpr uint16 kCIOICDNOZ = 0x0021;
constexpr uint16 kCIOICCOMZ = 0x0022;
constexpr uint16 kCIOICSTAZ = 0x0023;
constexpr uint16 kCIOICBALZ = 0x0024;
constexpr uint16 kCIOICBLLZ = 0x0028;
constexpr uint16 kCIOICAX1Z = 0x002A;
constexpr uint16 kCIOICAX2Z = 0x002B;
constexpr uint16 kCIOCIOCHR = 0x002F;
constexpr uint16 kCIODVSTAT = 0x02EA;
constexpr uint16 kCIOHATABS = 0x031A;
// The IOCB block, plus X.
constexpr uint16 kCIOICHID = 0x0340;
constexpr uint16 kCIOICDNO = 0x0341;
constexpr uint16 kCIOICCOM = 0x0342;
constexpr uint16 kCIOICSTA = 0x0343;
constexpr uint16 kCIOICBAL = 0x0344;
constexpr uint16 kCIOICBLL = 0x0348;
constexpr uint16 kCIOICAX1 = 0x034A;
constexpr uint16 kCIOICAX3 = 0x034C;

// In CIO's convention a status of $80 or more is an error. These values still count as finished
// results here, because only a negative return from a device means "not done yet".
constexpr uint8 kCIOStatusNonexistentDevice = 0x82;
constexpr uint8 kCIOStatusBreak = 0x80;
constexpr uint8 kCIOStatusNotImplemented = 0x92;
constexpr uint8 kCIOCommandGetChars = 7;
constexpr uint8 kCIOCommandPutRecord = 9;
constexpr uint8 kCIOCommandPutChars = 11;
constexpr uint8 kCIOEOL = 0x9B;
// Equals the size of mTransferBuffer, which holds one whole burst, so the two must change
// together.
constexpr uint32 kCIOBurstLimit = 1024;
// Longest name copied on an open. With the terminating zero it takes at most 128 bytes of
// mTransferBuffer.
constexpr uint32 kCIONameLimit = 127;

// Letters whose open stays with the OS's own handler. Zero is in the set because it stands for an
// IOCB whose handler offset lies outside HATABS.
bool CIODispatchIsStandardLetter(uint8 letter) {
    static constexpr uint8 kStandardNames[6] = {'E', 'S', 'K', 'P', 'C', 0};
    return std::find(std::begin(kStandardNames), std::end(kStandardNames), letter) != std::end(kStandardNames);
}

}  // namespace

// Turns one handler call (0 open, 2 close, 4 get, 6 put, 8 status, 10 special) into a filled-in
// mPending and makes the first attempt at once. If the device is not done, mPending and the
// transfer buffers must stay untouched until HandleContinuation finishes the call, as later polls
// read their arguments from there.
QVHLECIOHook::Outcome QVHLECIOHook::HandleGenericDevice(uint8 function, uint8 letterOverride) {
    const uint8 x = mpCPU->GetX();
    // X must be an IOCB number times 16, from $00 to $70. $30 is IOCB 3, while $35 and $80 are
    // turned away before they can index mIOCBs.
    if (x & 0x8F) {
        mpCPU->Ldy(kCIOStatusNonexistentDevice);
        return Outcome::Handled;
    }
    const uint8 iocb = (uint8)(x >> 4);

    if (function == 0) {
        const uint16 nameAddress = ReadWord(kCIOICBALZ);
        const uint8 letter = ReadByte(nameAddress);
        const uint8 digit = ReadByte((uint16)(nameAddress + 1));
        // "D2:" looks up unit 2, and "D:" looks up unit 1 because the colon is not a digit from 1
        // to 9.
        const uint8 lookupUnit = digit >= '1' && digit <= '9' ? (uint8)(digit - '0') : 1;
        IQVDeviceCIO* device = LookupDevice(letter, lookupUnit);
        if (!device) {
            mpCPU->Ldy(kCIOStatusNonexistentDevice);
            return Outcome::Handled;
        }
        // For these letters no IOCB entry is made, so later calls find the device again through
        // HATABS or the letter override below.
        if (CIODispatchIsStandardLetter(letter))
            return Outcome::NotHandled;
        uint32 n = 0;
        while (n < kCIONameLimit) {
            const uint8 c = ReadByte((uint16)(nameAddress + n));
            // The signed comparison ends the name at control codes and also at bytes from $80 up,
            // which are negative here. The EOL $9B therefore ends it, while a space ($20) is kept.
            if ((sint8)c < 0x20)
                break;
            mTransferBuffer[n++] = c;
        }
        mTransferBuffer[n] = 0;
        mPending.mpDevice = device;
        mPending.mIOCB = iocb;
        // The device gets the unit from CIO's zero-page copy. The digit parsed above only served
        // to choose the device.
        mPending.mUnit = ReadByte(kCIOICDNOZ);
        mPending.mLetter = letter;
        mPending.mAux[0] = ReadByte(kCIOICAX1Z);
        mPending.mAux[1] = ReadByte(kCIOICAX2Z);
        mPending.mContinuation = Continuation::Open;
        return HandleContinuation();
    }

    IQVDeviceCIO* device = mIOCBs[iocb].mpDevice;
    uint8 unit = mIOCBs[iocb].mUnit;
    const bool put = function == 6;
    if (!device) {
        uint8 letter = letterOverride;
        if (!letter) {
            // A program may call a put routine directly through the IOCB's put-byte pointer,
            // without CIO having filled the zero-page copy. Puts therefore take the handler offset
            // and unit from the IOCB block itself.
            const uint8 offset = put ? ReadByte((uint16)(kCIOICHID + x)) : ReadByte(kCIOICHIDZ);
            // HATABS entries are three bytes, so offset 35 is the last byte of the twelfth. The
            // $FF of a free IOCB gives letter 0.
            letter = offset <= 35 ? ReadByte((uint16)(kCIOHATABS + offset)) : 0;
        }
        device = LookupDevice(letter, put ? ReadByte((uint16)(kCIOICDNO + x)) : ReadByte(kCIOICDNOZ));
        // CIO allows status and special on an IOCB that was never opened, so these two need only a
        // device that matches, whatever its letter.
        if (function == 8 || function == 10) {
            if (!device) {
                mpCPU->Ldy(kCIOStatusNonexistentDevice);
                return Outcome::Handled;
            }
            unit = ReadByte(kCIOICDNOZ);
        } else {
            // Only an IOCB the OS's own handler opened can reach a host device without an open.
            if (!device || !CIODispatchIsStandardLetter(letter)) {
                // With an override the call came from a hook on a ROM printer routine, and
                // declining lets that routine run as usual.
                if (letterOverride)
                    return Outcome::NotHandled;
                mpCPU->Ldy(kCIOStatusNonexistentDevice);
                return Outcome::Handled;
            }
            unit = put ? ReadByte((uint16)(kCIOICDNO + x)) : ReadByte(kCIOICDNOZ);
            // The device is told of the close and its result is dropped, since the OS's handler
            // did the open and must still run its own close.
            if (function == 2) {
                device->OnCIOClose(iocb, unit);
                mIOCBs[iocb] = {};
                return Outcome::NotHandled;
            }
        }
    }

    mPending.mpDevice = device;
    mPending.mIOCB = iocb;
    mPending.mUnit = unit;
    // A burst only for CIO's own loops: the caller's return address lies in ROM.
    const bool fromROM = ReadByte((uint16)(0x0100 + ((mpCPU->GetS() + 2) & 0xFF))) >= 0xC0;
    const uint16 length = ReadWord(kCIOICBLLZ);
    switch (function) {
        case 2: {
            // Close is tried here directly. If it is pending, the IOCB entry stays until a later
            // poll of Continuation::Close succeeds.
            const sint32 result = device->OnCIOClose(iocb, unit);
            if (result < 0) {
                mPending.mContinuation = Continuation::Close;
                return Outcome::Pending;
            }
            mIOCBs[iocb] = {};
            mpCPU->Ldy((uint8)result);
            return Outcome::Handled;
        }
        case 4:
            // A burst moves the pointer and length that CIO's own loop works with, so it is
            // limited to a get-characters command called from ROM. Anything else gets one byte in
            // A.
            if (mbBurstTransfersEnabled && ReadByte(kCIOICCOMZ) == kCIOCommandGetChars && fromROM && length) {
                mPending.mBufferAddress = ReadWord(kCIOICBALZ);
                mPending.mBufferLength = length;
                // A longer request is split by CIO's loop calling again. For 3000 bytes the first
                // burst stores 1023 and leaves a length of 1977; CIO stores the byte in A, and the
                // next call starts with 1976.
                mPending.mChunkLength = std::min<uint32>(length, kCIOBurstLimit);
                mPending.mTransferred = 0;
                mPending.mContinuation = Continuation::BurstGet;
            } else {
                mPending.mContinuation = Continuation::SingleGet;
            }
            break;
        case 6:
            // CIO passes the first byte in A, so a burst reads only the rest, from the buffer
            // address plus one. A length of 1 reads nothing more.
            mTransferBuffer[0] = mpCPU->GetA();
            mPending.mTransferred = 0;
            if (mbBurstTransfersEnabled && ReadByte(kCIOICCOMZ) == kCIOCommandPutChars && fromROM && length) {
                mPending.mBufferAddress = ReadWord(kCIOICBALZ);
                mPending.mBufferLength = length;
                mPending.mChunkLength = std::min<uint32>(length, kCIOBurstLimit);
                ReadMemory(mTransferBuffer + 1, (uint16)(mPending.mBufferAddress + 1),
                           (uint16)(mPending.mChunkLength - 1));
                mPending.mContinuation = Continuation::BurstPut;
            } else {
                mPending.mContinuation = Continuation::SinglePut;
            }
            break;
        case 8:
            // The buffer starts with the current DVSTAT bytes, so any that the device leaves alone
            // are written back unchanged.
            ReadMemory(mTransferBuffer, kCIODVSTAT, 4);
            mPending.mContinuation = Continuation::Status;
            break;
        case 10:
            mPending.mAux[0] = ReadByte(kCIOICAX1Z);
            mPending.mAux[1] = ReadByte(kCIOICAX2Z);
            // AUX1 and AUX2 come from the zero-page copy, but AUX3 to AUX6 from the IOCB block at
            // $034C plus X. Continuation::Special writes each back to the same place.
            ReadMemory(mPending.mAux + 2, (uint16)(kCIOICAX3 + x), 4);
            mPending.mCommand = ReadByte(kCIOICCOMZ);
            mPending.mBufferAddress = ReadWord(kCIOICBALZ);
            mPending.mBufferLength = length;
            mPending.mContinuation = Continuation::Special;
            break;
        default:
            mpCPU->Ldy(kCIOStatusNotImplemented);
            return Outcome::Handled;
    }
    return HandleContinuation();
}

// Makes one attempt at the pending operation, both for a new request and for each later poll. A
// result of zero or more ends it and goes to Y; a negative one leaves mPending as it is for the
// next poll.
QVHLECIOHook::Outcome QVHLECIOHook::HandleContinuation() {
    // A poll with nothing pending must stop here, because RunContinuation dereferences mpDevice
    // before it looks at the continuation.
    if (mPending.mContinuation == Continuation::None) {
        mpCPU->Ldy(kCIOStatusNonexistentDevice);
        return Outcome::Handled;
    }
    const sint32 result = RunContinuation();
    if (result >= 0) {
        mPending.mContinuation = Continuation::None;
        mpCPU->Ldy((uint8)result);
        return Outcome::Handled;
    }
    // Only -2 lets the Break key end the wait, and BRKKEY reads zero once Break was pressed. With
    // -1 the operation stays pending whatever the key does.
    if (result == -2 && !ReadByte(kCIOBrkKey)) {
        if (mPending.mpDevice && mPending.mContinuation != Continuation::None)
            mPending.mpDevice->OnCIOAbortAsync();
        // The IOCB entry is left alone, so after an aborted transfer a close still reaches the
        // device.
        mPending.mpDevice = nullptr;
        mPending.mContinuation = Continuation::None;
        mpCPU->Ldy(kCIOStatusBreak);
        return Outcome::Handled;
    }
    return Outcome::Pending;
}

// Calls the device with the saved arguments and, once it is done, copies the results into
// registers and emulated memory. Transfers add to mTransferred even on a negative result, so the
// next poll resumes after the bytes already moved.
sint32 QVHLECIOHook::RunContinuation() {
    Pending& op = mPending;
    IQVDeviceCIO& device = *op.mpDevice;
    uint32 actual = 0;
    switch (op.mContinuation) {
        case Continuation::None:
            break;
        case Continuation::Open: {
            const sint32 result = device.OnCIOOpen(op.mIOCB, op.mUnit, op.mAux[0], op.mAux[1], mTransferBuffer);
            // Error statuses are positive too, so an open that finishes with $82 (130) still
            // enters the IOCB; only a pending one does not.
            if (result >= 0)
                mIOCBs[op.mIOCB] = {op.mpDevice, op.mUnit, op.mLetter};
            return result;
        }
        case Continuation::Close: {
            const sint32 result = device.OnCIOClose(op.mIOCB, op.mUnit);
            if (result >= 0)
                mIOCBs[op.mIOCB] = {};
            return result;
        }
        case Continuation::SingleGet: {
            uint8 b = 0;
            const sint32 result = device.OnCIOGetBytes(op.mIOCB, op.mUnit, &b, 1, actual);
            if (result >= 0)
                mpCPU->SetA(b);
            return result;
        }
        case Continuation::BurstGet: {
            const uint32 room = op.mChunkLength - op.mTransferred;
            const sint32 result =
                device.OnCIOGetBytes(op.mIOCB, op.mUnit, mTransferBuffer + op.mTransferred, room, actual);
            // The count is capped at the room offered, which keeps the next offset inside the
            // chunk.
            op.mTransferred += std::min(actual, room);
            if (result < 0)
                return result;
            // With no data there is no last byte to hand over, and n below would wrap to 65535.
            // Pointer and length stay as they were.
            if (!op.mTransferred) {
                mpCPU->SetA(0);
                return result;
            }
            // All but the last byte are stored here, and CIO stores that one from A and steps its
            // counters. With 300 bytes for $4000, 299 go to $4000-$412A, the pointer becomes $412B
            // and the length 1.
            const uint16 n = (uint16)(op.mTransferred - 1);
            WriteMemory(op.mBufferAddress, mTransferBuffer, n);
            WriteWord(kCIOICBALZ, (uint16)(op.mBufferAddress + n));
            WriteWord(kCIOICBLLZ, (uint16)(op.mBufferLength - n));
            mpCPU->SetA(mTransferBuffer[n]);
            return result;
        }
        case Continuation::SinglePut: {
            // Once the byte is taken, later polls offer zero bytes, so the device can finish
            // without receiving it twice.
            const uint32 len = op.mTransferred ? 0 : 1;
            const sint32 result = device.OnCIOPutBytes(op.mIOCB, op.mUnit, mTransferBuffer, len, actual);
            op.mTransferred += std::min(actual, len);
            return result;
        }
        case Continuation::BurstPut: {
            const uint32 left = op.mChunkLength - op.mTransferred;
            const sint32 result =
                device.OnCIOPutBytes(op.mIOCB, op.mUnit, mTransferBuffer + op.mTransferred, left, actual);
            op.mTransferred += std::min(actual, left);
            // CIO itself counts one byte after the return, so only the others are counted here:
            // 300 bytes sent from a length of 300 leave 1. For a single byte CIO's own step is
            // enough.
            if (result >= 0 && op.mTransferred > 1) {
                WriteWord(kCIOICBALZ, (uint16)(op.mBufferAddress + op.mTransferred - 1));
                WriteWord(kCIOICBLLZ, (uint16)(op.mBufferLength - op.mTransferred + 1));
            }
            return result;
        }
        case Continuation::Status: {
            const sint32 result = device.OnCIOGetStatus(op.mIOCB, op.mUnit, mTransferBuffer);
            if (result >= 0)
                WriteMemory(kCIODVSTAT, mTransferBuffer, 4);
            return result;
        }
        case Continuation::Special: {
            // The device gets the buffer's address, not its contents. It may change the aux bytes,
            // which are copied back once it is done.
            const sint32 result = device.OnCIOSpecial(op.mIOCB, op.mUnit, op.mCommand, op.mBufferAddress,
                                                      op.mBufferLength, op.mAux);
            if (result >= 0) {
                WriteByte(kCIOICAX1Z, op.mAux[0]);
                WriteByte(kCIOICAX2Z, op.mAux[1]);
                WriteMemory((uint16)(kCIOICAX3 + op.mIOCB * 16), op.mAux + 2, 4);
            }
            return result;
        }
        case Continuation::CIOVPut: {
            const uint32 size = (uint32)mBurstWriteBuffer.size();
            const uint32 left = size - op.mTransferred;
            const sint32 result =
                device.OnCIOPutBytes(op.mIOCB, op.mUnit, mBurstWriteBuffer.data() + op.mTransferred, left, actual);
            op.mTransferred += std::min(actual, left);
            // Every negative result becomes -1, so HandleContinuation's Break test does not apply
            // to this write.
            if (result < 0)
                return -1;
            const uint8 x = (uint8)(op.mIOCB * 16);
            // This path skips the ROM's CIO code, so the status in both IOCB copies, the last
            // character in CIOCHR and the value of A have to be set here.
            WriteByte((uint16)(kCIOICSTA + x), (uint8)result);
            WriteByte(kCIOICSTAZ, (uint8)result);
            if (size) {
                WriteByte(kCIOCIOCHR, mBurstWriteBuffer.back());
                mpCPU->SetA(mBurstWriteBuffer.back());
            }
            return (uint8)result;
        }
    }
    return kCIOStatusNonexistentDevice;
}

// A put record or put characters through CIOV to a host device, done in the one hook call.
QVHLECIOHook::Outcome QVHLECIOHook::TryWriteFastPath() {
    // Every test that declines comes before mPending is touched, so the ROM's CIO can then carry
    // out the call from the start.
    const uint8 x = mpCPU->GetX();
    if (x & 0x8F)
        return Outcome::NotHandled;
    if (ReadByte((uint16)(kCIOICHID + x)) > 35)
        return Outcome::NotHandled;
    const IOCBEntry& entry = mIOCBs[x >> 4];
    if (!entry.mpDevice)
        return Outcome::NotHandled;
    // The patch switch exists only for A to Z; a device under another character passes this test.
    if (entry.mLetter >= 'A' && entry.mLetter <= 'Z' && !GetCIOPatchEnabled((char)entry.mLetter))
        return Outcome::NotHandled;
    const uint8 command = ReadByte((uint16)(kCIOICCOM + x));
    if (command != kCIOCommandPutRecord && command != kCIOCommandPutChars)
        return Outcome::NotHandled;
    // Bit 3 of AUX1 marks an IOCB opened for output. Without it the call is left to CIO, which
    // reports the error.
    if (!(ReadByte((uint16)(kCIOICAX1 + x)) & 8))
        return Outcome::NotHandled;
    const uint16 address = ReadWord((uint16)(kCIOICBAL + x));
    // Buffers starting at $0000-$007F or $0100-$03FF are left to CIO, as they may overlap the
    // variables, stack and IOCBs that it uses. $0340 is declined and $0600 accepted.
    if (address < 0x0080 || (address >= 0x0100 && address < 0x0400))
        return Outcome::NotHandled;
    const uint16 length = ReadWord((uint16)(kCIOICBLL + x));

    mBurstWriteBuffer.clear();
    // By CIO's convention a zero length means one character, passed in A.
    if (!length) {
        mBurstWriteBuffer.push_back(mpCPU->GetA());
    } else if (command == kCIOCommandPutRecord) {
        // A record ends with its first EOL, which is sent too. If the length runs out first, one
        // is added: "ABC" with length 3 sends four bytes.
        for (uint32 i = 0; i < length; ++i) {
            const uint8 c = ReadByte((uint16)(address + i));
            mBurstWriteBuffer.push_back(c);
            if (c == kCIOEOL)
                break;
        }
        if (mBurstWriteBuffer.back() != kCIOEOL)
            mBurstWriteBuffer.push_back(kCIOEOL);
    } else {
        // The length can reach 65535, far beyond mTransferBuffer, hence the separate vector. It
        // must keep its contents until the write is finished, since each poll sends from it.
        mBurstWriteBuffer.resize(length);
        ReadMemory(mBurstWriteBuffer.data(), address, length);
    }

    mPending.mpDevice = entry.mpDevice;
    mPending.mUnit = entry.mUnit;
    mPending.mIOCB = (uint8)(x >> 4);
    mPending.mChunkLength = (uint32)mBurstWriteBuffer.size();
    mPending.mTransferred = 0;
    mPending.mContinuation = Continuation::CIOVPut;
    return HandleContinuation();
}
