// The generic interfaces of entities: binding, scalar access and the
// reporting of changes, deferred or not.
#include <gtest/gtest.h>

#include <Event/Event.h>

#include <algorithm>
#include <concepts>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support.h"

namespace {

using Qor::GenericIf;
using Op = GenericIf::Op;

// Makes a handler with fixed values, of which the delay of 5.0 is the one most tests compare
// against. The Config is changed by this, so a listener already attached to it hears the new name
// under 258.
Qor::Ptr<Event::EventConfig> makeHandler(Qor::Ptr<Event::Config> const& config,
                                         char const* name = "handler-1") {
  return config->eventIs(name, Event::TriggerType::onBoot, false, false, false, "eth0",
                         Event::ActionKind::actionKindBash, "true", 5.0, false, 10.0, 1, 0.0, 30.0,
                         "", "", "", "", "", "", "");
}

// Starts from the object alone: the type comes from the object itself, so an EventConfig passed as
// a plain pointer still gets its own typed interface.
Qor::Ptr<GenericIf> interfaceOn(Qor::PtrInterface* object, bool isConst = false) {
  return Qor::QorType::genericIf(object, isConst);
}

// What a change handler hears: "id" or "id:key".
struct Heard {
  std::vector<std::string> reports;
  // The handler captures this object by pointer, so a Heard has to stay where it is for as long as
  // the interface can still report.
  void attachTo(GenericIf& gi) {
    gi.changeHandlerIs([this](Qor::AttributeId id, Qor::Ptr<GenericIf const> const& key) {
      // A scalar change has no key and is noted as "266"; a change in a collection carries the
      // member's key and is noted as "258:handler-2".
      reports.push_back(key ? std::to_string(id) + ":" + key->strRep().str() : std::to_string(id));
    });
  }
};

TEST(EntityInterface, WrapsItsEntityAndRegistersOnlyItsAdapter) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  // Taken as a baseline, because the Config and the local pointer already hold references of their
  // own.
  std::uint32_t const before = handler->references();
  {
    // The inner block ends the interface's life, so that the checks after it can show both the
    // registration and the reference being given back.
    auto gi = interfaceOn(handler.ptr());
    auto* typed = dynamic_cast<Event::EventConfig::GenericIf_*>(gi.ptr());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->obj(), handler.ptr());
    EXPECT_EQ(typed->type(), Event::EventConfig::_fwkType());
    EXPECT_EQ(handler->notifieeList().count(), 1u);  // the adapter, not the interface
    EXPECT_EQ(handler->references(), before + 1);    // the interface counts, the adapter not
    EXPECT_FALSE(typed->isRegisteredNotifiee());
  }
  EXPECT_EQ(handler->notifieeList().count(), 0u);
  EXPECT_EQ(handler->references(), before);
}

// Asking Config's type for an interface on a Status raises nothing. The result is a Config
// interface that holds no object, and the Status gains no notifiee.
TEST(EntityInterface, OfAnotherClassWrapsNothing) {
  auto status = Event::statusFactory("status");
  auto gi = Event::Config::_fwkType()->genericIf_(status.ptr(), false);
  auto* typed = dynamic_cast<Event::Config::GenericIf_*>(gi.ptr());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->obj(), nullptr);
  EXPECT_EQ(status->notifieeList().count(), 0u);
}

TEST(EntityInterface, ScalarGetAndSetGoThroughTheWriter) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr());
  Qor::AttributeId const delay = Event::EventConfig::delayId;

  auto got = gi->attributeOp({delay, Op::get}, nullptr, nullptr);
  EXPECT_EQ(Qor::valueOf<double>(*got), 5.0);
  EXPECT_FALSE(got->isConst());

  // A set answers null, so success shows only in the absence of an exception and in the entity's
  // new value.
  EXPECT_EQ(gi->attributeOp({delay, Op::set}, nullptr, Qor::valueIf(2.5)), nullptr);
  EXPECT_EQ(handler->delay(), 2.5);
  EXPECT_EQ(Qor::valueOf<double>(*got), 5.0) << "a get answers a copy";

  // The handler's name can be read like any other scalar, although a set of it is refused in the
  // table further down.
  auto kind = gi->attributeOp({Event::EventConfig::handlerNameId, Op::get}, nullptr, nullptr);
  EXPECT_EQ(Qor::valueOf<Qor::String8>(*kind), Qor::String8("handler-1"));
}

