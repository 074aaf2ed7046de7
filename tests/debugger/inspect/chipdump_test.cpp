// The chip status walker over a device manager with fake devices that answer the VIA, RIOT,
// FDC and CTC ids with fake chips.
#include "../debuggertestsupport.h"

#include <base/exception.h>
#include <core/device.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <debugger/inspect/chipdump.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace chipdump_test {

// A chip whose status names itself; the template reaches it through kTypeID and DumpStatus.
template<uint32 Id>
struct FakeChip {
    // The chip type carries the id under which a device looks it up, so the walker needs nothing
    // but the template argument to ask each device for its chip.
    static constexpr uint32 kTypeID = Id;
    void DumpStatus(QVConsoleOutput& out) const {
        // Each call on the console output makes one whole line: the expected texts below have a
        // newline after each of the two, though neither format string holds one.
        out("%s status", mName.c_str());
        out("second line");
    }
    std::string mName;
};
using FakeRIOT = FakeChip<kQVChipIID_RIOT6532>;
using FakeVIA = FakeChip<kQVChipIID_VIA6522>;
using FakeFDC = FakeChip<kQVChipIID_FDC>;
using FakeCTC = FakeChip<kQVChipIID_CTC>;

using debuggertest::ChipDevice;

const QVDeviceDefinition kDrive1{"drive1", nullptr, L"Drive One", nullptr, 0};
const QVDeviceDefinition kDrive2{"drive2", nullptr, L"Drive Two", nullptr, 0};
const QVDeviceDefinition kPlain{"plain", nullptr, L"Plain", nullptr, 0};

class ChipDump : public ::testing::Test {
protected:
    // The callback captures the fixture, so TearDown has to take it away again before the fixture
    // and its mOut are gone.
    void SetUp() override { QVConsoleSetOutput([this](const char* s) { mOut += s; }); }
    void TearDown() override {
        mDevices.RemoveAllDevices(true);
        QVConsoleSetOutput({});
    }

    // The test's own reference covers the time until the manager has the device. After Release the
    // returned pointer is borrowed and stays good only while the manager keeps the device.
    ChipDevice* Add(const QVDeviceDefinition& def) {
        ChipDevice* d = new ChipDevice(&def);
        d->AddRef();
        mDevices.AddDevice(d, false);
        d->Release();
        return d;
    }

    // Returns what was printed, and for a failed command adds "!" and the exception's text, so
    // that a single comparison covers both the output and the error.
    template<class T>
    std::string Dump(std::vector<const char*> words = {}) {
        mOut.clear();
        QVCmdWords w((int)words.size(), words.data());
        try {
            QVConsoleCmdDumpInterface<T>(w, mDevices);
        } catch (const KQException& e) {
            return mOut + "!" + e.c_str();
        }
        return mOut;
    }

    QVDeviceManager mDevices;
    std::string mOut;
};

TEST_F(ChipDump, EveryAnsweringDeviceInOrderWithABlankLineBetween) {
    FakeRIOT riot1{"riot1"}, riot2{"riot2"};
    FakeVIA via{"via"};
    FakeFDC fdc{"fdc"};
    FakeCTC ctc{"ctc"};
    EXPECT_EQ(Dump<FakeRIOT>(), "");
    Add(kPlain);
    ChipDevice* d1 = Add(kDrive1);
    Add(kPlain);
    ChipDevice* d2 = Add(kDrive2);
    EXPECT_EQ(Dump<FakeRIOT>(), "");
    // The devices get bare pointers to chips that live on this test's stack; a device without an
    // entry for the id adds nothing to the dump, not even its name.
    d1->mChips[kQVChipIID_RIOT6532] = &riot1;
    d1->mChips[kQVChipIID_VIA6522] = &via;
    d2->mChips[kQVChipIID_RIOT6532] = &riot2;
    d2->mChips[kQVChipIID_FDC] = &fdc;
    d2->mChips[kQVChipIID_CTC] = &ctc;
    EXPECT_EQ(Dump<FakeRIOT>(),
              "Drive One:\nriot1 status\nsecond line\n\nDrive Two:\nriot2 status\nsecond line\n");
    EXPECT_EQ(Dump<FakeVIA>(), "Drive One:\nvia status\nsecond line\n");
    EXPECT_EQ(Dump<FakeFDC>(), "Drive Two:\nfdc status\nsecond line\n");
    EXPECT_EQ(Dump<FakeCTC>(), "Drive Two:\nctc status\nsecond line\n");
    // The argument is refused before the walk starts: two devices answer this id by now, yet
    // nothing stands before the "!".
    EXPECT_EQ(Dump<FakeRIOT>({"x"}), "!Extraneous argument: x");
}

}  // namespace chipdump_test
