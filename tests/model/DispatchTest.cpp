// The scalar writers and the change dispatch behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Recorder.h"
#include "Settings.h"

namespace {

using test::Hold;
using test::listen;
using test::Log;

template <class E>
struct WriterCase {
  char const* callback;
  Qor::AttributeId id;
  std::function<void(E&)> write;        // a value other than the starting one
  std::function<bool(E const&)> holds;  // that value is stored
};

// Each case on a fresh entity: the first of two notifiees throws from the
// callback, which is reported to it with the attribute's id, and the second
// still hears the change; writing the same value again calls nobody.
template <class R, class E>
void checkWriters(std::function<Qor::Ptr<E>()> const& make,
                  std::vector<WriterCase<E>> const& cases) {
  for (WriterCase<E> const& c : cases) {
    SCOPED_TRACE(c.callback);
    Log log;
    Qor::Ptr<E> entity = make();
    auto a = listen<R>(entity.ptr(), log, "a");
    auto b = listen<R>(entity.ptr(), log, "b");
    a->hook = [](std::string const&) { throw std::runtime_error("refused"); };

    c.write(*entity);
    EXPECT_TRUE(c.holds(*entity));
    std::string const cb = c.callback;
    EXPECT_EQ(log, (Log{test::cat("a.", cb), test::cat("a.exception:", std::to_string(c.id)),
                        test::cat("b.", cb)}));

    log.clear();
    c.write(*entity);
    EXPECT_TRUE(c.holds(*entity));
    EXPECT_EQ(log, Log{});
  }
}

#define WRITER(C, name, cb, id, value)                        \
  WriterCase<Event::C> {                                      \
    cb, id, [](Event::C& e) { e.name##Is(value); },           \
        [](Event::C const& e) { return e.name() == (value); } \
  }

TEST(WriterTest, EventConfigWritersStoreAndNotifyWithTheirIds) {
  using Event::ActionKind;
  using Event::TriggerType;
  std::vector<WriterCase<Event::EventConfig>> const cases = {
      WRITER(EventConfig, triggerType, "onTriggerType", 259, TriggerType::onLogging),
      WRITER(EventConfig, operstatus, "onOperstatus", 260, true),
      WRITER(EventConfig, ip, "onIp", 261, true),
      WRITER(EventConfig, ip6, "onIp6", 262, true),
      WRITER(EventConfig, intfName, "onIntfName", 263, Qor::String8("eth0")),
      WRITER(EventConfig, actionKind, "onActionKind", 264, ActionKind::actionKindCli),
      WRITER(EventConfig, command, "onCommand", 265, Qor::String8("reboot")),
      WRITER(EventConfig, delay, "onDelay", 266, 2.5),
      WRITER(EventConfig, asynchronous, "onAsynchronous", 267, true),
      WRITER(EventConfig, timeout, "onTimeout", 268, 3.5),
      WRITER(EventConfig, thresholdCount, "onThresholdCount", 269, 7u),
      WRITER(EventConfig, threshold, "onThreshold", 270, 4.5),
      WRITER(EventConfig, pollInterval, "onPollInterval", 271, 5.5),
      WRITER(EventConfig, countersCondition, "onCountersCondition", 272, Qor::String8("a > 1")),
      WRITER(EventConfig, logRegex, "onLogRegex", 273, Qor::String8("^x")),
      WRITER(EventConfig, maintenanceUnitName, "onMaintenanceUnitName", 274, Qor::String8("u")),
      WRITER(EventConfig, maintenanceOper, "onMaintenanceOper", 275, Qor::String8("o")),
      WRITER(EventConfig, maintenanceStage, "onMaintenanceStage", 276, Qor::String8("s")),
      WRITER(EventConfig, maintenanceBgpPeer, "onMaintenanceBgpPeer", 277, Qor::String8("p")),
      WRITER(EventConfig, vrfName, "onVrfName", 278, Qor::String8("vrf1")),
  };
  checkWriters<test::EventConfigRecorder, Event::EventConfig>(
      [] { return test::makeEventConfig("h", "h"); }, cases);
}

TEST(WriterTest, EventStatusAndTriggerWritersStoreAndNotifyWithTheirIds) {
  std::vector<WriterCase<Event::EventStatus>> const cases = {
      WRITER(EventStatus, notificationCount, "onNotificationCount", 259, 1u),
      WRITER(EventStatus, lastNotificationTime, "onLastNotificationTime", 260, 1.25),
      WRITER(EventStatus, asynchronous, "onAsynchronous", 261, true),
      WRITER(EventStatus, delay, "onDelay", 262, 2.25),
      WRITER(EventStatus, actionCount, "onActionCount", 263, 3u),
      WRITER(EventStatus, lastActionTime, "onLastActionTime", 264, 3.25),
      WRITER(EventStatus, detectionCount, "onDetectionCount", 265, 4u),
      WRITER(EventStatus, lastDetectionTime, "onLastDetectionTime", 266, 4.25),
      WRITER(EventStatus, reacting, "onReacting", 267, true),
      WRITER(EventStatus, pastTimeout, "onPastTimeout", 268, true),
  };
  checkWriters<test::EventStatusRecorder, Event::EventStatus>(
      [] { return Qor::makePtr<Event::EventStatus>("h", "h"); }, cases);

  std::vector<WriterCase<Event::Trigger>> const triggerCases = {
      WRITER(Trigger, genId, "onGenId", 258, 0xffffffffu),
  };
  checkWriters<test::TriggerRecorder, Event::Trigger>([] { return Event::triggerFactory("t"); },
                                                      triggerCases);
}
#undef WRITER

TEST(WriterTest, TimesCompareAsFloatingPointNumbers) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    char const* what;
    double stored;
    double written;
    int notifications;  // over two writes of the value
    bool negativeAfter;
    bool nanAfter;
  };
  Case const cases[] = {
      {"a NaN equals nothing, not even itself", 0.0, nan, 2, false, true},
      {"-0 over +0 is no change", 0.0, -0.0, 0, false, false},
      {"+0 over -0 is no change", -0.0, 0.0, 0, true, false},
      {"a new number is stored once", 1.0, -1.0, 1, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    test::Settings settings;
    settings.delay = c.stored;
    auto handler = test::makeEventConfig("h", "h", settings);
    auto r = listen<test::EventConfigRecorder>(handler.ptr(), log);
    handler->delayIs(c.written);
    handler->delayIs(c.written);
    EXPECT_EQ(log.size(), std::size_t(c.notifications));
    EXPECT_EQ(std::signbit(handler->delay()), c.negativeAfter);
    EXPECT_EQ(std::isnan(handler->delay()), c.nanAfter);
  }
}

TEST(WriterTest, TextsCompareByTheirBytes) {
  Log log;
  auto handler = test::makeEventConfig("h", "h");
  auto r = listen<test::EventConfigRecorder>(handler.ptr(), log);
  handler->commandIs(Qor::String8(std::string("echo")));
  handler->commandIs(Qor::String8(std::string("echo")));  // another copy of the same bytes
  handler->commandIs(Qor::String8("Echo"));
  handler->commandIs(Qor::String8());
  EXPECT_EQ(log, (Log{"onCommand", "onCommand", "onCommand"}));
  EXPECT_TRUE(handler->command().empty());
}

// Every notifiee hears the change with the new value already stored, and
// the notifiees are called in list order.
TEST(DispatchTest, CallsNotifieesInListOrderAfterTheStore) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  auto c = listen<test::TriggerRecorder>(trigger.ptr(), log, "c");
  std::vector<unsigned> seen;
  for (auto* r : {a.ptr(), b.ptr(), c.ptr()})
    r->hook = [&seen, r](std::string const&) { seen.push_back(r->notifier()->genId()); };
  trigger->genIdIs(9);
  EXPECT_EQ(log, (Log{"a.onGenId", "b.onGenId", "c.onGenId"}));
  EXPECT_EQ(seen, (std::vector<unsigned>{9, 9, 9}));
}

