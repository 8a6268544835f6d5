/*
 * Checks how an entity keeps the list of its notifiees and calls them when an attribute changes. A
 * Thing passes a changed value on to its Reactors, which write their calls, failures and
 * destructions into a shared Journal, and the tests compare that journal, the list's order, count
 * and version, and the reference counts with what they expect. A Reactor is listed once it is both
 * bound to a notifier and registered, in either order. The list does not keep its notifiees alive,
 * so a test must hold them itself. Hooks inside the reactors change the list, drop references,
 * throw or end the entity in the middle of a dispatch.
 */
#include "Qor/core/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Qor/attrlog/StreamAdapter.h"
#include "Qor/core/List.h"
#include "Qor/core/Notifiee.h"
#include "Qor/core/Ptr.h"

namespace {

using Names = std::vector<std::string>;

// A label made of a prefix and a number (built by appending, which g++ 12
// compiles without a false -Wrestrict warning).
std::string numbered(char const* prefix, std::size_t n, char const* suffix = "") {
  // For example, prefix "n" and number 11 give "n11"; labels like this must be unique within a
  // test, since the journal tells notifiees apart by label alone.
  std::string out = prefix;
  out += std::to_string(n);
  out += suffix;
  return out;
}

// What the entities and notifiees of one test did, kept apart from them so
// that it can be read after they are gone.
struct Journal {
  // One label for each call to onThing, in call order, so comparing it with a list of labels
  // checks both who was called and when.
  Names calls;
  // Entities and notifiees write into the same vector, which lets a test check the order between
  // the two kinds, such as "strong" before "thing".
  Names destroyed;
  // The label of the notifiee whose callback threw, with the id of the attribute that was being
  // reported.
  std::vector<std::pair<std::string, Qor::AttributeId>> failures;
};

// The smallest entity with one attribute and a notifiee class for it.
class Thing : public Qor::Entity {
 public:
  // Only declared here; valueIs names a member of it and is therefore defined after the class is
  // complete.
  class Notifiee;
  static constexpr Qor::AttributeId valueId = 1001;

  Thing(Qor::Name name, Journal& journal) : Entity(std::move(name)), journal_(journal) {}
  // The name belongs to the base class, which is destroyed after this body, so it can still be
  // read here.
  ~Thing() override { journal_.destroyed.push_back(name().str()); }

  int value() const { return value_; }
  void valueIs(int value);
  // Empties the list by way of its entity, whereas a standalone list is emptied by calling
  // deleteAll on it.
  void notifieesDelAll() { notifieeListDelAll(); }

 private:
  Journal& journal_;
  int value_ = 0;
};

class Thing::Notifiee : public Qor::Entity::NotifieeConst {
 public:
  // Has an empty body so that a notifiee class need not override it.
  virtual void onThing() {}

 protected:
  // Decides which objects may be a notifier for this class: the dynamic_cast gives null for
  // anything that is not a Thing, and binding to such an object then leaves the notifiee without a
  // notifier. The candidate comes in as const but the result is not, hence the const_cast.
  Qor::Entity* qorNotifierOf(Qor::PtrInterface const* candidate) const override {
    return const_cast<Thing*>(dynamic_cast<Thing const*>(candidate));
  }
};

// Hands the field, the new value, the attribute id and the callback to write, which does the
// comparing, storing and calling. The tests rely on two of its rules: an equal value calls nobody,
// and the new value is already stored when the callbacks run.
void Thing::valueIs(int value) { write(value_, value, valueId, &Notifiee::onThing); }

// A notifiee that writes down every call and failure and can act when called.
class Reactor : public Thing::Notifiee {
 public:
  Reactor(std::string label, Journal& journal, bool streamAdapter)
      : label_(std::move(label)), journal_(journal), streamAdapter_(streamAdapter) {}
  // The label is written before the hook runs, so it precedes whatever the hook adds to the
  // journal. The base class destructors have not run yet at this point, so the hook sees a
  // notifiee that is not yet fully taken apart.
  ~Reactor() override {
    journal_.destroyed.push_back(label_);
    if (whileDestroyed) whileDestroyed();
  }
  // Lets a test act at the moment the last reference is gone but the destructor has not started.
  // The hook comes before the base class handles the event, while the members can still be used.
  void zeroReferencesIs(bool value) override {
    if (whenUnreferenced) whenUnreferenced();
    Thing::Notifiee::zeroReferencesIs(value);
  }

  // The call is recorded before the action runs, so a notifiee that throws or drops itself in its
  // action still appears in the journal.
  void onThing() override {
    journal_.calls.push_back(label_);
    if (action) action();
  }
  using Thing::Notifiee::onNotificationException;
  // Records the failure and returns normally, which lets the dispatch go on to the next notifiee.
  // The using declaration above keeps any base overloads of this name from being hidden.
  void onNotificationException(Qor::AttributeId attribute) override {
    journal_.failures.emplace_back(label_, attribute);
  }
  // A notifiee that serves a stream adapter answers one as its reactor.
  Qor::Ptr<Qor::PtrInterface> qorReactor() const override {
    if (!streamAdapter_) return Thing::Notifiee::qorReactor();
    // One adapter serves all reactors; it is made on the first call that needs it and kept until
    // the program ends. The tests depend on the place in the list that such an answer earns, not
    // on what the adapter contains.
    static Qor::Ptr<Qor::Entity::QorNboAttrLogSa> const adapter =
        Qor::makePtr<Qor::Entity::QorNboAttrLogSa>(0u, 0u, nullptr, nullptr);
    return adapter;
  }

  std::string const& label() const { return label_; }
  // Runs inside each call to onThing; left empty, the notifiee just records the call.
  std::function<void()> action;
  std::function<void()> whenUnreferenced;
  std::function<void()> whileDestroyed;