// Refused requests, each changing nothing.
struct Refusal {
  char const* name;
  Qor::AttributeId attribute;
  GenericIf::AttributeOp::OpId op;
  bool isConst;
  bool withKey;
  bool withValue;
  char const* failure;
};

class EntityInterfaceRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(EntityInterfaceRefusal, RaisesAndChangesNothing) {
  Refusal const& r = GetParam();
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr(), r.isConst);
  Heard heard;
  heard.attachTo(*gi);
  auto key = r.withKey ? Qor::valueIf(Qor::String8("k")) : nullptr;
  // The value differs from the handler's delay of 5.0, so a set that slipped through would be seen
  // both in the delay and in the reports.
  auto value = r.withValue ? Qor::valueIf(7.0) : nullptr;
  EXPECT_EQ(schematest::failureOf([&] {
              gi->attributeOp({r.attribute, r.op}, key, value);
            }),
            r.failure);
  EXPECT_EQ(handler->delay(), 5.0);
  EXPECT_TRUE(heard.reports.empty());
}

// The row with id 999 shows the order of checks: on a const interface a modifying operation is
// refused before the id is looked up. A missing value is reported under the attribute's name,
// "type: delay".
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityInterfaceRefusal,
    testing::Values(Refusal{"SetOnConst", 266, Op::set, true, false, true,
                            "const: attempting to modify a const instance"},
                    Refusal{"DeleteOnConstUnknownId", 999, Op::del, true, false, false,
                            "const: attempting to modify a const instance"},
                    Refusal{"GetWithKey", 266, Op::get, false, true, false,
                            "bad index: no key is taken by delay"},
                    Refusal{"SetWithoutValue", 266, Op::set, false, false, false, "type: delay"},
                    Refusal{"SetOfTheKey", 258, Op::set, false, false, true,
                            "not supported: handlerName does not support operation 128"},
                    Refusal{"CountOfAScalar", 266, Op::count, false, false, false,
                            "not supported: delay does not support operation 1"},
                    Refusal{"UnknownOperation", 266, 300, false, false, false,
                            "not supported: delay does not support operation 300"}),
    [](testing::TestParamInfo<Refusal> const& param) { return std::string(param.param.name); });

TEST(EntityInterface, SetWithAValueOfAnotherTypeChangesNothing) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr());
  // An unsigned 7 is not converted to the double that the attribute holds. The types have to match
  // exactly, and the old delay stays.
  EXPECT_THROW(gi->attributeOp({266, Op::set}, nullptr, Qor::valueIf(7u)), Qor::TypeException);
  EXPECT_EQ(handler->delay(), 5.0);
}

TEST(EntityInterface, ConstInterfaceAnswersConstValues) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr(), true);
  EXPECT_TRUE(gi->attributeOp({266, Op::get}, nullptr, nullptr)->isConst());
  EXPECT_TRUE(gi->clone()->isConst());
}

// Setting the delay to 1.0 twice gives one report, since the second call changes nothing. Adding
// and deleting "handler-2" gives the same text twice: a report says which key was touched, not
// whether the member came or went, so a listener has to look it up.
TEST(EntityInterface, ReportsEveryChangeOfItsEntity) {
  auto config = Event::configFactory("config");
  auto gi = interfaceOn(config.ptr());
  auto handler = makeHandler(config);  // not yet heard: made before the interface? no, after
  auto hgi = interfaceOn(handler.ptr());
  Heard onConfig, onHandler;
  // Attached only now, so the making of the first handler is not among the Config's reports.
  onConfig.attachTo(*gi);
  onHandler.attachTo(*hgi);

  handler->delayIs(1.0);
  handler->delayIs(1.0);
  handler->isNondestructingIs(true);  // heard, never reported
  makeHandler(config, "handler-2");
  config->eventDel("handler-2");
  EXPECT_EQ(onHandler.reports, (std::vector<std::string>{"266"}));
  EXPECT_EQ(onConfig.reports, (std::vector<std::string>{"258:handler-2", "258:handler-2"}));
  handler->isNondestructingIs(false);
}

