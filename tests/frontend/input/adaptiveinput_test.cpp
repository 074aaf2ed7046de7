// Adaptive input: which maps qualify on a computer and on the 5200, apply and un-apply
// counting, and the stored switch.
#include "inputfakes.h"

#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <base/registry.h>

#include <gtest/gtest.h>

namespace adaptiveinput_test {

using namespace inputfakes;

class AdaptiveInputTest : public testing::Test {
protected:
    // The registry provider goes in before Load, which reads the stored switch, so each test
    // starts from the empty in-memory store. The lambda captures this and reads mb5200 on every
    // call, so a test can change machine after Attach.
    AdaptiveInputTest() {
        KQSetRegistryProvider(&mStore);
        mPorts.mpLightPen = &mPen;
        mPen.Init(&mChips, &mChips);
        mManager.Init(&mFast, &mSlow, &mPokey, &mPorts, &mPen);
        QVAdaptiveInput::Attach(&mManager, [this] { return mb5200; });
        QVAdaptiveInput::Load();
    }
    // Adaptive input is reached through static calls and holds the manager and a lambda over this
    // fixture, so it is detached before the manager shuts down and the members go away.
    ~AdaptiveInputTest() override {
        QVAdaptiveInput::Attach(nullptr, nullptr);
        mManager.Shutdown();
        KQSetRegistryProvider(nullptr);
    }
    // The local reference is dropped before returning, so the result is a borrowed pointer that
    // relies on the manager keeping the map.
    QVInputMap* Add(const wchar_t* name, uint32 type, uint32 unit, sint32 specificUnit = -1, bool active = false) {
        QVInputMap* map = new QVInputMap;
        map->AddRef();
        map->SetName(name);
        map->AddController(type, unit);
        map->SetSpecificInputUnit(specificUnit);
        mManager.AddInputMap(map);
        mManager.ActivateInputMap(map, active);
        map->Release();
        return map;
    }
    bool On(QVInputMap* m) const { return mManager.IsInputMapEnabled(m); }

    bool mb5200 = false;
    KQRegistryProviderMemory mStore;
    QVScheduler mFast, mSlow;
    FakePortManager mPorts;
    FakePokey mPokey;
    FakeChips mChips;
    QVLightPenPort mPen;
    QVInputManager mManager;
};

constexpr uint32 kJoy = kQVInputControllerType_Joystick;
constexpr uint32 k5200 = kQVInputControllerType_5200Controller;

TEST_F(AdaptiveInputTest, PortOneMapsQualifyByNameTypeAndUnit) {
    // Lower case here and upper case in NUMPAD below: both maps must qualify, so letter case in
    // names does not matter.
    QVInputMap* arrows = Add(L"arrow keys -> joystick (port 1)", kJoy, 0);
    QVInputMap* port2 = Add(L"Arrow Keys -> Joystick (port 2)", kJoy, 1);
    QVInputMap* pad1 = Add(L"Gamepad 1 -> Joystick (port 1)", kJoy, 0, 0);
    QVInputMap* numpad = Add(L"NUMPAD", kJoy, 0, -1, true);
    QVInputMap* keys5200 = Add(L"Keyboard -> 5200 Controller (absolute; port 1)", k5200, 0);
    QVInputMap* unnamed = Add(L"", kJoy, 0);
    QVInputMap* paddle = Add(L"Gamepad -> Paddle", kQVInputControllerType_Paddle, 0);
    EXPECT_TRUE(QVAdaptiveInput::IsEnabled());
    EXPECT_EQ(QVAdaptiveInput::Apply(), 2u);  // arrows, numpad (already on, entered all the same)
    EXPECT_TRUE(On(arrows));
    EXPECT_FALSE(On(port2) || On(pad1) || On(keys5200) || On(unnamed) || On(paddle));
    // Apply returns only newly managed maps, so a repeat gives 0 while the managed total stays 2.
    EXPECT_EQ(QVAdaptiveInput::Apply(), 0u);
    EXPECT_EQ(QVAdaptiveInput::GetManagedCount(), 2u);

    // On the 5200 the 5200 map qualifies; the managed computer maps stay active.
    mb5200 = true;
    // Only keys5200 is new, which brings the managed total to 3.
    EXPECT_EQ(QVAdaptiveInput::Apply(), 1u);
    EXPECT_TRUE(On(keys5200) && On(arrows) && On(numpad));
    // Un-applying meets only maps that qualify now and are managed.
    QVAdaptiveInput::SetEnabled(false);
    // Switching off on the 5200 releases keys5200 alone, taking the total from 3 to 2.
    EXPECT_FALSE(On(keys5200));
    EXPECT_TRUE(On(arrows));
    EXPECT_EQ(QVAdaptiveInput::GetManagedCount(), 2u);
    mb5200 = false;
    // The switch is already off, yet the call must still run the un-apply pass: the two computer
    // maps qualify again and the total falls to 0.
    QVAdaptiveInput::SetEnabled(false);
    EXPECT_FALSE(On(arrows) || On(numpad));
    EXPECT_EQ(QVAdaptiveInput::GetManagedCount(), 0u);
}

TEST_F(AdaptiveInputTest, TheSwitchIsStored) {
    QVInputMap* arrows = Add(L"Arrow Keys -> Joystick (port 1)", kJoy, 0);
    QVAdaptiveInput::SetEnabled(false);
    {
        KQRegistryAppKey key("Input", false, false);
        // The default is true, so a false result can only come from the stored value.
        EXPECT_FALSE(key.getBool("Adaptive", true));
    }
    QVAdaptiveInput::Load();
    EXPECT_FALSE(QVAdaptiveInput::IsEnabled());
    EXPECT_EQ(QVAdaptiveInput::Apply(), 0u);
    EXPECT_FALSE(On(arrows));
    QVAdaptiveInput::SetEnabled(true);
    // SetEnabled(true) applies the maps itself, with no separate Apply call.
    EXPECT_TRUE(On(arrows));
    EXPECT_EQ(QVAdaptiveInput::GetManagedCount(), 1u);
    QVAdaptiveInput::Attach(nullptr, nullptr);
    EXPECT_EQ(QVAdaptiveInput::Apply(), 0u);
}

}  // namespace adaptiveinput_test