 private:
  std::string label_;
  Journal& journal_;
  // Fixed at construction and read by qorReactor; a notifiee with it set is linked at the head of
  // the list instead of the tail.
  bool streamAdapter_;
};

// The labels of a list, head first.
Names order(Qor::NotifieeList const& list) {
  Names out;
  // Stepping goes through the list's static next, which takes the notifiee and not the list. The
  // cast is to a reference, so a listed notifiee that is not a Reactor throws std::bad_cast rather
  // than being passed over.
  for (auto* n = list.first(); n; n = Qor::NotifieeList::next(n))
    out.push_back(dynamic_cast<Reactor&>(*n).label());
  return out;
}

// Accepts null, so that an unexpectedly empty list shows up as a mismatch against "(null)" and not
// as a crash.
std::string labelOf(Qor::NotifieeList::Notifiee* n) {
  return n ? dynamic_cast<Reactor&>(*n).label() : std::string("(null)");
}

// Gives each test a fresh journal and one entity. Notifiees are locals of the test bodies, so they
// go before the members of the fixture do.
class NotifieeTest : public testing::Test {
 protected:
  Qor::Ptr<Thing> makeThing(char const* name) { return Qor::makePtr<Thing>(name, journal); }
  Qor::Ptr<Reactor> make(std::string label, bool streamAdapter = false) {
    return Qor::makePtr<Reactor>(std::move(label), journal, streamAdapter);
  }
  // Binds the notifiee to the thing and registers it.
  Qor::Ptr<Reactor> join(std::string label, bool streamAdapter = false, bool weak = false) {
    auto r = make(std::move(label), streamAdapter);
    // The steps are ordered: the weak flag is set before binding, so a weak notifiee never takes a
    // count on the thing, and registering comes last, so it is the step that links. The returned
    // pointer is the one outside reference; letting it go ends the notifiee.
    r->isWeakReferenceIs(weak);
    r->notifierIs(thing);
    r->isRegisteredNotifieeIs(true);
    return r;
  }
  Qor::NotifieeList const& list() const { return thing->notifieeList(); }
  Names listed() const { return order(list()); }

  // Must stay declared before the thing, whose initialiser hands it out by reference and whose
  // destructor still writes to it.
  Journal journal;  // outlives everything below
  Qor::Ptr<Thing> thing = makeThing("thing");
};

// ---- the list

struct LinkCase {
  // Becomes part of the test's name, so it must be unique within its suite and made of letters and
  // digits.
  char const* name;
  // Joined from left to right; true makes the notifiee answer a stream adapter.
  std::vector<std::pair<char const*, bool>> joins;  // label, stream adapter
  Names expected;
};
// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(LinkCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeLinking : public NotifieeTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(NotifieeLinking, AdaptersGoToTheHeadOthersToTheTail) {
  // Keeps the notifiees alive for the whole test; a pointer dropped inside the loop would take its
  // notifiee off the list at once.
  std::vector<Qor::Ptr<Reactor>> held;
  std::uint32_t const version = list().version();
  for (auto const& [label, adapter] : GetParam().joins) held.push_back(join(label, adapter));
  EXPECT_EQ(listed(), GetParam().expected);
  EXPECT_EQ(list().count(), GetParam().expected.size());
  // Each link is one change to the list, whichever end it happens at.
  EXPECT_EQ(list().version(), version + GetParam().joins.size());
  EXPECT_EQ(labelOf(list().first()), GetParam().expected.front());
  EXPECT_EQ(labelOf(list().last()), GetParam().expected.back());
  // The chain must end at the last notifiee, or walking the list would run on past it.
  EXPECT_EQ(Qor::NotifieeList::next(list().last()), nullptr);

  // A later plain notifiee still goes after the last one.
  auto const tail = join("tail");
  EXPECT_EQ(labelOf(list().last()), "tail");
  Names expected = GetParam().expected;
  expected.push_back("tail");
  EXPECT_EQ(listed(), expected);

  // Dispatch follows the list.
  thing->valueIs(1);
  // The journal lists the labels in the order of the list, with adapters called before plain
  // notifiees even when they joined later.
  EXPECT_EQ(journal.calls, expected);
}

// LaterAdapterForemost step by step: a gives a; B goes to the head, B a; c to the tail, B a c; D
// to the head, D B a c; e to the tail, D B a c e. Adapters among themselves therefore stand in
// reverse order of joining.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifieeLinking,
    testing::Values(
        LinkCase{"PlainInJoinOrder", {{"a", false}, {"b", false}, {"c", false}}, {"a", "b", "c"}},
        LinkCase{"OneAdapter", {{"A", true}}, {"A"}},
        LinkCase{"AdapterFirst", {{"A", true}, {"b", false}}, {"A", "b"}},
        LinkCase{"AdapterAfterPlain", {{"a", false}, {"B", true}}, {"B", "a"}},
        LinkCase{"LaterAdapterForemost",
                 {{"a", false}, {"B", true}, {"c", false}, {"D", true}, {"e", false}},
                 {"D", "B", "a", "c", "e"}},
        LinkCase{"OnlyAdapters", {{"A", true}, {"B", true}, {"C", true}}, {"C", "B", "A"}}),
    [](testing::TestParamInfo<LinkCase> const& p) { return std::string(p.param.name); });

