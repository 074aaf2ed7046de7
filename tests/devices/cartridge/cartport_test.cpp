// The cartridge port as small chains of recording devices: where a device is inserted, which
// enables every device receives as pass flags change, how far the left-window signal travels,
// and what removal gives back.
#include <devices/cartridge/cartridgeport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cartport_test {

class Device final : public IQVDeviceCartridge {
public:
    void InitCartridge(IQVDeviceCartridgePort*) override {}
    bool IsLeftCartActive() const override { return false; }
    void SetCartEnables(bool l, bool r, bool c) override {
        mEnables = std::string(l ? "L" : "-") + (r ? "R" : "-") + (c ? "C" : "-");
        ++mEnableCalls;
    }
    void UpdateCartSense(bool active) override { mSense.push_back(active); }

    std::string mEnables = "never";
    int mEnableCalls = 0;
    std::vector<bool> mSense;
    uint32 mId = 0;
};

struct Chain {
    Chain() { mPort.SetLeftMapChangedHandler([this](bool a) { mComputer.push_back(a); }); }
    Device& Add(QVCartridgePriority priority) {
        mDevices.push_back(std::make_unique<Device>());
        mPort.AddCartridge(mDevices.back().get(), priority, mDevices.back()->mId);
        return *mDevices.back();
    }
    // Device indices (in add order) from the computer downward.
    std::vector<int> Order() const {
        kqfastvector<uint32> ids;
        mPort.GetChain(ids);
        std::vector<int> order;
        for (uint32 id : ids)
            for (size_t i = 0; i < mDevices.size(); ++i)
                if (mDevices[i]->mId == id)
                    order.push_back((int)i);
        return order;
    }

    QVCartridgePort mPort;
    std::vector<std::unique_ptr<Device>> mDevices;
    std::vector<bool> mComputer;
};

TEST(CartridgePort, InsertionOrderByPriority) {
    // {priorities in add order, expected order from the computer down}
    const struct {
        std::vector<int> priorities;
        std::vector<int> order;
    } rows[] = {
        {{1, 0}, {0, 1}},
        {{0, 1}, {1, 0}},
        {{1, 1, 1}, {0, 1, 2}},           // equal priorities queue behind
        {{0, 4, 2, 1, 2, 3}, {1, 5, 2, 4, 3, 0}},
    };
    for (const auto& row : rows) {
        Chain c;
        for (int p : row.priorities)
            c.Add((QVCartridgePriority)p);
        EXPECT_EQ(c.Order(), row.order);
    }
}

TEST(CartridgePort, EnablesFollowPassFlagsDownTheChain) {
    Chain c;
    c.mPort.EnableCarts(false, true, true);
    Device& top = c.Add(2);
    EXPECT_EQ(top.mEnables, "-RC");  // a single device gets the computer's enables
    Device& mid = c.Add(1);
    Device& low = c.Add(0);
    EXPECT_EQ(low.mEnables, "-RC");

    c.mPort.EnableCarts(true, true, true);
    EXPECT_EQ(top.mEnables, "LRC");
    EXPECT_EQ(low.mEnables, "LRC");

    c.mPort.EnablePassThrough(top.mId, false, true, true);
    EXPECT_EQ(top.mEnables, "LRC");
    EXPECT_EQ(mid.mEnables, "-RC");
    EXPECT_EQ(low.mEnables, "-RC");
    EXPECT_FALSE(c.mPort.IsLeftWindowEnabled(low.mId));
    EXPECT_TRUE(c.mPort.IsLeftWindowEnabled(top.mId));  // the computer always reports enabled

    // The walk stops at the first device whose enables do not change.
    c.mPort.EnablePassThrough(mid.mId, false, false, true);
    const int lowCalls = low.mEnableCalls;
    c.mPort.EnablePassThrough(top.mId, true, true, true);
    EXPECT_EQ(mid.mEnables, "LRC");
    EXPECT_EQ(low.mEnables, "--C");
    EXPECT_EQ(low.mEnableCalls, lowCalls);
    // The queries report what the device directly above receives.
    EXPECT_TRUE(c.mPort.IsRightWindowEnabled(low.mId));
    EXPECT_TRUE(c.mPort.IsCCTLEnabled(low.mId));

    // Setting the same flags again changes nothing.
    const int midCalls = mid.mEnableCalls;
    c.mPort.EnablePassThrough(top.mId, true, true, true);
    EXPECT_EQ(mid.mEnableCalls, midCalls);
}

TEST(CartridgePort, LeftSignalTravelsUpUntilBlocked) {
    Chain c;
    Device& top = c.Add(2);
    Device& low = c.Add(0);

    c.mPort.OnLeftWindowChanged(low.mId, true);
    EXPECT_EQ(top.mSense, std::vector<bool>{true});
    EXPECT_EQ(c.mComputer, std::vector<bool>{true});
    EXPECT_TRUE(c.mPort.IsLeftWindowActive());
    EXPECT_TRUE(c.mPort.IsLeftWindowActiveDownstream(top.mId));

    // A device that does not pass its left window hides the one below from the computer.
    c.mPort.EnablePassThrough(top.mId, false, true, true);
    EXPECT_EQ(c.mComputer, (std::vector<bool>{true, false}));
    c.mPort.EnablePassThrough(top.mId, true, true, true);
    EXPECT_EQ(c.mComputer, (std::vector<bool>{true, false, true}));

    // A device that drives its own left window: what happens below no longer reaches above.
    c.mPort.OnLeftWindowChanged(top.mId, true);
    c.mPort.OnLeftWindowChanged(low.mId, false);
    EXPECT_EQ(top.mSense.back(), false);
    EXPECT_EQ(c.mComputer.back(), true);
    EXPECT_TRUE(c.mPort.IsLeftWindowActive());

    // Unchanged reports do nothing.
    const size_t n = c.mComputer.size();
    c.mPort.OnLeftWindowChanged(top.mId, true);
    EXPECT_EQ(c.mComputer.size(), n);
}

TEST(CartridgePort, NonPassingDeviceAboveBlocksSense) {
    Chain c;
    Device& top = c.Add(2);
    Device& low = c.Add(0);
    c.mPort.EnablePassThrough(top.mId, false, true, true);
    c.mPort.OnLeftWindowChanged(low.mId, true);
    EXPECT_EQ(top.mSense, std::vector<bool>{true});
    EXPECT_TRUE(c.mComputer.empty());
    EXPECT_FALSE(c.mPort.IsLeftWindowActive());
}

TEST(CartridgePort, RemovalPassesEnablesOnAndClearsSense) {
    Chain c;
    Device& top = c.Add(2);
    Device& low = c.Add(0);
    c.mPort.EnablePassThrough(top.mId, false, false, true);
    c.mPort.OnLeftWindowChanged(top.mId, true);
    EXPECT_EQ(low.mEnables, "--C");
    EXPECT_TRUE(c.mPort.IsLeftWindowActive());

    c.mPort.RemoveCartridge(top.mId, &top);
    const uint32 freed = top.mId;
    top.mId = ~0u;
    EXPECT_EQ(low.mEnables, "LRC");
    EXPECT_FALSE(c.mPort.IsLeftWindowActive());
    EXPECT_EQ(c.Order(), std::vector<int>{1});

    // The freed record is reused.
    Device& again = c.Add(3);
    EXPECT_EQ(again.mId, freed);
    EXPECT_EQ(c.Order(), (std::vector<int>{2, 1}));
}

}  // namespace cartport_test