TEST(EntityInterface, DeferredChangesComeBackWhenDelivered) {
  auto config = Event::configFactory("config");
  auto gi = interfaceOn(config.ptr());
  Heard heard;
  heard.attachTo(*gi);

  // From here on changes are noted but not passed on. A single deferred change keeps its key and
  // comes back as "258:a".
  gi->deferredIs(true);
  makeHandler(config, "a");
  EXPECT_TRUE(heard.reports.empty());
  gi->deliverDeferred();
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"258:a"}));

  heard.reports.clear();
  // However many, they come back as one report without a key: the pending
  // count stops at its top and never wraps back to one or none.
  int made = 0;
  // The numbers lie around multiples of 256. In a count that wrapped there, 256 changes would look
  // like none and 257 like a single one with a key; each must give the bare "258" instead.
  for (int const deferred : {255, 256, 257, 512, 513}) {
    heard.reports.clear();
    // Asked for anew in each round, so no round depends on what the delivery before it did to this
    // switch.
    gi->deferredIs(true);
    // The counter runs on through all the rounds, so the first uses "h0" to "h254" and the next
    // begins at "h255". A repeated name would find an existing member and add nothing to defer.
    for (int i = 0; i < deferred; ++i) makeHandler(config, ("h" + std::to_string(made++)).c_str());
    gi->deliverDeferred();
    EXPECT_EQ(heard.reports, (std::vector<std::string>{"258"})) << deferred << " deferred";
  }
}

// A report that fails while deferred changes come back is written out, as
// that of a change as it happens is, and the other deferred changes are still
// reported: one of each collection of Status (every attribute noted), or one
// scalar alone.
TEST(EntityInterface, AFailingReportOfAReplayIsWrittenOutAndLosesNoOtherChange) {
  auto status = Event::statusFactory("status");
  // The cast to the typed interface is needed to reach the adapter, whose pending counts are
  // checked below.
  auto gi = Qor::ptrCast<Event::Status::GenericIf_>(interfaceOn(status.ptr()));
  std::vector<std::string> reports;
  gi->changeHandlerIs([&](Qor::AttributeId id, Qor::Ptr<GenericIf const> const& key) {
    reports.push_back(key ? std::to_string(id) + ":" + key->strRep().str() : std::to_string(id));
    // The report is recorded before the throw, so the failed one is counted too. Only the first
    // fails, which leaves the second free to show that the replay went on.
    if (reports.size() == 1) throw std::runtime_error("handler failed");
  });
  gi->deferredIs(true);
  status->eventIs("a");
  status->counterPluginIs("p");

  // Capturing has to start before the delivery, as the failure is written to the error stream
  // during that call and does not reach the caller as an exception.
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(gi->deliverDeferred());
  std::string const written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports, (std::vector<std::string>{"258:a", "259:p"}));
  EXPECT_NE(written.find("entity /status, attribute event (258): handler failed"),
            std::string::npos)
      << written;
  // The pending counts are cleared even for the collection whose report failed. The failed change
  // is therefore not tried again, which the second delivery confirms.
  EXPECT_EQ(gi->adapter()->eventPending.count, 0u);
  EXPECT_EQ(gi->adapter()->counterPluginPending.count, 0u);
  gi->deliverDeferred();
  EXPECT_EQ(reports.size(), 2u) << "nothing is left over";

  // The second half takes the other path, where just one scalar was noted. The handler throws each
  // time it is called, so a count of 1 shows that the report was made and not repeated.
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto onHandler = interfaceOn(handler.ptr());
  int failures = 0;
  onHandler->changeHandlerIs([&](Qor::AttributeId, Qor::Ptr<GenericIf const> const&) {
    ++failures;
    throw std::runtime_error("handler failed");
  });
  onHandler->deferredIs(true);
  handler->delayIs(1.0);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(onHandler->deliverDeferred());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("attribute delay (266): handler failed"),
            std::string::npos);
  EXPECT_EQ(failures, 1);
}

TEST(EntityInterface, DeferredScalarsOfSeveralAttributesComeBackEach) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr());
  Heard heard;
  heard.attachTo(*gi);
  gi->deferredIs(true);
  handler->delayIs(1.0);
  // A second attribute is what makes this case: with more than one scalar noted, the replay no
  // longer picks out a single one. The checks therefore look for the two ids and do not compare
  // the whole list.
  handler->commandIs("false");
  gi->deliverDeferred();
  // Every attribute is replayed: those two are reported, with the rest.
  EXPECT_NE(std::find(heard.reports.begin(), heard.reports.end(), "266"), heard.reports.end());
  EXPECT_NE(std::find(heard.reports.begin(), heard.reports.end(), "265"), heard.reports.end());
}