TEST(DispatchTest, AStreamAdaptersNotifieeIsCalledFirst) {
  Log log;
  auto handler = test::makeEventConfig("h", "h");
  auto plain = listen<test::EventConfigRecorder>(handler.ptr(), log, "plain");
  auto stream = Qor::makePtr<test::EventConfigRecorder>(&log, "stream");
  stream->streamAdapter = true;
  stream->isRegisteredNotifieeIs(true);
  stream->notifierIs(handler);
  stream->isWeakReferenceIs(true);
  handler->ipIs(true);
  EXPECT_EQ(log, (Log{"stream.onIp", "plain.onIp"}));
}

TEST(DispatchTest, AnExceptionOfAnyTypeGoesToItsNotifiee) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  a->hook = [](std::string const&) { throw 42; };
  b->hook = [](std::string const&) { throw std::logic_error("no"); };
  EXPECT_NO_THROW(trigger->genIdIs(1));
  EXPECT_EQ(log, (Log{"a.onGenId", "a.exception:258", "b.onGenId", "b.exception:258"}));
}

// A failure of onNotificationException itself leaves the writer: the value
// stays, the notifiees after it are not called, nothing leaks.
TEST(DispatchTest, AFailingExceptionHandlerEndsTheDispatch) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  auto c = listen<test::TriggerRecorder>(trigger.ptr(), log, "c");
  b->hook = [](std::string const&) { throw std::runtime_error("first"); };
  b->exceptionHook = [] { throw std::runtime_error("second"); };
  EXPECT_THROW(trigger->genIdIs(5), std::runtime_error);
  EXPECT_EQ(trigger->genId(), 5u);
  EXPECT_EQ(log, (Log{"a.onGenId", "b.onGenId", "b.exception:258"}));
  // The snapshot released its references: each recorder is held once again.
  for (auto* r : {a.ptr(), b.ptr(), c.ptr()}) EXPECT_EQ(r->references(), 1u);
}

