// The registry of alternate video outputs: order by display name, activity tracking, lookups,
// the change count and the two events; and that every simulator carries one.
#include <gtest/gtest.h>

#include "fakevideooutput.h"
#include <core/devicemanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> DisplayNames(const QVVideoManager& m) {
    std::vector<std::wstring> names;
    for (uint32 i = 0; i < m.GetOutputCount(); ++i)
        names.emplace_back(m.GetOutput(i)->GetDisplayName());
    return names;
}

TEST(VideoManager, ChangeCountAndSortedOrder) {
    QVVideoManager m;
    EXPECT_EQ(m.GetOutputCount(), 0u);
    // The count starts at 1, before anything has been added.
    EXPECT_EQ(m.GetOutputListChangeCount(), 1u);
    EXPECT_EQ(m.GetOutput(0), nullptr);

    QVFakeVideoOutput xep("xep80", L"XEP80"), card("1090", L"1090"), bit3("bit3", L"Bit 3 Full-View 80");
    m.AddVideoOutput(&xep);
    m.AddVideoOutput(nullptr);  // ignored
    m.AddVideoOutput(&card);
    m.AddVideoOutput(&bit3);
    // 1 plus three real additions; the null one does not count.
    EXPECT_EQ(m.GetOutputListChangeCount(), 4u);
    EXPECT_EQ(DisplayNames(m), (std::vector<std::wstring>{L"1090", L"Bit 3 Full-View 80", L"XEP80"}));

    // A twin differing only in case goes before the one already there.
    QVFakeVideoOutput twin("twin", L"bit 3 full-view 80");
    m.AddVideoOutput(&twin);
    EXPECT_EQ(m.IndexOfOutput(&twin), 1);
    EXPECT_EQ(m.IndexOfOutput(&bit3), 2);
    EXPECT_EQ(m.IndexOfOutput(nullptr), -1);

    m.RemoveVideoOutput(&twin);
    QVFakeVideoOutput stranger("x", L"X");
    m.RemoveVideoOutput(&stranger);  // not registered: ignored
    // From 4, adding and removing the twin makes 6. The stranger was never in the list, so its
    // removal changes nothing.
    EXPECT_EQ(m.GetOutputListChangeCount(), 6u);
    EXPECT_EQ(DisplayNames(m), (std::vector<std::wstring>{L"1090", L"Bit 3 Full-View 80", L"XEP80"}));
    EXPECT_EQ(m.IndexOfOutput(&stranger), -1);
}

// Removal raises the count too, so a list that is back to its old contents still reads as changed:
// 1, 2, 3.
TEST(VideoManager, OneAdditionAndOneRemovalMakeThree) {
    QVVideoManager m;
    QVFakeVideoOutput xep("xep80", L"XEP80");
    m.AddVideoOutput(&xep);
    m.RemoveVideoOutput(&xep);
    EXPECT_EQ(m.GetOutputCount(), 0u);
    EXPECT_EQ(m.GetOutputListChangeCount(), 3u);
}

TEST(VideoManager, NewlyActiveOutputs) {
    QVVideoManager m;
    QVFakeVideoOutput a("a", L"A"), b("b", L"B"), c("c", L"C");
    // Set before the output is added, so a manager that took zero as the starting point would
    // wrongly report it.
    a.mActivity = 1;
    m.AddVideoOutput(&a);
    m.AddVideoOutput(&b);
    m.AddVideoOutput(&c);
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), -1);  // added outputs start as seen

    b.mActivity = 8;
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), 1);
    // The check itself records the new values, so one change is reported once.
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), -1);

    // Two at once: the lower index, and both taken as seen.
    c.mActivity = 100;
    a.mActivity = 2;
    // Both a (index 0) and c (index 2) have changed. Only a is returned, and c is not held back
    // for the next call.
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), 0);
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), -1);

    // Reset takes changes as seen without reporting them.
    c.mActivity = 101;
    m.ResetActivityCounters();
    EXPECT_EQ(m.CheckForNewlyActiveOutputs(), -1);
}

TEST(VideoManager, LookupByNameIsCaseSensitive) {
    QVVideoManager m;
    QVFakeVideoOutput xep("xep80", L"XEP80"), second("xep80", L"Z Second");
    // Added first but sorted last, by display name. The lookup below must therefore follow list
    // order, not the order of addition.
    m.AddVideoOutput(&second);
    m.AddVideoOutput(&xep);
    EXPECT_EQ(m.GetOutputByName("XEP80"), nullptr);
    EXPECT_EQ(m.GetOutputByName("xep80"), &xep);  // the first in list order
    EXPECT_EQ(m.GetOutputByName("xep8"), nullptr);
}

TEST(VideoManager, EventsCarryTheIndex) {
    QVVideoManager m;
    QVFakeVideoOutput xep("xep80", L"XEP80"), card("1090", L"1090");
    std::vector<std::string> log;
    // Add and Remove take the listener's address, so both listeners are named objects that stay
    // alive while registered.
    const IQVDeviceVideoManager::IndexListener added = [&](uint32 i) {
        log.push_back("add " + std::to_string(i) + " of " + std::to_string(m.GetOutputCount()));
    };
    const IQVDeviceVideoManager::IndexListener removing = [&](uint32 i) {
        // Runs while the output is still in the list: GetOutput(i) must return it, and the count
        // still includes it. The added event, by contrast, comes after the insertion, so its count
        // includes the new output.
        log.push_back("remove " + std::string(m.GetOutput(i)->GetName()) + " " + std::to_string(i) + " of " +
                      std::to_string(m.GetOutputCount()));
    };
    m.OnAddedOutput().Add(&added);
    m.OnRemovingOutput().Add(&removing);
    m.AddVideoOutput(&xep);
    m.AddVideoOutput(&card);  // sorts first
    m.RemoveVideoOutput(&card);
    m.RemoveVideoOutput(&xep);
    m.OnAddedOutput().Remove(&added);
    m.OnRemovingOutput().Remove(&removing);
    // With both listeners gone this addition must leave no trace, so the log stays at four
    // entries.
    m.AddVideoOutput(&xep);
    EXPECT_EQ(log, (std::vector<std::string>{"add 0 of 1", "add 0 of 2", "remove 1090 0 of 2", "remove xep80 0 of 1"}));
}

TEST(VideoManager, EverySimulatorHasOne) {
    QVSimulator sim;
    sim.Init();
    // The cast is not checked at run time, so the id and the interface type have to belong
    // together.
    auto* manager = static_cast<IQVDeviceVideoManager*>(sim.GetDeviceManager()->GetService(0xFEFF53F9));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetOutputCount(), 0u);
    // Still the starting value, so nothing was added or removed while the simulator was being set
    // up.
    EXPECT_EQ(manager->GetOutputListChangeCount(), 1u);
    sim.Shutdown();
}

}  // namespace