TEST(EntityInterface, WithoutEntityRefusesAccessByNamingTheClass) {
  // With no object to take the type from, the interface has to be made from the class's own type
  // object.
  auto gi = Event::EventStatus::_fwkType()->genericIf_(nullptr, false);
  try {
    gi->attributeOp({Event::EventStatus::delayId, Op::get}, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (Qor::TypeException const& e) {
    // The exception carries the bare class name. The "type: " seen in other tests is put in front
    // by failureOf.
    EXPECT_STREQ(e.what(), "EventStatus");
  }
}

TEST(EntityInterface, TurningTheAdapterOffTurnsTheInterfaceOffAndBack) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = Qor::ptrCast<Event::EventConfig::GenericIf_>(interfaceOn(handler.ptr()));
  Heard heard;
  heard.attachTo(*gi);

  // The switch is thrown on the adapter, and the interface has to follow. While off, the adapter
  // is out of the handler's list, so the change to 1.0 is lost and does not come back later.
  gi->adapter()->hasNotificationActiveIs(false);
  EXPECT_FALSE(gi->hasNotificationActive());
  EXPECT_EQ(handler->notifieeList().count(), 0u);
  handler->delayIs(1.0);
  EXPECT_TRUE(heard.reports.empty());

  // Takes a place in the list while the adapter is out of it. Without this second notifiee, the
  // adapter would be last after rejoining wherever it was put in.
  auto other = Qor::makePtr<Event::EventConfig::Notifiee>();  // joins meanwhile
  other->isRegisteredNotifieeIs(true);
  other->notifierIs(handler);
  gi->hasNotificationActiveIs(true);
  EXPECT_EQ(handler->notifieeList().last(), gi->adapter()) << "back at the tail";
  handler->delayIs(2.0);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));
}

TEST(EntityInterface, AfterItsEntityHeardItsLastReferenceOnlyTurningOnRestoresReports) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr());
  Heard heard;
  heard.attachTo(*gi);
  // Called directly while the handler is still referenced, so only the notice is simulated: the
  // handler lives on and can be changed below. The notice alone turns the interface off.
  handler->zeroReferencesIs(true);
  EXPECT_FALSE(gi->hasNotificationActive());
  handler->delayIs(1.0);
  EXPECT_TRUE(heard.reports.empty());
  gi->hasNotificationActiveIs(true);
  handler->delayIs(2.0);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));
}

TEST(EntityInterface, AZombieForwardsNothingAndRevivedFollowsItsAdapter) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = Qor::ptrCast<Event::EventConfig::GenericIf_>(interfaceOn(handler.ptr()));
  Heard heard;
  heard.attachTo(*gi);

  // Marking the interface marks its adapter too and takes it out of the list. The change made in
  // this state is dropped, so the one report found after the revival belongs to the change to 2.0.
  gi->qorDoZombieReactors(true);
  EXPECT_TRUE(gi->qorMarkedForDeletion());
  EXPECT_TRUE(gi->adapter()->qorMarkedForDeletion());
  EXPECT_EQ(handler->notifieeList().count(), 0u);
  handler->delayIs(1.0);

  gi->qorDoZombieReactors(false);
  EXPECT_EQ(handler->notifieeList().count(), 1u) << "the adapter rejoins";
  EXPECT_TRUE(gi->hasNotificationActive()) << "the interface follows its adapter";
  handler->delayIs(2.0);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));

  // Revived, the interface's own switch turns the pair off and on again.
  gi->hasNotificationActiveIs(false);
  EXPECT_FALSE(gi->adapter()->hasNotificationActive());
  EXPECT_EQ(handler->notifieeList().count(), 0u);
  handler->delayIs(3.0);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));
  gi->hasNotificationActiveIs(true);
  handler->delayIs(4.0);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266", "266"}));
}