TEST(DispatchTest, ANotifieeDroppedByAnEarlierCallbackIsEndedUncalled) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  auto c = listen<test::TriggerRecorder>(trigger.ptr(), log, "c");
  b->logsDestruction = true;
  a->hook = [&b](std::string const&) { b = nullptr; };
  trigger->genIdIs(1);
  EXPECT_EQ(log, (Log{"a.onGenId", "~b", "c.onGenId"}));
  EXPECT_EQ(trigger->notifieeList().count(), 2u);
  log.clear();
  trigger->genIdIs(2);
  EXPECT_EQ(log, (Log{"a.onGenId", "c.onGenId"}));
}

TEST(DispatchTest, ANotifieeUnregisteredByAnEarlierCallbackHearsThisChangeOnly) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  a->hook = [&b](std::string const&) { b->isRegisteredNotifieeIs(false); };
  trigger->genIdIs(1);
  EXPECT_EQ(log, (Log{"a.onGenId", "b.onGenId"}));
  log.clear();
  trigger->genIdIs(2);
  EXPECT_EQ(log, (Log{"a.onGenId"}));
}

TEST(DispatchTest, ANotifieeRegisteredByACallbackHearsTheNextChange) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  Qor::Ptr<test::TriggerRecorder> late;
  a->hook = [&](std::string const&) {
    if (!late) late = listen<test::TriggerRecorder>(trigger.ptr(), log, "late");
  };
  trigger->genIdIs(1);
  EXPECT_EQ(log, (Log{"a.onGenId"}));
  log.clear();
  trigger->genIdIs(2);
  EXPECT_EQ(log, (Log{"a.onGenId", "late.onGenId"}));
}

// A callback that ends its own notifiee, by unregistering it and dropping
// the last reference, leaves the others to be called.
TEST(DispatchTest, ACallbackMayEndItsOwnNotifiee) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
  auto b = listen<test::TriggerRecorder>(trigger.ptr(), log, "b");
  a->logsDestruction = true;
  a->hook = [&a](std::string const&) {
    a->isRegisteredNotifieeIs(false);
    a = nullptr;
  };
  trigger->genIdIs(1);
  EXPECT_EQ(log, (Log{"a.onGenId", "~a", "b.onGenId"}));
  EXPECT_EQ(trigger->notifieeList().count(), 1u);
}

TEST(DispatchTest, ACallbackMayCallWritersAndTheDispatchesNest) {
  Log log;
  auto handler = test::makeEventConfig("h", "h");
  auto a = listen<test::EventConfigRecorder>(handler.ptr(), log, "a");
  auto b = listen<test::EventConfigRecorder>(handler.ptr(), log, "b");
  a->hook = [&handler](std::string const& line) {
    if (line == "onDelay") handler->timeoutIs(handler->delay() * 2);
  };
  handler->delayIs(3);
  EXPECT_EQ(log, (Log{"a.onDelay", "a.onTimeout", "b.onTimeout", "b.onDelay"}));
  EXPECT_EQ(handler->timeout(), 6.0);
}