TEST_F(NotifieeTest, RegisteringAndBindingInEitherOrder) {
  auto const other = makeThing("other");

  // Registered first: nothing is listed until there is a notifier.
  auto early = make("early");
  early->isRegisteredNotifieeIs(true);
  EXPECT_TRUE(early->isRegisteredNotifiee());
  EXPECT_EQ(early->notifier(), nullptr);
  // The registration is only remembered so far; the binding that follows does the linking.
  EXPECT_EQ(list().count(), 0u);
  early->notifierIs(thing);
  EXPECT_EQ(early->notifier(), thing.ptr());
  EXPECT_EQ(listed(), Names{"early"});

  // Bound first: the notifier is held but the notifiee is not listed.
  auto late = make("late");
  late->notifierIs(thing);
  EXPECT_EQ(late->notifier(), thing.ptr());
  EXPECT_FALSE(late->isRegisteredNotifiee());
  EXPECT_EQ(listed(), Names{"early"});
  late->isRegisteredNotifieeIs(true);
  EXPECT_EQ(listed(), (Names{"early", "late"}));

  // Calls that change nothing leave the list alone.
  std::uint32_t const version = list().version();
  // Setting what is already set must not unlink and link again, as that would raise the version
  // and move the notifiee to the tail.
  early->notifierIs(thing);
  early->isRegisteredNotifieeIs(true);
  late->notifierIs(thing);
  EXPECT_EQ(list().version(), version);
  EXPECT_EQ(list().count(), 2u);

  // Rebinding moves a registered notifiee to the other list, at its tail.
  auto const resident = make("resident");
  // Already on the other list, so that the rebound notifiee can be seen to arrive behind it.
  resident->notifierIs(other);
  resident->isRegisteredNotifieeIs(true);
  early->notifierIs(other);
  EXPECT_EQ(early->notifier(), other.ptr());
  EXPECT_TRUE(early->isRegisteredNotifiee());
  EXPECT_EQ(listed(), Names{"late"});
  EXPECT_EQ(order(other->notifieeList()), (Names{"resident", "early"}));
  // One change, since early only left this list; its arrival counts on the other list.
  EXPECT_EQ(list().version(), version + 1);

  // Unregistering keeps the binding; unbinding keeps the registration.
  late->isRegisteredNotifieeIs(false);
  EXPECT_EQ(late->notifier(), thing.ptr());
  EXPECT_EQ(list().count(), 0u);
  // The second change since the version was taken: early left by rebinding and late by
  // unregistering.
  EXPECT_EQ(list().version(), version + 2);
  early->notifierIs(nullptr);
  EXPECT_EQ(early->notifier(), nullptr);
  EXPECT_TRUE(early->isRegisteredNotifiee());
  EXPECT_EQ(order(other->notifieeList()), Names{"resident"});
  // The registration outlived the unbinding, so binding alone lists it again.
  early->notifierIs(thing);
  EXPECT_EQ(listed(), Names{"early"});

  // Something that is not a Thing is no notifier for this notifiee class.
  auto const stranger = Qor::makePtr<Qor::Entity>("stranger");
  // A plain Entity is turned down by qorNotifierOf, so this acts like unbinding: early ends
  // without a notifier and leaves the thing's list.
  early->notifierIs(stranger);
  EXPECT_EQ(early->notifier(), nullptr);
  EXPECT_EQ(list().count(), 0u);
}

TEST_F(NotifieeTest, StrongNotifieeHoldsItsNotifierAndWeakOneDoesNot) {
  // The single count is that of the fixture's own pointer, the base for the numbers below.
  EXPECT_EQ(thing->references(), 1u);
  auto const strong = join("strong");
  EXPECT_EQ(thing->references(), 2u);
  auto const weak = join("weak", false, true);
  EXPECT_TRUE(weak->isWeakReference());
  EXPECT_EQ(thing->references(), 2u);

  // Switching either way moves the count but keeps the listing.
  weak->isWeakReferenceIs(false);
  // The counts run 1 at the start, 2 with strong bound, still 2 with weak bound, 3 once weak turns
  // strong, and 1 again when both are weak.
  EXPECT_EQ(thing->references(), 3u);
  strong->isWeakReferenceIs(true);
  weak->isWeakReferenceIs(true);
  EXPECT_EQ(thing->references(), 1u);
  EXPECT_EQ(listed(), (Names{"strong", "weak"}));
  // A weak notifiee still knows its notifier; it merely stops keeping it alive.
  EXPECT_EQ(strong->notifier(), thing.ptr());

  // Unbinding a strong notifiee gives its count back.
  strong->isWeakReferenceIs(false);
  EXPECT_EQ(thing->references(), 2u);
  strong->notifierIs(nullptr);
  EXPECT_EQ(thing->references(), 1u);
}

TEST_F(NotifieeTest, StrongNotifieeThatHoldsTheLastCountEndsTheEntity) {
  auto strong = join("strong");
  auto const weak = join("weak", false, true);
  // The fixture lets go, but the strong notifiee's count still keeps the entity, so nothing may be
  // destroyed yet.
  thing = nullptr;
  EXPECT_TRUE(journal.destroyed.empty());
  strong = nullptr;
  // The notifiee's own destructor writes first and the count on the entity is given back after
  // that, hence this order.
  EXPECT_EQ(journal.destroyed, (Names{"strong", "thing"}));
  // The entity clears the pointers of weak notifiees as it goes; otherwise this one would point at
  // a destroyed object.
  EXPECT_EQ(weak->notifier(), nullptr);
}