// However the adapter is revived or switched, the interface takes its state,
// so that the interface's own switch turns the pair off again.
TEST(EntityInterface, TheInterfaceFollowsItsAdapterByEveryRoute) {
  using Interface = Event::EventConfig::GenericIf_;
  // A route is one way to bring the pair back to an active state. Its lambdas capture nothing,
  // which is why a plain function pointer can hold them.
  struct Route {
    char const* name;
    void (*apply)(Interface& gi);
  };
  Route const routes[] = {
      {"the interface revived",
       [](Interface& gi) {
         gi.qorDoZombieReactors(true);
         gi.qorDoZombieReactors(false);
       }},
      {"the adapter revived by itself",
       [](Interface& gi) {
         gi.adapter()->qorDoZombieReactors(true);
         gi.adapter()->qorDoZombieReactors(false);
       }},
      {"the adapter revived, the interface still marked",
       [](Interface& gi) {
         // Only the adapter is unmarked here, so the interface has to take over its active state
         // while still being marked itself.
         gi.qorDoZombieReactors(true);
         gi.adapter()->qorDoZombieReactors(false);
       }},
      {"the adapter of a zombie turned on",
       [](Interface& gi) {
         // Nothing is unmarked on this route; turning the adapter on is enough to make both
         // active.
         gi.qorDoZombieReactors(true);
         gi.adapter()->hasNotificationActiveIs(true);
       }},
  };
  for (Route const& route : routes) {
    SCOPED_TRACE(route.name);
    // Each route gets a Config, handler and interface of its own, so neither the reports nor the
    // list entries of one route can carry over to the next.
    auto config = Event::configFactory("config");
    auto handler = makeHandler(config);
    auto gi = Qor::ptrCast<Interface>(interfaceOn(handler.ptr()));
    Heard heard;
    heard.attachTo(*gi);
    route.apply(*gi);
    // This is the condition for the rest: if a route left the adapter off, comparing the interface
    // with it would say nothing about following.
    ASSERT_TRUE(gi->adapter()->hasNotificationActive());
    EXPECT_TRUE(gi->hasNotificationActive());
    handler->delayIs(1.0);
    EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));

    // Switching off from the interface's side works only if the interface knew that it was on,
    // which is why its own state must not lag behind the adapter's.
    gi->hasNotificationActiveIs(false);
    EXPECT_FALSE(gi->adapter()->hasNotificationActive());
    EXPECT_EQ(handler->notifieeList().count(), 0u);
    handler->delayIs(2.0);
    EXPECT_EQ(heard.reports.size(), 1u) << "switched off, it reports nothing";
  }
}

TEST(EntityInterface, GoingAwayTakesTheAdapterOutOfTheListAtOnce) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = Qor::ptrCast<Event::EventConfig::GenericIf_>(interfaceOn(handler.ptr()));
  // This reference keeps the adapter alive after its interface is gone, so its state can still be
  // examined. It does not keep the interface alive.
  Qor::Ptr<Event::EventConfig::GenericIf_::GenericIf_Adapter_> const kept(gi->adapter());
  // Drops the last reference to the interface. The adapter has to leave the handler's list and
  // forget its notifier at this point, not when it is itself destroyed.
  gi = nullptr;
  EXPECT_EQ(handler->notifieeList().count(), 0u);
  EXPECT_EQ(kept->notifier(), nullptr);
  handler->delayIs(3.0);  // reaches nobody, and touches no freed interface
}

// Both attributes are declared by Entity, yet the refusal names Trigger, the class whose type
// object made the interface. Get and set are each checked.
TEST(EntityInterface, InheritedAttributesOfNoEntityAreRefusedNamingTheClass) {
  auto gi = Event::Trigger::_fwkType()->genericIf_(nullptr, false);
  EXPECT_EQ(schematest::failureOf([&] {
              gi->attributeOp({Qor::Entity::nameId, Op::get}, nullptr, nullptr);
            }),
            "type: Trigger");
  EXPECT_EQ(
      schematest::failureOf([&] {
        gi->attributeOp({Qor::Entity::isNondestructingId, Op::set}, nullptr, Qor::valueIf(true));
      }),
      "type: Trigger");
}

TEST(EntityInterface, AttributeIdsByName) {
  auto status = Event::statusFactory("status");
  auto gi = interfaceOn(status->eventIs("x").ptr());
  // An attribute inherited from Entity is found by name through the derived class's interface. An
  // unknown name throws instead of giving some reserved id.
  EXPECT_EQ(gi->attributeId("isNondestructing"), 6u);
  EXPECT_THROW(gi->attributeId("noSuchAttribute"), Qor::TypeException);
}

TEST(EntityInterface, ACloneHasItsOwnAdapterAndOutlivesTheOriginal) {
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto gi = interfaceOn(handler.ptr());
  auto clone = gi->clone();
  // Two interfaces mean two adapters in the list. Dropping the original below removes just its
  // own, and the clone goes on reporting.
  EXPECT_EQ(handler->notifieeList().count(), 2u);
  Heard heard;
  heard.attachTo(*clone);
  gi = nullptr;
  EXPECT_EQ(handler->notifieeList().count(), 1u);
  handler->delayIs(1.5);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"266"}));
}

