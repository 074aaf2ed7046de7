// Multicast notification: an event keeps an intrusive list of delegates, each bound to an
// object and one of its member functions, and raising the event calls them all, newest first.
// Events and delegates are used from one thread at a time.
#pragma once

#include <base/types.h>
#include <cstring>
#include <type_traits>

// List link of a delegate. A node on no list points to itself in both fields.
struct KQDelegateNode {
    KQDelegateNode* mpNext;
    KQDelegateNode* mpPrev;

    KQDelegateNode() : mpNext(this), mpPrev(this) {}
    KQDelegateNode(const KQDelegateNode&) = delete;
    KQDelegateNode& operator=(const KQDelegateNode&) = delete;

    // Harmless on a node that is on no list.
    void Unlink() {
        mpNext->mpPrev = mpPrev;
        mpPrev->mpNext = mpNext;
        mpNext = this;
        mpPrev = this;
    }
};

class KQDelegate;

template<class Target, class Sender, class Arg>
struct KQDelegateAdapterS;

// One subscription. Its destructor detaches it from whatever event it is attached to.
class KQDelegate : public KQDelegateNode {
public:
    using Trampoline = void (*)(void* sender, void* arg, KQDelegate& self);

    KQDelegate() = default;
    ~KQDelegate() { Unlink(); }

    // Binds the delegate to obj->fn(sender, arg); see KQDelegateAdapterS.
    template<class Target, class Sender, class Arg>
    void Bind(Target* obj, void (Target::*fn)(Sender*, Arg)) {
        KQDelegateAdapterS<Target, Sender, Arg>::Init(*this, obj, fn);
    }

private:
    friend class KQEventBase;
    template<class, class, class>
    friend struct KQDelegateAdapterS;

    Trampoline mpTrampoline = nullptr;
    void* mpTarget = nullptr;
    uintptr mMethod[2] = {};  // the member-function pointer's two machine words
};

// Installs a trampoline that casts the sender to Sender*, reads the Arg value through the
// argument pointer and calls the member function on the bound object.
template<class Target, class Sender, class Arg>
struct KQDelegateAdapterS {
    using Method = void (Target::*)(Sender*, Arg);
    static_assert(sizeof(Method) == sizeof(KQDelegate::mMethod));

    static void Init(KQDelegate& node, Target* obj, Method fn) {
        node.mpTrampoline = &Fire;
        node.mpTarget = obj;
        memcpy(node.mMethod, &fn, sizeof fn);
    }

    static void Fire(void* sender, void* arg, KQDelegate& self) {
        Method fn;
        memcpy(&fn, self.mMethod, sizeof fn);
        (static_cast<Target*>(self.mpTarget)->*fn)(static_cast<Sender*>(sender),
                                                   *static_cast<std::remove_reference_t<Arg>*>(arg));
    }
};

// List head, circular through the event itself. The destructor detaches every delegate still
// attached, so delegates may outlive the event.
class KQEventBase {
public:
    KQEventBase() = default;
    ~KQEventBase();
    KQEventBase(const KQEventBase&) = delete;
    KQEventBase& operator=(const KQEventBase&) = delete;

    // Links the delegate at the head of the list, first detaching it from any list it is on.
    void Add(KQDelegate& dg) {
        dg.Unlink();
        dg.mpNext = mHead.mpNext;
        dg.mpPrev = &mHead;
        mHead.mpNext->mpPrev = &dg;
        mHead.mpNext = &dg;
    }

    void Remove(KQDelegate& dg) { dg.Unlink(); }

    // Calls every delegate, newest first. The delegate being called may remove or destroy
    // itself; removing another delegate that has not been called yet is not supported.
    void Raise(void* sender, void* arg);

protected:
    KQDelegateNode mHead;
};

// Typed event: delegates receive (Sender*, Arg).
template<class Sender, class Arg>
class KQEvent : public KQEventBase {
public:
    void Raise(Sender* sender, Arg arg) {
        KQEventBase::Raise(const_cast<void*>(static_cast<const void*>(sender)),
                           const_cast<void*>(static_cast<const void*>(&arg)));
    }
};