struct UnlinkCase {
  char const* name;
  std::size_t leaving;  // index in a, b, c
  // Also the expected ends of the list: its front and back are compared with first and last.
  Names remaining;
};
void PrintTo(UnlinkCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeUnlinking : public NotifieeTest, public testing::WithParamInterface<UnlinkCase> {};

TEST_P(NotifieeUnlinking, LeavesTheRestInOrder) {
  std::vector<Qor::Ptr<Reactor>> held = {join("a"), join("b"), join("c")};
  std::uint32_t const version = list().version();
  // Unregistering and not destroying, so the same notifiee can join again further down.
  held[GetParam().leaving]->isRegisteredNotifieeIs(false);
  EXPECT_EQ(listed(), GetParam().remaining);
  EXPECT_EQ(list().count(), 2u);
  EXPECT_EQ(list().version(), version + 1);
  EXPECT_EQ(labelOf(list().first()), GetParam().remaining.front());
  EXPECT_EQ(labelOf(list().last()), GetParam().remaining.back());

  // The list's ends are right: a newcomer goes after the last one, and the one
  // that left can come back, at the tail.
  auto const d = join("d");
  // Coming back counts as a new link and does not restore the old place. In the Middle case b
  // leaves a, c; then d joins and b returns, which gives a, c, d, b.
  held[GetParam().leaving]->isRegisteredNotifieeIs(true);
  Names expected = GetParam().remaining;
  expected.push_back("d");
  expected.push_back(held[GetParam().leaving]->label());
  EXPECT_EQ(listed(), expected);
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotifieeUnlinking,
                         testing::Values(UnlinkCase{"First", 0, {"b", "c"}},
                                         UnlinkCase{"Middle", 1, {"a", "c"}},
                                         UnlinkCase{"Last", 2, {"a", "b"}}),
                         [](testing::TestParamInfo<UnlinkCase> const& p) {
                           return std::string(p.param.name);
                         });

TEST_F(NotifieeTest, UnlinkingTheOnlyOneEmptiesTheList) {
  auto const only = join("only");
  only->isRegisteredNotifieeIs(false);
  EXPECT_EQ(list().count(), 0u);
  EXPECT_EQ(list().first(), nullptr);
  EXPECT_EQ(list().last(), nullptr);
  // Both ends have to be reset when the list becomes empty, or this newcomer would be attached to
  // a notifiee that is no longer listed.
  auto const next = join("next");
  EXPECT_EQ(labelOf(list().first()), "next");
  EXPECT_EQ(labelOf(list().last()), "next");
}

TEST_F(NotifieeTest, ListRefusesToUnlinkAStranger) {
  auto const member = make("member");
  auto const stranger = make("stranger");
  Qor::NotifieeList standalone;                     // made after the notifiees, so it goes first
  // Unlinking answers false when the notifiee is not on the list, whether the list is empty or
  // holds others, and then leaves version, count and ends as they were.
  EXPECT_FALSE(standalone.unlink(stranger.ptr()));  // empty
  // Linked straight into the list, without binding or registering, so no entity takes part in this
  // test.
  standalone.link(member.ptr());
  std::uint32_t const version = standalone.version();
  EXPECT_FALSE(standalone.unlink(stranger.ptr()));
  EXPECT_EQ(standalone.version(), version);
  EXPECT_EQ(standalone.count(), 1u);
  EXPECT_EQ(standalone.first(), member.ptr());
}

TEST_F(NotifieeTest, DeleteAllEmptiesTheListAndCallsNobody) {
  std::vector<Qor::Ptr<Reactor>> held = {join("A", true), join("b"), join("c"), join("d")};
  std::uint32_t const version = list().version();
  // Taken before the emptying to show that it neither takes nor gives back a count on the
  // notifiees, for an adapter and for a plain one.
  std::vector<std::uint32_t> const references = {held[0]->references(), held[1]->references()};

  thing->notifieesDelAll();
  // Emptying is one change however many notifiees were listed, four here.
  EXPECT_EQ(list().version(), version + 1);
  EXPECT_EQ(list().count(), 0u);
  EXPECT_EQ(list().first(), nullptr);
  EXPECT_EQ(list().last(), nullptr);
  for (auto const& r : held) {
    SCOPED_TRACE(r->label());
    // Each notifiee's own link must be cleared too; a leftover one would drag old neighbours along
    // when it joins a list again.
    EXPECT_EQ(Qor::NotifieeList::next(r.ptr()), nullptr);
    EXPECT_EQ(r->notifier(), thing.ptr());  // strong notifiees stay bound
  }
  EXPECT_EQ(held[0]->references(), references[0]);
  EXPECT_EQ(held[1]->references(), references[1]);
  EXPECT_TRUE(journal.calls.empty());
  EXPECT_TRUE(journal.destroyed.empty());
  EXPECT_TRUE(journal.failures.empty());

  thing->valueIs(1);
  EXPECT_TRUE(journal.calls.empty());

  // They are free to join again, one by one.
  held[2]->isRegisteredNotifieeIs(false);
  held[2]->isRegisteredNotifieeIs(true);
  EXPECT_EQ(listed(), Names{"c"});

  // Emptying a standalone list works the same.
  Qor::NotifieeList standalone;
  // These two left the thing's list above, so their links are free for another list.
  standalone.link(held[0].ptr());
  standalone.link(held[1].ptr());
  std::uint32_t const before = standalone.version();
  standalone.deleteAll();
  EXPECT_EQ(standalone.version(), before + 1);
  EXPECT_EQ(standalone.count(), 0u);
  EXPECT_EQ(standalone.first(), nullptr);
  EXPECT_EQ(standalone.last(), nullptr);
  EXPECT_EQ(Qor::NotifieeList::next(held[0].ptr()), nullptr);
}

// Every emptying is one change to the list, whatever it held.
TEST_F(NotifieeTest, DeleteAllOfAnEmptiedListAddsOneToItsVersion) {
  auto const visitor = make("visitor");
  Qor::NotifieeList standalone;
  standalone.link(visitor.ptr());
  // An assertion that stops the test, because the two emptyings below are meant to start from a
  // list that holds nobody.
  ASSERT_TRUE(standalone.unlink(visitor.ptr()));
  std::uint32_t const version = standalone.version();
  standalone.deleteAll();
  EXPECT_EQ(standalone.version(), version + 1);
  standalone.deleteAll();
  EXPECT_EQ(standalone.version(), version + 2);
}

// Fails: a list that never changed keeps version 0 when emptied.
TEST(NotifieeListVersion, DeleteAllOfANewListAddsOneToItsVersion) {
  Qor::NotifieeList fresh;
  fresh.deleteAll();
  EXPECT_EQ(fresh.version(), 1u);
  fresh.deleteAll();
  EXPECT_EQ(fresh.version(), 2u);
}

TEST_F(NotifieeTest, WeakNotifieesOutliveTheirEntity) {
  auto const first = join("first", false, true);
  auto middle = join("middle", false, true);
  auto const last = join("last", false, true);
  auto const unlisted = make("unlisted");  // bound, never registered
  unlisted->isWeakReferenceIs(true);
  unlisted->notifierIs(thing);
  auto const moved = join("moved", false, true);
  auto const other = makeThing("other");
  // The death of its first entity must not clear a notifier that has been replaced since.
  moved->notifierIs(other);  // rebound before the first one goes
  // The entity must forget this one now, or it would later reach for a destroyed notifiee.
  middle = nullptr;          // one weak notifiee leaves before its entity
  // None of the notifiees counts here, because they are all weak, so the next line ends the
  // entity.
  EXPECT_EQ(thing->references(), 1u);

  thing = nullptr;
  EXPECT_EQ(journal.destroyed, (Names{"middle", "thing"}));
  for (auto const* r : {first.ptr(), last.ptr(), unlisted.ptr()}) {
    SCOPED_TRACE(r->label());
    // This holds for the unlisted one as well, so the entity has to reach weak notifiees that are
    // bound but not in its list.
    EXPECT_EQ(r->notifier(), nullptr);
    EXPECT_EQ(Qor::NotifieeList::next(r), nullptr);
  }
  EXPECT_EQ(moved->notifier(), other.ptr());
  EXPECT_EQ(order(other->notifieeList()), Names{"moved"});

  // Without a notifier, changes touch nothing that is gone.
  first->isRegisteredNotifieeIs(false);
  // Turning strong while unbound has no entity to count on; the count is taken when the next line
  // binds it to the other one.
  last->isWeakReferenceIs(false);
  last->notifierIs(other);
  // The registration of last survived the death of its first entity, so binding is enough to list
  // it.
  EXPECT_EQ(order(other->notifieeList()), (Names{"moved", "last"}));
  other->valueIs(2);
  EXPECT_EQ(journal.calls, (Names{"moved", "last"}));
}

TEST_F(NotifieeTest, MarkedNotifieeLeavesTheListWhenDestroyed) {
  auto const a = join("a");
  auto b = join("b");
  auto const c = join("c");
  // Marking alone neither unlinks nor destroys; dropping the last reference below does both.
  b->qorMarkedForDeletionIs(true);
  EXPECT_TRUE(b->qorMarkedForDeletion());
  EXPECT_EQ(b->references(), 1u);  // the flag is not a count
  b = nullptr;
  EXPECT_EQ(journal.destroyed, Names{"b"});
  EXPECT_EQ(listed(), (Names{"a", "c"}));
  EXPECT_EQ(list().count(), 2u);
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, (Names{"a", "c"}));
}