// The entity goes while it notifies: the dispatch goes on with its snapshot,
// and the notifiees that were bound to it have no notifier afterwards.
TEST(DispatchTest, ACallbackMayDropTheLastReferenceToTheEntity) {
  Log log;
  auto handler = test::makeEventConfig("h", "h");
  auto a = listen<test::EventConfigRecorder>(handler.ptr(), log, "a", Hold::weak);
  auto b = listen<test::EventConfigRecorder>(handler.ptr(), log, "b", Hold::weak);
  ASSERT_EQ(handler->references(), 1u);
  Event::EventConfig* const raw = handler.ptr();
  a->hook = [&handler](std::string const& line) {
    if (line == "onDelay") handler = nullptr;
  };
  raw->delayIs(1);
  EXPECT_EQ(log, (Log{"a.onDelay", "a.onZeroReferences", "b.onZeroReferences", "b.onDelay"}));
  EXPECT_EQ(a->notifier(), nullptr);
  EXPECT_EQ(b->notifier(), nullptr);
}

// A notifiee whose last reference went, and which changes its notifier on
// its way out (when told, or from its destructor), is not called by that
// change, wherever it stands in the list: only the others are.
struct WritesWhenTold : test::TriggerRecorder {
  using TriggerRecorder::TriggerRecorder;
  void zeroReferencesIs(bool) override { notifier()->genIdIs(notifier()->genId() + 1); }
};
struct WritesWhenDestroyed : test::TriggerRecorder {
  using TriggerRecorder::TriggerRecorder;
  ~WritesWhenDestroyed() override { notifier()->genIdIs(notifier()->genId() + 1); }
};

TEST(DispatchTest, ANotifieeGoingAwayHearsNothingMore) {
  for (bool first : {true, false}) {
    for (bool fromDestructor : {false, true}) {
      SCOPED_TRACE(test::cat(first ? "first" : "second", fromDestructor ? ", destructor" : ""));
      Log log;
      auto trigger = Event::triggerFactory("t");
      Qor::Ptr<test::TriggerRecorder> a;
      if (!first) a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
      Qor::Ptr<test::TriggerRecorder> going =
          fromDestructor ? Qor::Ptr<test::TriggerRecorder>(
                               listen<WritesWhenDestroyed>(trigger.ptr(), log, "going"))
                         : Qor::Ptr<test::TriggerRecorder>(
                               listen<WritesWhenTold>(trigger.ptr(), log, "going"));
      if (first) a = listen<test::TriggerRecorder>(trigger.ptr(), log, "a");
      auto c = listen<test::TriggerRecorder>(trigger.ptr(), log, "c");
      going = nullptr;
      EXPECT_EQ(log, (Log{"a.onGenId", "c.onGenId"}));
      EXPECT_EQ(trigger->genId(), 1u);
      EXPECT_EQ(trigger->notifieeList().count(), 2u);
    }
  }
}

TEST(DispatchTest, ZeroReferencesIsNotifiesWhateverItsArgument) {
  for (bool argument : {true, false}) {
    Log log;
    auto status = Event::statusFactory("s");
    auto a = listen<test::StatusRecorder>(status.ptr(), log, "a");
    auto b = listen<test::StatusRecorder>(status.ptr(), log, "b");
    a->hook = [](std::string const&) { throw std::runtime_error("x"); };
    status->zeroReferencesIs(argument);
    EXPECT_EQ(log, (Log{"a.onZeroReferences", "a.exception:5", "b.onZeroReferences"}));
  }
}

TEST(DispatchTest, IsNondestructingIsNotifiesOnlyAChange) {
  Log log;
  auto plugins = Event::pluginsFactory("p");
  // Without notifiees the state changes all the same.
  plugins->isNondestructingIs(true);
  EXPECT_TRUE(plugins->isNondestructing());
  plugins->isNondestructingIs(false);
  EXPECT_FALSE(plugins->isNondestructing());

  auto a = listen<test::PluginsRecorder>(plugins.ptr(), log, "a");
  a->hook = [](std::string const&) { throw std::runtime_error("x"); };
  plugins->isNondestructingIs(true);
  EXPECT_TRUE(plugins->isNondestructing());
  plugins->isNondestructingIs(true);
  EXPECT_EQ(log, (Log{"a.onIsNondestructing", "a.exception:6"}));
  log.clear();
  plugins->isNondestructingIs(false);
  EXPECT_FALSE(plugins->isNondestructing());
  plugins->isNondestructingIs(false);
  EXPECT_EQ(log, (Log{"a.onIsNondestructing", "a.exception:6"}));
}

}  // namespace
