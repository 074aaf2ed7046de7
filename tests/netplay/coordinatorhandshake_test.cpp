// The coordinator's handshake and admission on the in-memory network: the host's checks and
// their order, the prompt-accept queue, the rejected list, the joiner's Hello spray, its time
// limits and report, and the Welcome checks.

#include "coordinatortestsupport.h"

using namespace QVNetplayTest;
using Phase = Coordinator::Phase;

namespace {

// Builds a Hello that a default host admits: version 7, terms accepted, and OS and BASIC ids left
// as NetHello sets them. Tests then change single fields to provoke one refusal. A nonceByte of 0
// stands for "no nonce", which makes the host fall back on the handle or the address to recognise
// the joiner; any other value gives each joiner its own identity.
NetHello GoodHello(uint8 nonceByte = 0, const char* handle = "joe") {
    NetHello h;
    h.protocolVersion = 7;
    h.termsAccepted = 1;
    h.sessionNonce[0] = nonceByte;
    HandleFromString(handle, h.handle);
    return h;
}

// The reasons of the Rejects sent to `to`, in order.
std::vector<uint16> RejectsTo(const FakeTransport& t, const Endpoint& to) {
    // Scans the transport's whole send history, so results add up over a test: a joiner refused
    // twice with 8 reads back as {8, 8}. Packets of other kinds are filtered out because they do
    // not decode as a Reject.
    std::vector<uint16> out;
    for (const Datagram& d : t.sent) {
        NetReject r;
        if (d.peer.Equals(to) && DecodeReject(d.bytes.data(), d.bytes.size(), r) == DecodeResult::Ok)
            out.push_back(r.reason);
    }
    return out;
}

// A coordinator already hosting on the in-memory transport at port 26001. Since Hello() injects
// and polls in one call, the host's reaction can be checked as soon as it returns.
struct Host {
    explicit Host(bool prompt = false, const char* code = nullptr, uint64 kernel = 0, uint64 basic = 0) {
        t = Attach(c, nullptr, 26001);
        c.SetPromptAccept(prompt);
        // The join code is a fixed 16-byte field padded with zeros, so a code may have at most 16
        // characters and is copied without its terminator. A null code passes a null pointer on to
        // BeginHost, which is how a game without a code is started.
        uint8 codeBytes[16] = {};
        if (code)
            memcpy(codeBytes, code, strlen(code));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(c.BeginHost(0, "host", "Game", kernel, basic, 0, 3, code ? codeBytes : nullptr, TestBootConfig()));
    }
    // The source port plays the part of the joiner's address. Several tests send one Hello from
    // different ports to imitate a joiner reachable on more than one path.
    void Hello(const NetHello& h, uint16 port, uint64 now = 100) {
        t->Inject(Encoded(h, EncodeHello), Addr(port));
        c.Poll(now);
    }
    Coordinator c;
    FakeTransport* t;
};

// Pins down which check wins when a Hello has several faults, since the joiner is told one reason.
// Version (3) comes before the code, OS (1) before BASIC (2), and BASIC before the code (7).
// Changing the order of the host's checks changes the message a player sees.
TEST(NetplayHandshake, HostChecksHellosInOrder) {
    struct Case {
        const char* what;
        uint16 version;
        uint64 kernel, basic;
        uint16 terms;
        const char* code;
        uint16 expected;
    };
    // The terms row sends 2, not 0, so a plain non-zero test in the host would not pass it.
    // "secreT" shows that the code is compared with its case, and the null row leaves the joinCode
    // field unset, which is refused with the same reason as a wrong code.
    const Case cases[] = {
        {"version 6 and a wrong code", 6, 0, 0, 1, "nope", 3},
        {"wrong OS and BASIC", 7, 1, 1, 1, "secret", 1},
        {"wrong code and wrong BASIC", 7, 0, 5, 1, "nope", 2},
        {"terms not accepted", 7, 0, 0, 2, "secret", 4},
        {"wrong code", 7, 0, 0, 1, "secreT", 7},
        {"no code", 7, 0, 0, 1, nullptr, 7},
    };
    // A new host for each row, so no admission or refusal from an earlier row can affect the next.
    // After a refusal the host must still be waiting, ready for another joiner.
    for (const Case& k : cases) {
        Host h(false, "secret");
        NetHello hello = GoodHello(1);
        hello.protocolVersion = k.version;
        hello.kernelId = k.kernel;
        hello.basicId = k.basic;
        hello.termsAccepted = k.terms;
        if (k.code)
            memcpy(hello.joinCode, k.code, strlen(k.code));
        h.Hello(hello, 27001);
        EXPECT_EQ(RejectsTo(*h.t, Addr(27001)), std::vector<uint16>{k.expected}) << k.what;
        EXPECT_EQ(h.c.GetPhase(), Phase::WaitingForJoiner) << k.what;
    }
    Host h(false, "secret");
    NetHello hello = GoodHello(1);
    memcpy(hello.joinCode, "secret", 6);
    h.Hello(hello, 27001);
    EXPECT_TRUE(RejectsTo(*h.t, Addr(27001)).empty());
    // Admission moves the phase on at once, even though the host has no game data to offer yet.
    // The Welcome carries the data's size, chunk count and checksum, so it has to wait for
    // SubmitSnapshotForUpload.
    EXPECT_EQ(h.c.GetPhase(), Phase::SendingSnapshot);
    // Admitted before any game data: no Welcome yet, then the Welcome when the data comes.
    EXPECT_EQ(h.t->CountSent(kMagicWelcome), 0u);
    // The joiner's retry Hellos while the data is on its way get no Welcome of an empty game.
    h.Hello(hello, 27001, 150);
    EXPECT_EQ(h.t->CountSent(kMagicWelcome), 0u);
    const std::vector<uint8> data(2500, 0x5A);
    h.c.SubmitSnapshotForUpload(data.data(), data.size());
    // Submitting the data sends the overdue Welcome without another Poll or Hello. The assertion
    // is fatal because the code below takes element 0 of the list.
    ASSERT_EQ(h.t->CountSent(kMagicWelcome), 1u);
    NetWelcome w;
    const Datagram d = h.t->SentWith(kMagicWelcome)[0];
    ASSERT_EQ(DecodeWelcome(d.bytes.data(), d.bytes.size(), w), DecodeResult::Ok);
    // The Welcome must describe exactly the buffer submitted above: 2500 bytes, cut into 3 chunks,
    // with the CRC of the whole buffer. The joiner relies on these numbers before any chunk
    // arrives.
    EXPECT_EQ(w.snapshotBytes, 2500u);
    EXPECT_EQ(w.snapshotChunks, 3u);
    EXPECT_EQ(w.snapshotCrc32, Crc32(data.data(), data.size()));
    EXPECT_EQ(w.bootConfig.profileVersion, 1);
    // Any other joiner now gets Reject 5; the admitted one's retry Hello gets the Welcome again.
    h.Hello(GoodHello(2), 27002, 200);
    EXPECT_EQ(RejectsTo(*h.t, Addr(27002)), std::vector<uint16>{5});
    // The admitted joiner's Hello now comes from port 27009 instead of 27001. Matching by address
    // would answer it with Reject 5 like the stranger above, so the host has to know it by its
    // nonce.
    h.Hello(hello, 27009, 300);
    EXPECT_EQ(h.t->CountSent(kMagicWelcome), 2u);
    EXPECT_EQ(h.c.GetPhase(), Phase::SendingSnapshot);
}

// With prompt-accept on, Hellos wait in a queue for the host's decision. A second Hello from a
// known joiner must add a path to its entry, not a new entry, or one player would show up several
// times in the prompt.
TEST(NetplayHandshake, PromptAcceptQueuesJoinersByNonceElseHandle) {
    LogCapture log;
    Host h(true);
    h.Hello(GoodHello(1, "ann"), 27001);
    h.Hello(GoodHello(1, "ann"), 27001);  // same path: nothing
    h.Hello(GoodHello(1, "ann-renamed"), 27101);  // same nonce from a new address
    NetHello noNonce = GoodHello(0, "bob");
    h.Hello(noNonce, 27002);
    h.Hello(noNonce, 27102);  // same handle, no nonce
    // Five Hellos have become two entries: the three with nonce 1 are "ann", even under the
    // changed handle, and the two without a nonce are joined by the handle "bob". Fatal, because
    // pending[0] and pending[1] are read next.
    ASSERT_EQ(h.c.PendingCount(), 2u);
    // The first address is kept apart from extraAddresses, so an entry with two paths has one
    // extra. The repeat from port 27001 added nothing.
    EXPECT_EQ(h.c.pending[0].extraAddresses.size(), 1u);
    EXPECT_EQ(h.c.pending[1].extraAddresses.size(), 1u);
    EXPECT_TRUE(log.Has("host: additional path for \"ann\" at 127.0.0.1:27101 (now 2 path(s); queue depth unchanged)"));
    EXPECT_TRUE(log.Has("host: incoming join from \"bob\" at 127.0.0.1:27002 — awaiting host decision (queue depth 2)"));
    EXPECT_TRUE(h.t->sent.empty());  // nothing goes to queued joiners

    // A handle filling all 32 bytes reads back with all 32 characters.
    NetHello full = GoodHello(3);
    // Leaves no terminating zero in the field, so code that reads the handle as a C string would
    // run past its end.
    memset(full.handle, 'x', sizeof full.handle);
    h.Hello(full, 27003, 150);
    // Index 2, behind "ann" and "bob". The arrival time is the clock value given to Poll, here
    // 150, and an index past the end yields an empty handle and 0 instead of failing.
    EXPECT_EQ(h.c.PendingJoinerHandle(2), std::string(32, 'x'));
    EXPECT_EQ(h.c.PendingArrivedMs(2), 150u);
    EXPECT_EQ(h.c.PendingJoinerHandle(9), "");
    EXPECT_EQ(h.c.PendingArrivedMs(9), 0u);

    for (uint8 n = 4; n <= 8; ++n)
        h.Hello(GoodHello(n, "more"), (uint16)(27000 + n));
    // Three entries plus the five with nonces 4 to 8 fill the queue to 8. The ninth joiner is
    // turned away with reason 5 and leaves the queue as it was.
    ASSERT_EQ(h.c.PendingCount(), 8u);
    h.Hello(GoodHello(9, "ninth"), 27009);
    EXPECT_EQ(RejectsTo(*h.t, Addr(27009)), std::vector<uint16>{5});
    EXPECT_EQ(h.c.PendingCount(), 8u);

    // One joiner walking through many source addresses keeps a bounded list.
    for (uint16 port = 28000; port < 28040; ++port)
        h.Hello(GoodHello(4, "more"), port);
    // Nonce 4 is entry 3, after "ann", "bob" and the 32-character handle. Forty further source
    // ports hit that one entry, and the list stops at its cap, so repeated Hellos cannot make it
    // grow without end.
    EXPECT_EQ(h.c.pending[3].extraAddresses.size(), Coordinator::kMaxExtraAddresses);
}

// Three joiners wait on five addresses. Accepting one has to answer the others on every address
// they used, since the host cannot tell which of their paths still works.
TEST(NetplayHandshake, AcceptingOneRefusesTheOthersAtAllTheirAddresses) {
    LogCapture log;
    Host h(true);
    h.Hello(GoodHello(1, "a"), 27001);
    h.Hello(GoodHello(1, "a"), 27101);
    h.Hello(GoodHello(2, "b"), 27002);
    h.Hello(GoodHello(3, "c"), 27003);
    h.Hello(GoodHello(3, "c"), 27103);
    h.c.AcceptPendingJoiner(7);  // out of range: nothing
    EXPECT_EQ(h.c.PendingCount(), 3u);
    // Index 1 is "b". The host locks onto its address and empties the queue; "a" and "c" get
    // reason 5 on both of their ports. That is the reason for a taken game, not the 8 of a joiner
    // refused by hand.
    h.c.AcceptPendingJoiner(1);
    EXPECT_EQ(h.c.PendingCount(), 0u);
    EXPECT_EQ(h.c.GetPhase(), Phase::SendingSnapshot);
    EXPECT_TRUE(h.c.peer.Equals(Addr(27002)));
    for (uint16 port : {27001, 27101, 27003, 27103})
        EXPECT_EQ(RejectsTo(*h.t, Addr(port)), std::vector<uint16>{5}) << port;
    EXPECT_TRUE(RejectsTo(*h.t, Addr(27002)).empty());
    EXPECT_TRUE(log.Has("host: accepted joiner \"b\" from 127.0.0.1:27002 (manual approval, direct)"));
}

// A refusal by hand has to last, or the joiner's next retry Hello would put it straight back in
// the prompt. The list remembers nonce and address, and the test shows when each of them counts.
TEST(NetplayHandshake, RejectedJoinersStayRefusedByNonceOrAddressUntilForgotten) {
    Host h(true);
    h.Hello(GoodHello(1, "nonced"), 27001);
    h.Hello(GoodHello(1, "nonced"), 27101);
    h.Hello(GoodHello(0, "plain"), 27002);
    h.c.RejectPendingJoiner(0);
    EXPECT_EQ(RejectsTo(*h.t, Addr(27001)), std::vector<uint16>{8});
    EXPECT_EQ(RejectsTo(*h.t, Addr(27101)), std::vector<uint16>{8});
    // Index 0 again: the first refusal removed "nonced", so "plain" has moved to the front.
    h.c.RejectPendingJoiner(0);
    EXPECT_EQ(h.c.PendingCount(), 0u);
    // One record per address, not per joiner: two for "nonced" and one for "plain".
    EXPECT_EQ(h.c.rejected.size(), 3u);

    h.Hello(GoodHello(1, "nonced"), 27555);  // same nonce, new address
    EXPECT_EQ(RejectsTo(*h.t, Addr(27555)), std::vector<uint16>{8});
    h.Hello(GoodHello(0, "other"), 27002);  // no nonce, same address
    // The first 8 came from the refusal itself, the second answers the new Hello. Another handle
    // does not help, because a Hello without a nonce is matched by its address.
    EXPECT_EQ(RejectsTo(*h.t, Addr(27002)), (std::vector<uint16>{8, 8}));
    // The address counts only when there is no nonce to compare. Otherwise a different player
    // behind the same address would be locked out by someone else's refusal.
    h.Hello(GoodHello(5, "fresh"), 27001);  // a new nonce at a rejected nonce's address
    EXPECT_EQ(h.c.PendingCount(), 1u);
    // Empties the queue again, so that index 0 in the loop below is the joiner just added.
    h.c.RejectPendingJoiner(0);

    // 32 newer rejections push the first joiner out of the list.
    for (uint16 i = 0; i < 32; ++i) {
        // Nonces 100 to 131 and ports 29000 to 29031 are all new, so each pass queues one joiner
        // and its refusal adds one record.
        h.Hello(GoodHello((uint8)(100 + i), "n"), (uint16)(29000 + i));
        h.c.RejectPendingJoiner(0);
    }
    EXPECT_EQ(h.c.rejected.size(), Coordinator::kMaxRejected);
    // Nothing has been sent to port 27556 yet. With its record pushed out, "nonced" must be queued
    // like a newcomer, so the number of Rejects stays the same and one entry is pending.
    const size_t before = RejectsTo(*h.t, Addr(27556)).size();
    h.Hello(GoodHello(1, "nonced"), 27556);
    EXPECT_EQ(RejectsTo(*h.t, Addr(27556)).size(), before);
    EXPECT_EQ(h.c.PendingCount(), 1u);
}

TEST(NetplayHandshake, CandidateTextKeepsEachAddressOnce) {
    LogCapture log;
    Coordinator j;
    FakeTransport* t = Attach(j, nullptr, 26002);
    // The text mixes spaces, tabs, commas and semicolons, and holds a repeated address, an empty
    // item and a name that does not resolve. Two usable candidates remain, and the bad name is
    // logged without failing the join.
    ASSERT_TRUE(j.BeginJoinMulti(" 127.0.0.1:26001 ;\t127.0.0.1:26001 , no-such-host.invalid:1, ,127.0.0.1:26003", 0,
                                 "joe", 0, 0, 1, nullptr));
    EXPECT_EQ(j.candidates.size(), 2u);
    EXPECT_EQ(j.candidateStats.size(), 2u);
    EXPECT_EQ(log.Count("joiner candidate: "), 2u);
    EXPECT_TRUE(log.Has("joiner candidate unresolved: \"no-such-host.invalid:1\""));
    // The first Hellos leave from within BeginJoinMulti, one per candidate, before any Poll.
    EXPECT_EQ(t->CountSent(kMagicHello), 2u);
    EXPECT_EQ(j.GetPhase(), Phase::Handshaking);
    uint8 nonce[16];
    j.GetSessionNonce(nonce);
    // The joiner must make its own nonce: an all-zero one means "no nonce" to the host, which
    // would then be unable to recognise it at a new address.
    EXPECT_NE(std::vector<uint8>(nonce, nonce + 16), std::vector<uint8>(16, 0));

    Coordinator k;
    Attach(k, nullptr, 26004);
    // A text of nothing but separators has no candidate, so the join fails at the start instead of
    // running into the time limit.
    EXPECT_FALSE(k.BeginJoinMulti(" ;, ;", 0, "joe", 0, 0, 1, nullptr));
    EXPECT_EQ(k.GetPhase(), Phase::Failed);
    EXPECT_EQ(k.GetMessage(), "no reachable host candidates");

    Coordinator b;
    FakeTransport* bt = Attach(b, nullptr, 26005);
    bt->failListen = true;
    EXPECT_FALSE(b.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
    EXPECT_EQ(b.GetMessage(), "failed to bind UDP socket");
}

// Runs the same wait over direct candidates and over the relay, which has a longer limit. The
// failure message doubles as a report for the player, so its text is compared as a whole.
TEST(NetplayHandshake, JoinerSpraysHellosAndReportsWhatItTriedAtTheLimit) {
    for (const bool relay : {false, true}) {
        LogCapture log;
        Coordinator j;
        FakeTransport* t = Attach(j, nullptr, 26002);
        if (relay) {
            const uint8 id[16] = {1};
            ASSERT_TRUE(j.BeginJoinRelay("127.0.0.1:28081", id, 0, "joe", 0, 0, 1, nullptr));
        } else {
            ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001,127.0.0.1:26003", 0, "joe", 0, 0, 1, nullptr));
        }
        // Some datagram from the first candidate counts as a reply in the report.
        NetPhase ph;
        t->Inject(Encoded(ph, EncodePhase), relay ? Addr(28081) : Addr(26001));
        const uint64 start = 1000;
        uint64 now = start;
        // The end at 30000 ms is above both limits, so a joiner that never gives up fails the
        // checks below instead of hanging the test.
        for (; now < start + 30000 && j.GetPhase() == Phase::Handshaking; now += 10)
            j.Poll(now);
        const uint64 limit = relay ? 25000 : 15000;
        EXPECT_EQ(j.GetPhase(), Phase::Failed);
        // The loop adds 10 once more after the Poll that failed, so now - 10 is the time of that
        // Poll. With steps of 10 ms the failure may come at most one step after the limit.
        EXPECT_GE(now - 10 - start, limit);
        EXPECT_LE(now - 10 - start, limit + 10);
        // One Hello per candidate per 250 ms (the relay start sends its own first one).
        const size_t hellos = relay ? t->CountSentTo(kMagicHello, Addr(28081)) : t->CountSentTo(kMagicHello, Addr(26003));
        // 15000 / 250 gives 60 Hellos for a direct candidate and 25000 / 250 gives 100 for the
        // relay. The margin of 2 covers the first and last send. The direct count is taken at port
        // 26003, the candidate that stays silent.
        EXPECT_NEAR((double)hellos, (double)(limit / 250), 2.0) << relay;
        // The datagram from the relay's address was not wrapped in a relay frame, so it counts as
        // "some reply" for the candidate while the last line still says the relay had no traffic.
        const std::string expected =
            relay ? "Could not reach host — please check the host is online and try again.\nCandidates tried:\n"
                    "  wss-relay-host — some reply\nPunch probes received: 0\nLobby relay: registered, no traffic"
                  : "Could not reach host — please check the host is online and try again.\nCandidates tried:\n"
                    "  127.0.0.1:26001 — some reply\n  127.0.0.1:26003 — no reply\nPunch probes received: 0\n"
                    "Lobby relay: not tried";
        EXPECT_EQ(j.GetMessage(), expected);
        EXPECT_TRUE(log.Has("joiner: handshake timeout after"));
        EXPECT_TRUE(j.candidates.empty());
    }
}

// One refusing address does not end the join while another candidate might still answer. If none
// does, the reason already given is more useful to the player than the timeout report.
TEST(NetplayHandshake, RejectsFromCandidatesAndTheOneSeenEarlierWins) {
    LogCapture log;
    Coordinator j;
    FakeTransport* t = Attach(j, nullptr, 26002);
    ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001,127.0.0.1:26003", 0, "joe", 0, 0, 1, nullptr));
    NetReject r;
    r.reason = 7;
    t->Inject(Encoded(r, EncodeReject), Addr(26001));
    t->Inject(Encoded(r, EncodeReject), Addr(26099));  // not a candidate: dropped
    j.Poll(1000);
    EXPECT_EQ(j.GetPhase(), Phase::Handshaking);
    // The refusing candidate gets no more Hellos, but its entry in candidateStats stays at its
    // index for the report. The Reject from port 26099 touches neither list and only raises the
    // dropped count.
    EXPECT_EQ(j.candidates.size(), 1u);
    EXPECT_EQ(j.foreignDropped, 1u);
    EXPECT_TRUE(log.Has("joiner: Reject from 127.0.0.1:26001 (reason 7); 1 candidate(s) still pending"));
    EXPECT_EQ(j.candidateStats[0].rejectCount, 1u);
    // The limit of 15000 ms counts from the first Poll at 1000, so it falls at 16000, inside this
    // range.
    for (uint64 now = 1000; now <= 17000 && j.GetPhase() == Phase::Handshaking; now += 50)
        j.Poll(now);
    EXPECT_EQ(j.GetPhase(), Phase::Failed);
    EXPECT_EQ(j.GetMessage(), SessionTerminationToLocalizedString(7));

    // A Reject from the last candidate fails the join at once.
    Coordinator k;
    FakeTransport* kt = Attach(k, nullptr, 26004);
    ASSERT_TRUE(k.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
    r.reason = 8;
    kt->Inject(Encoded(r, EncodeReject), Addr(26001));
    k.Poll(1000);
    EXPECT_EQ(k.GetPhase(), Phase::Failed);
    EXPECT_EQ(k.GetMessage(), SessionTerminationToLocalizedString(8));
    EXPECT_EQ(k.GetLastRejectReason(), 8);
    // A failed join must go quiet: a Poll one second later, four Hello intervals on, sends nothing
    // more.
    const size_t hellos = kt->CountSent(kMagicHello);
    k.Poll(2000);
    EXPECT_EQ(kt->CountSent(kMagicHello), hellos);
}

// Covers what the joiner does with a Welcome before it takes any data. The sizes come from the
// network, so they are checked before memory is set aside for them.
TEST(NetplayHandshake, JoinerChecksTheWelcome) {
    struct Case {
        const char* what;
        uint16 profile;
        uint32 bytes, chunks;
        Phase expected;
        const char* message;
        bool acked;
    };
    // In the row over the cap the chunk count fits the size, so only the cap can refuse it; in the
    // last row the size is fine, but 2401 bytes need 3 chunks, not 2. With no data there is
    // nothing to wait for, so the joiner goes straight to SnapshotReady and still acknowledges.
    const Case cases[] = {
        {"profile 2", 2, 100, 1, Phase::Failed, SessionTerminationToLocalizedString(9), false},
        {"no data", 1, 0, 0, Phase::SnapshotReady, "", true},
        {"some data", 1, 2401, 3, Phase::ReceivingSnapshot, "", true},
        {"over the cap", 1, kMaxGameDataBytes + 1, SnapshotChunkCount(kMaxGameDataBytes + 1), Phase::Failed,
         SessionTerminationToLocalizedString(103), false},
        {"counts that disagree", 1, 2401, 2, Phase::Failed, SessionTerminationToLocalizedString(103), false},
    };
    for (const Case& k : cases) {
        Coordinator j;
        FakeTransport* t = Attach(j, nullptr, 26002);
        ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001,127.0.0.1:26003", 0, "joe", 0, 0, 1, nullptr));
        NetWelcome w;
        w.inputDelay = 5;
        w.snapshotBytes = k.bytes;
        w.snapshotChunks = k.chunks;
        w.bootConfig = TestBootConfig();
        w.bootConfig.profileVersion = k.profile;
        // The answer comes from the second candidate, which shows that the joiner locks onto
        // whichever host replied and not onto the first in the list. It does so even when it
        // refuses the Welcome.
        t->Inject(Encoded(w, EncodeWelcome), Addr(26003));
        j.Poll(500);
        EXPECT_EQ(j.GetPhase(), k.expected) << k.what;
        EXPECT_EQ(j.GetMessage(), k.message) << k.what;
        // A refused Welcome is not acknowledged, so the host is not led to believe that the joiner
        // is ready for data.
        EXPECT_EQ(t->CountSentTo(kMagicWelcomeAck, Addr(26003)), k.acked ? 1u : 0u) << k.what;
        EXPECT_TRUE(j.peer.Equals(Addr(26003))) << k.what;  // locked onto the answering host
        EXPECT_TRUE(j.candidates.empty()) << k.what;
        if (k.expected == Phase::Failed)
            EXPECT_TRUE(j.GetReceivedBytes().empty()) << k.what;  // nothing allocated for a refused Welcome
        else
            EXPECT_EQ(j.GetInputDelay(), 5) << k.what;
    }
}

TEST(NetplayHandshake, LostWelcomeIsRecoveredByTheRetryHello) {
    FakePair p;
    int welcomes = 0;
    p.net.drop = [&](FakeTransport*, const uint8* data, size_t len, const Endpoint&) {
        uint32 m = 0;
        // Drops the first Welcome and lets later ones pass. The counter moves only for a Welcome,
        // because && stops at the first false term; other packets neither count nor get dropped.
        return PeekMagic(data, len, m) && m == kMagicWelcome && welcomes++ == 0;
    };
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    // One lost and one repeated. The host resends when it sees the joiner's next Hello, so the
    // session recovers without a timer of its own for the Welcome.
    EXPECT_EQ(p.ht->CountSent(kMagicWelcome), 2u);
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
}

}  // namespace

namespace {

// Each way to start has to return false, end in Failed and leave a message for the player that
// names the step that went wrong.
TEST(NetplayHandshake, FailedStartsSayWhy) {
    const uint8 id[16] = {4};
    struct Case {
        const char* what;
        bool relayOnly, failListen;
        std::function<bool(Coordinator&)> start;
        const char* message;
    };
    // The "lobby bridge" row fails the same listen call as "host bind", but in relay-only mode,
    // where the message must speak of the lobby connection and not of a UDP socket.
    const Case cases[] = {
        {"host bind", false, true,
         [](Coordinator& c) { return c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()); },
         "failed to bind UDP socket"},
        {"lobby bridge", true, true,
         [](Coordinator& c) { return c.BeginJoinMulti("127.0.0.1:1", 0, "j", 0, 0, 1, nullptr); },
         "failed to open WSS to lobby"},
        {"host address", false, false,
         [](Coordinator& c) { return c.BeginJoin("nowhere.invalid:5", "j", 0, 0, 1, nullptr); },
         "failed to resolve host address"},
        {"relay bind", false, true,
         [&](Coordinator& c) { return c.BeginJoinRelay("127.0.0.1:28081", id, 0, "j", 0, 0, 1, nullptr); },
         "failed to bind UDP socket"},
        {"relay address", false, false,
         [&](Coordinator& c) { return c.BeginJoinRelay("nowhere.invalid:8081", id, 0, "j", 0, 0, 1, nullptr); },
         "failed to resolve lobby relay endpoint"},
    };
    for (const Case& k : cases) {
        Coordinator c;
        FakeTransport* t = Attach(c, nullptr, 26001, k.relayOnly);
        t->failListen = k.failListen;
        EXPECT_FALSE(k.start(c)) << k.what;
        EXPECT_EQ(c.GetPhase(), Phase::Failed) << k.what;
        EXPECT_EQ(c.GetMessage(), k.message) << k.what;
    }
    Coordinator c;
    Attach(c, nullptr, 26001);
    // Missing arguments are turned down before the coordinator changes any state: it returns false
    // but stays Idle, unlike the failures above, which end in Failed.
    EXPECT_FALSE(c.BeginJoinRelay("", id, 0, "j", 0, 0, 1, nullptr));
    EXPECT_FALSE(c.BeginJoinRelay("127.0.0.1:28081", nullptr, 0, "j", 0, 0, 1, nullptr));
    EXPECT_EQ(c.GetPhase(), Phase::Idle);
}

// A joiner whose Hello arrived wrapped in a relay frame cannot be assumed reachable directly, so
// the host has to answer it through the relay, both when accepting and when refusing.
TEST(NetplayHandshake, QueuedJoinerAcceptedThroughTheRelayMovesTheHostThere) {
    LogCapture log;
    Host h(true);
    const uint8 id[16] = {4};
    h.c.SetRelayContext(id, "127.0.0.1:28081");
    NetHello hello = GoodHello(1, "far");
    h.t->Inject(RelayFramed(Encoded(hello, EncodeHello), id, 1), Addr(28081));
    h.c.Poll(100);
    ASSERT_EQ(h.c.PendingCount(), 1u);
    // Taken before the acceptance, to show that accepting does not switch to the relay, and count
    // it, a second time.
    const uint32 engaged = h.c.relayEngageCount;
    h.c.AcceptPendingJoiner(0);
    EXPECT_EQ(h.c.GetPath(), Coordinator::Relay);
    EXPECT_EQ(h.c.relayEngageCount, engaged);  // already flipped by the relay frame itself
    EXPECT_TRUE(log.Has("host: accepted joiner \"far\" from 127.0.0.1:28081 (manual approval, via relay)"));
    // Hellos in play get Reject 5; one that came through the relay is refused through it.
    h.c.phase = Phase::Lockstepping;
    h.t->Inject(RelayFramed(Encoded(GoodHello(2, "late"), EncodeHello), id, 1), Addr(28081));
    h.c.Poll(200);
    const auto rejects = h.t->SentWith(kMagicReject);
    ASSERT_EQ(rejects.size(), 1u);
    // SentWith finds the Reject inside its wrapping, so the outer magic has to be checked
    // separately to prove that the refusal travelled as a relay frame.
    EXPECT_EQ(rejects[0].Magic(), kMagicRelayFrame);
    EXPECT_TRUE(rejects[0].peer.Equals(Addr(28081)));
}

}  // namespace