// ---- dispatch

TEST_F(NotifieeTest, EqualValueCallsNobody) {
  auto const a = join("a");
  // The field starts at 0, so this writes an equal value.
  thing->valueIs(0);
  EXPECT_TRUE(journal.calls.empty());
  thing->valueIs(5);
  EXPECT_EQ(thing->value(), 5);
  EXPECT_EQ(journal.calls, Names{"a"});
  thing->valueIs(5);
  EXPECT_EQ(journal.calls, Names{"a"});
}

struct FailureCase {
  char const* name;
  std::size_t failing;  // index in a, b, c
  // Installed as the action of the failing notifiee and therefore thrown from inside onThing.
  std::function<void()> fail;
};
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeFailure : public NotifieeTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(NotifieeFailure, GoesToItsNotifieeAndTheOthersStillRun) {
  std::vector<Qor::Ptr<Reactor>> held = {join("a"), join("b"), join("c")};
  held[GetParam().failing]->action = GetParam().fail;
  thing->valueIs(1);
  // The failing one is listed too, since it records its call before it throws.
  EXPECT_EQ(journal.calls, (Names{"a", "b", "c"}));
  // Stops the test on a wrong count, because the lines below read the first element.
  ASSERT_EQ(journal.failures.size(), 1u);
  EXPECT_EQ(journal.failures[0].first, held[GetParam().failing]->label());
  EXPECT_EQ(journal.failures[0].second, Thing::valueId);

  // The failure leaves nothing behind: the next change goes to all again.
  thing->valueIs(2);
  // Two rounds of three calls. The throwing action stays installed, so the second round adds a
  // second failure.
  EXPECT_EQ(journal.calls.size(), 6u);
  EXPECT_EQ(journal.failures.size(), 2u);
  EXPECT_EQ(list().count(), 3u);
}

// The last case throws an int, so catching std::exception alone would not be enough to protect the
// other notifiees.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifieeFailure,
    testing::Values(FailureCase{"FirstThrowsStd", 0, [] { throw std::runtime_error("first"); }},
                    FailureCase{"MiddleThrowsStd", 1, [] { throw std::logic_error("middle"); }},
                    FailureCase{"LastThrowsStd", 2, [] { throw std::out_of_range("last"); }},
                    FailureCase{"MiddleThrowsNonStd", 1, [] { throw 42; }}),
    [](testing::TestParamInfo<FailureCase> const& p) { return std::string(p.param.name); });

// A callback of a, b, c or d drops the only outside reference of one of them.
struct DropCase {
  char const* name;
  // Index of the notifiee whose callback does the dropping; it may be the same as the dropped one.
  std::size_t acting;
  std::size_t dropped;
  Names calls;
};
void PrintTo(DropCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeDrop : public NotifieeTest, public testing::WithParamInterface<DropCase> {};

TEST_P(NotifieeDrop, DroppedLaterNotifieeIsSkippedAndDestroyed) {
  std::vector<Qor::Ptr<Reactor>> held = {join("a"), join("b"), join("c"), join("d")};
  // Copied while the notifiee still exists, as the comparisons come after its end.
  std::string const droppedLabel = held[GetParam().dropped]->label();
  // Clears the slot without shrinking the vector, so the other indexes keep their meaning.
  held[GetParam().acting]->action = [&] { held[GetParam().dropped] = nullptr; };
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, GetParam().calls);
  EXPECT_EQ(journal.destroyed, Names{droppedLabel});
  EXPECT_EQ(list().count(), 3u);
  Names remaining = {"a", "b", "c", "d"};
  std::erase(remaining, droppedLabel);
  EXPECT_EQ(listed(), remaining);
}