// Code written from the interface's own names compiles for every class: the
// const clone of a typed interface, and an adapter made, and pointed back,
// with counted pointers.
#define EVENT_NAMED_SIGNATURES(C)                                                               \
  static_assert(requires(Event::C::GenericIf_ const& gi) {                                      \
    { gi.clone() } -> std::same_as<Qor::Ptr<GenericIf const>>;                                  \
  });                                                                                           \
  static_assert(requires(Qor::Ptr<Event::C> const& e, Qor::Ptr<Event::C::GenericIf_> const& gi, \
                         Event::C::GenericIf_::GenericIf_Adapter_& adapter) {                   \
    {                                                                                           \
      Event::C::GenericIf_::GenericIf_Adapter_::GenericIf_Adapter_Is(e, gi)                     \
      } -> std::same_as<Qor::Ptr<Event::C::GenericIf_::GenericIf_Adapter_>>;                    \
    Event::C::GenericIf_::GenericIf_Adapter_(e, gi);                                            \
    adapter.qorReactorAdapterIs(gi);                                                            \
  });
// Expands the checks for each class in the list. They are settled at compile time, so a class that
// lacks one of the signatures stops the build.
EVENT_ENTITY_CLASSES(EVENT_NAMED_SIGNATURES)
#undef EVENT_NAMED_SIGNATURES

TEST(EntityInterface, ItsNamedSignaturesDoWhatTheySay) {
  using If = Event::EventConfig::GenericIf_;
  auto config = Event::configFactory("config");
  auto handler = makeHandler(config);
  auto const gi = Qor::ptrCast<If>(interfaceOn(handler.ptr(), true));
  // Called through a const reference, clone() gives a pointer to a const interface, the form that
  // is checked here.
  If const& typed = *gi;
  Qor::Ptr<GenericIf const> const copy = typed.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.ptr(), gi.ptr());
  EXPECT_TRUE(copy->isConst());
  EXPECT_EQ(dynamic_cast<If const&>(*copy).obj(), handler.ptr());
  EXPECT_EQ(handler->notifieeList().count(), 2u) << "the copy's own adapter";

  // An adapter made by hand joins the handler's list at the tail, as a third entry beside those of
  // the interface and its copy.
  auto const adapter = If::GenericIf_Adapter_::GenericIf_Adapter_Is(handler, gi);
  EXPECT_EQ(adapter->qorReactorAdapter(), gi);
  EXPECT_EQ(adapter->notifier(), handler.ptr());
  EXPECT_EQ(handler->notifieeList().last(), adapter.ptr());
  auto const other = Qor::ptrCast<If>(interfaceOn(handler.ptr()));
  // Pointing the adapter at another interface changes only where it forwards to; null then
  // detaches it from any.
  adapter->qorReactorAdapterIs(other);
  EXPECT_EQ(adapter->qorRawReactor(), other.ptr());
  adapter->qorReactorAdapterIs(nullptr);
  EXPECT_EQ(adapter->qorReactorAdapter(), nullptr);
}

// An entity's type object reads the text form of a reference: the entity's
// full name in the root directory, or "null".
TEST(EntityInterface, TypeObjectMakesOneFromTheTextOfAReference) {
  auto config = Event::configFactory("textConfig");
  // The type object looks the name up in the root directory, so the Config has to be entered there
  // before its full name can be turned back into a reference.
  Qor::Dir::root().entityIs(config);
  Qor::String8 const name = config->fullName();
  Qor::QorType* const type = Event::Config::_fwkType();

  EXPECT_EQ(schematest::entityOf(type->genericIf(name, false)), config.ptr());
  EXPECT_TRUE(type->genericIf(name, true)->isConst());
  // The text "null" is a valid reference to nothing: it gives an interface without an entity and
  // raises no failure.
  EXPECT_EQ(schematest::entityOf(type->genericIf(Qor::String8("null"), false)), nullptr);
  // The name is found, but it belongs to a Config while Status's type was asked. That is a range
  // failure, not an interface without an entity.
  std::string const wrongClass =
      schematest::failureOf([&] { Event::Status::_fwkType()->genericIf(name, false); });
  EXPECT_EQ(wrongClass.rfind("range: ", 0), 0u) << wrongClass;
  // The column is the length of the part already read. If the full name is "/textConfig", which
  // has 11 characters, the trailing " x" is reported as junk at column 11.
  EXPECT_EQ(schematest::failureOf([&] { type->genericIf(Qor::String8(name.str() + " x"), false); }),
            "range: junk at column " + std::to_string(name.view().size()) + " deserializing " +
                name.str() + " x");
  // The root directory is shared by the whole process, so the entry is taken out again to keep it
  // from other tests.
  Qor::Dir::root().entityDel(name);
}

}  // namespace