// In NextOne, a runs and drops b, which has not been called yet and is skipped, leaving a, c, d.
// In ItselfWhileCalled and AnEarlierOne the dropped notifiee has already recorded its call, so all
// four appear and it is merely destroyed.
INSTANTIATE_TEST_SUITE_P(Cases, NotifieeDrop,
                         testing::Values(DropCase{"NextOne", 0, 1, {"a", "c", "d"}},
                                         DropCase{"OneFurtherOn", 0, 2, {"a", "b", "d"}},
                                         DropCase{"TheLast", 1, 3, {"a", "b", "c"}},
                                         DropCase{"ItselfWhileCalled", 1, 1, {"a", "b", "c", "d"}},
                                         DropCase{"AnEarlierOne", 2, 0, {"a", "b", "c", "d"}}),
                         [](testing::TestParamInfo<DropCase> const& p) {
                           return std::string(p.param.name);
                         });

TEST_F(NotifieeTest, DroppingSeveralLaterNotifieesSkipsAllOfThem) {
  std::vector<Qor::Ptr<Reactor>> held = {join("a"), join("b"), join("c"), join("d"), join("e")};
  // Drops two neighbours and the last one in a single callback, so the walk has to pass over b and
  // c together and also end properly without e.
  held[0]->action = [&] {
    held[1] = nullptr;
    held[2] = nullptr;
    held[4] = nullptr;
  };
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, (Names{"a", "d"}));
  EXPECT_EQ(journal.destroyed, (Names{"b", "c", "e"}));
  EXPECT_EQ(listed(), (Names{"a", "d"}));
}

TEST_F(NotifieeTest, UnregisteredLaterNotifieeIsCalledThisTimeOnly) {
  auto const a = join("a");
  auto const b = join("b");
  auto const c = join("c");
  int rounds = 0;
  a->action = [&] {
    // Unlike a dropped notifiee, c is still referenced from outside, so the running dispatch calls
    // it although it has left the list. The counter keeps later rounds from doing this again.
    if (rounds++ == 0) c->isRegisteredNotifieeIs(false);
  };
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, (Names{"a", "b", "c"}));
  EXPECT_EQ(listed(), (Names{"a", "b"}));
  journal.calls.clear();
  thing->valueIs(2);
  EXPECT_EQ(journal.calls, (Names{"a", "b"}));
  EXPECT_TRUE(journal.destroyed.empty());
}

TEST_F(NotifieeTest, NotifieeRegisteredDuringDispatchWaitsForTheNextOne) {
  auto const a = join("a");
  auto const b = join("b");
  // Declared outside the callback so that the newcomers live on after it returns; held only
  // inside, they would be gone before the second round.
  Qor::Ptr<Reactor> newcomer;
  Qor::Ptr<Reactor> adapter;
  int rounds = 0;
  a->action = [&] {
    // Without this the second round would replace both newcomers with fresh ones.
    if (rounds++ != 0) return;
    newcomer = join("newcomer");
    adapter = join("Adapter", true);
  };
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, (Names{"a", "b"}));
  // Both are listed at once, at the places their kinds call for, even though neither was called in
  // this round.
  EXPECT_EQ(listed(), (Names{"Adapter", "a", "b", "newcomer"}));
  journal.calls.clear();
  thing->valueIs(2);
  EXPECT_EQ(journal.calls, (Names{"Adapter", "a", "b", "newcomer"}));
}

// A callback that ends the entity being dispatched; the sanitizer build
// catches any use of it afterwards.
TEST_F(NotifieeTest, CallbackMayEndTheEntityThroughAWeakNotifiee) {
  // All three are weak, which leaves the fixture's pointer as the only count on the entity.
  auto const a = join("a", false, true);
  auto const b = join("b", false, true);
  auto const c = join("c", false, true);
  b->action = [&] { thing = nullptr; };
  // Called through a plain pointer, because the callback clears the fixture's pointer while the
  // call is running.
  Thing* const raw = thing.ptr();
  raw->valueIs(1);
  EXPECT_FALSE(thing);
  EXPECT_EQ(journal.destroyed, Names{"thing"});
  // Only the first call is checked; whether later notifiees still run once the entity has ended is
  // left open here.
  EXPECT_EQ(journal.calls.front(), "a");
  for (auto const* r : {a.ptr(), b.ptr(), c.ptr()}) EXPECT_EQ(r->notifier(), nullptr);
}

TEST_F(NotifieeTest, CallbackMayEndTheEntityByLettingGoOfIt) {
  auto a = join("a");
  auto const b = join("b", false, true);
  Thing* const raw = thing.ptr();
  thing = nullptr;  // a holds the last count
  a->action = [&] {
    // Gives back the last count, so the entity ends inside its own dispatch, before the notifiee
    // lets go of itself.
    a->notifierIs(nullptr);
    a = nullptr;  // and the notifiee itself, whose call is still running
  };
  raw->valueIs(1);
  EXPECT_EQ(journal.calls.front(), "a");
  // The entity ends first. The reference taken by the dispatch keeps the notifiee alive until its
  // callback has returned, and only then is it destroyed.
  EXPECT_EQ(journal.destroyed, (Names{"thing", "a"}));
  EXPECT_EQ(b->notifier(), nullptr);
}

// A notifiee that changes its notifier while it goes away: with no reference
// left but the dispatch's own it is not called, wherever it stands.
struct GoingCase {
  char const* name;
  std::size_t going;  // index in a, b, c
  // Selects the hook: whileDestroyed when true, whenUnreferenced when false.
  bool inDestructor;  // else while it hears its last reference go
};
void PrintTo(GoingCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeGoing : public NotifieeTest, public testing::WithParamInterface<GoingCase> {};

TEST_P(NotifieeGoing, IsNotCalledWhileItGoesAway) {
  std::vector<Qor::Ptr<Reactor>> held = {join("a"), join("b"), join("c")};
  // May be used only until the slot is cleared below; the label is copied for the same reason.
  Reactor& going = *held[GetParam().going];
  std::string const label = going.label();
  // A plain pointer in the hook adds no count; the fixture keeps the entity alive throughout.
  Thing* const notifier = thing.ptr();
  (GetParam().inDestructor ? going.whileDestroyed : going.whenUnreferenced) = [notifier] {
    notifier->valueIs(notifier->value() + 1);
  };
  held[GetParam().going] = nullptr;
  // Also shows that the hook ran once. Had the dispatch taken and released a reference in a way
  // that set it off again, the value would have gone beyond 1.
  EXPECT_EQ(thing->value(), 1);
  Names others = {"a", "b", "c"};
  std::erase(others, label);
  EXPECT_EQ(journal.calls, others);
  // One entry exactly: the dispatch started during the departure must not destroy the notifiee a
  // second time.
  EXPECT_EQ(journal.destroyed, Names{label});
  EXPECT_EQ(listed(), others);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotifieeGoing,
                         testing::Values(GoingCase{"FirstUnreferenced", 0, false},
                                         GoingCase{"MiddleUnreferenced", 1, false},
                                         GoingCase{"LastUnreferenced", 2, false},
                                         GoingCase{"FirstInDestructor", 0, true},
                                         GoingCase{"MiddleInDestructor", 1, true},
                                         GoingCase{"LastInDestructor", 2, true}),
                         [](testing::TestParamInfo<GoingCase> const& p) {
                           return std::string(p.param.name);
                         });

class NotifieeMany : public NotifieeTest, public testing::WithParamInterface<int> {};

TEST_P(NotifieeMany, AllAreCalledInOrder) {
  int const n = GetParam();
  std::vector<Qor::Ptr<Reactor>> held;
  Names expected;
  for (int i = 0; i < n; ++i) {
    held.push_back(join(numbered("n", std::size_t(i))));
    expected.push_back(numbered("n", std::size_t(i)));
  }
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, expected);
}

// 1 takes the path that walks without a copy, while 9 and above are more than the copy keeps
// inline.
INSTANTIATE_TEST_SUITE_P(Counts, NotifieeMany, testing::Values(1, 7, 8, 9, 16, 40));

// A list of one is walked without a copy of the list: what a callback may do
// there, and what the dispatch gives back.
struct LoneCase {
  char const* name;
  // Gets the test's own pointer by reference, so it can install hooks on the notifiee or let it go
  // before the change is made.
  std::function<void(Qor::Ptr<Reactor>& held)> arrange;
  Names calls;
  Names destroyed;
  std::size_t failures;
  // Either 0 or 1, and also used to work out the entity's expected reference count.
  unsigned listedAfter;
};
void PrintTo(LoneCase const& c, std::ostream* out) { *out << c.name; }

class NotifieeLone : public NotifieeTest, public testing::WithParamInterface<LoneCase> {};

TEST_P(NotifieeLone, IsHeldForItsCallAndReleasedAfter) {
  Qor::Ptr<Reactor> held = join("a");
  GetParam().arrange(held);
  // In the GoingAway case the value already became 1 while arrange dropped the notifiee, so this
  // writes an equal value and calls nobody.
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, GetParam().calls);
  EXPECT_EQ(journal.destroyed, GetParam().destroyed);
  ASSERT_EQ(journal.failures.size(), GetParam().failures);
  if (GetParam().failures) {
    EXPECT_EQ(journal.failures[0], std::make_pair(std::string("a"), Thing::valueId));
  }
  EXPECT_EQ(list().count(), GetParam().listedAfter);
  // The pointer is null in the cases where the notifiee has ended; otherwise its count must be
  // back to the test's own.
  if (held) {
    EXPECT_EQ(held->references(), 1u);
  }
  // A notifiee that is still listed is strong and holds one count, which makes 2; once it has
  // ended, 1 remains.
  EXPECT_EQ(thing->references(), GetParam().listedAfter + 1);  // the fixture's and a's
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifieeLone,
    testing::Values(LoneCase{"Plain", [](Qor::Ptr<Reactor>&) {}, {"a"}, {}, 0, 1},
                    LoneCase{"Throws",
                             [](Qor::Ptr<Reactor>& held) {
                               held->action = [] { throw std::runtime_error("lone"); };
                             },
                             {"a"},
                             {},
                             1,
                             1},
                    LoneCase{"EndsItselfWhileCalled",
                             [](Qor::Ptr<Reactor>& held) {
                               // The capture refers to the test's variable and not to the
                               // parameter itself, so it stays valid after arrange has returned.
                               held->action = [&held] {
                                 // Leaves the list first and then drops the last outside
                                 // reference, all while its own call is running.
                                 held->isRegisteredNotifieeIs(false);
                                 held = nullptr;
                               };
                             },
                             {"a"},
                             {"a"},
                             0,
                             0},
                    LoneCase{"GoingAway",
                             [](Qor::Ptr<Reactor>& held) {
                               // The static_cast holds because qorNotifierOf accepts nothing but a
                               // Thing.
                               Thing* const notifier = static_cast<Thing*>(held->notifier());
                               held->whenUnreferenced = [notifier] { notifier->valueIs(1); };
                               held = nullptr;
                             },
                             {},
                             {"a"},
                             0,
                             0},
                    LoneCase{"ChangesTheValueAgain",
                             [](Qor::Ptr<Reactor>& held) {
                               Thing* const notifier = static_cast<Thing*>(held->notifier());
                               held->action = [notifier] {
                                 // Each write starts a nested dispatch: the test writes 1, the
                                 // first call writes 2, the second writes 3, and the third finds 3
                                 // and stops. That makes three calls.
                                 if (notifier->value() < 3)
                                   notifier->valueIs(notifier->value() + 1);
                               };
                             },
                             {"a", "a", "a"},
                             {},
                             0,
                             1}),
    [](testing::TestParamInfo<LoneCase> const& p) { return std::string(p.param.name); });

// A failure of the lone notifiee's own report leaves the writer, and the
// reference that the dispatch took goes back.
TEST_F(NotifieeTest, LoneNotifieeWhoseReportFailsIsReleased) {
  class FailingReport : public Reactor {
   public:
    using Reactor::Reactor;
    // Throws out of the handler that is meant to receive the callback's failure, so the second
    // exception has nowhere to go but out of valueIs.
    void onNotificationException(Qor::AttributeId) override { throw std::logic_error("report"); }
  };
  // Made and joined by hand, since join builds a plain Reactor.
  auto const held = Qor::makePtr<FailingReport>("a", journal, false);
  held->notifierIs(thing);
  held->isRegisteredNotifieeIs(true);
  held->action = [] { throw std::runtime_error("lone"); };
  EXPECT_THROW(thing->valueIs(1), std::logic_error);
  // The value was stored before the call, and the exception does not undo it.
  EXPECT_EQ(thing->value(), 1);
  EXPECT_EQ(held->references(), 1u);
}

// With the thread-safety switch on, the counts change atomically, but each
// dispatch still calls everyone once and gives back what it took.
class NotifieeThreadSafe : public NotifieeTest, public testing::WithParamInterface<int> {
 protected:
  // The switch is static and shared by the whole process, so TearDown must turn it off again for
  // the tests that follow. The fixture's thing is made before it goes on and released after it
  // goes off; the notifiees of the test body live entirely in between.
  void SetUp() override { Qor::VFPtrInterface::enableThreadSafePointers = true; }
  void TearDown() override { Qor::VFPtrInterface::enableThreadSafePointers = false; }
};

TEST_P(NotifieeThreadSafe, CallsEachOnceAndReleasesItsReferences) {
  int const n = GetParam();
  std::vector<Qor::Ptr<Reactor>> held;
  Names expected;
  for (int i = 0; i < n; ++i) {
    held.push_back(join(numbered("n", std::size_t(i))));
    expected.push_back(numbered("n", std::size_t(i)));
  }
  // The last notifiee drops the first, which has been called by then, so nobody is missing from
  // the calls. With a single notifiee both are the same one, and it drops itself while it is being
  // called.
  held.back()->action = [&held] { held.front() = nullptr; };
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, expected);
  EXPECT_EQ(journal.destroyed, Names{"n0"});
  // Starts at 1 because slot 0 is empty by now; with one notifiee there is nothing left to check.
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_EQ(held[i]->references(), 1u);
}

// One notifiee, a few, and more than the copy keeps inline.
INSTANTIATE_TEST_SUITE_P(Counts, NotifieeThreadSafe, testing::Values(1, 3, 9));

TEST_F(NotifieeTest, ManyNotifieesChangingTheListWhileCalled) {
  // More than the snapshot keeps inline, so it is on the heap.
  constexpr int n = 20;
  std::vector<Qor::Ptr<Reactor>> held;
  for (int i = 0; i < n; ++i) held.push_back(join(numbered("n", std::size_t(i))));
  Qor::Ptr<Reactor> newcomer;
  // Here n11 is still waiting for its call and is skipped, whereas n14, which the next action only
  // unregisters, is still called.
  held[3]->action = [&] { held[11] = nullptr; };
  held[5]->action = [&] { held[14]->isRegisteredNotifieeIs(false); };
  held[7]->action = [] { throw std::runtime_error("seven"); };
  held[9]->action = [&] { newcomer = join("newcomer"); };
  // Runs last, when n0 has long been called, so n0 is destroyed but not missing from the calls.
  held[19]->action = [&] { held[0] = nullptr; };

  thing->valueIs(1);
  Names expected;
  for (int i = 0; i < n; ++i)
    if (i != 11) expected.push_back(numbered("n", std::size_t(i)));
  EXPECT_EQ(journal.calls, expected);
  // In the order of the drops: n3 lets go of n11 early in the round and n19 lets go of n0 at its
  // end.
  EXPECT_EQ(journal.destroyed, (Names{"n11", "n0"}));
  ASSERT_EQ(journal.failures.size(), 1u);
  EXPECT_EQ(journal.failures[0].first, "n7");
  // Three have left, n0, n11 and n14, and the newcomer has joined: 20 - 3 + 1 = 18.
  EXPECT_EQ(list().count(), unsigned(n - 3 + 1));
  EXPECT_EQ(labelOf(list().last()), "newcomer");
}

TEST_F(NotifieeTest, DeactivatedNotifieeComesBackAtTheTail) {
  auto const a = join("a");
  auto const b = join("b");
  auto const c = join("c");
  // Bound but never registered, to show that switching notification off and on again does not
  // register what was not registered before.
  auto const unregistered = make("unregistered");
  unregistered->notifierIs(thing);

  b->hasNotificationActiveIs(false);
  unregistered->hasNotificationActiveIs(false);
  EXPECT_FALSE(b->hasNotificationActive());
  // Switching off takes the notifiee off the list and also shows as unregistered.
  EXPECT_FALSE(b->isRegisteredNotifiee());
  EXPECT_EQ(listed(), (Names{"a", "c"}));
  thing->valueIs(1);
  EXPECT_EQ(journal.calls, (Names{"a", "c"}));

  b->hasNotificationActiveIs(true);
  unregistered->hasNotificationActiveIs(true);
  EXPECT_TRUE(b->hasNotificationActive());
  EXPECT_TRUE(b->isRegisteredNotifiee());
  EXPECT_FALSE(unregistered->isRegisteredNotifiee());
  // Switching on links it anew, so b does not get its old place between a and c back.
  EXPECT_EQ(listed(), (Names{"a", "c", "b"}));

  // Switching it on twice does not register it twice.
  b->hasNotificationActiveIs(true);
  EXPECT_EQ(list().count(), 3u);
  journal.calls.clear();
  thing->valueIs(2);
  EXPECT_EQ(journal.calls, (Names{"a", "c", "b"}));
}

}  // namespace
