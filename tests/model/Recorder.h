// Recording notifiees for the model's tests.
//
// A recorder writes one line per callback into a log shared by the test:
// "onDelay", "onEvent:h1", "exception:266", each prefixed with the
// recorder's tag ("a.onDelay") when it has one. After writing, a callback
// runs the recorder's hook, through which a test makes the callback throw,
// drop a neighbour, register a newcomer or call a writer.
#pragma once

#include <Event/Event.h>
#include <Qor/attrlog/StreamAdapter.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test {

using Log = std::vector<std::string>;

// Joins texts. Spelt out rather than "text" + std::string(), which makes g++
// 12 warn wrongly at -O3.
template <class... T>
std::string cat(T const&... parts) {
  std::string out;
  (out += ... += parts);
  return out;
}

// The names that the model file's rows use.
using Event::Name;
using Event::String8;
using Event::U32;

class RecorderCore {
 public:
  RecorderCore(Log* log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  std::string const& tag() const noexcept { return tag_; }

  // Run after every callback but onNotificationException, with the line
  // written (without the tag).
  std::function<void(std::string const&)> hook;
  // Run by onNotificationException after it wrote its line.
  std::function<void()> exceptionHook;
  // The recorder then serves a stream adapter, and so stands at the head of
  // its notifier's list.
  bool streamAdapter = false;
  // The recorder's destruction then writes "~tag".
  bool logsDestruction = false;

 protected:
  void write(std::string const& line) {
    log_->push_back(tag_.empty() ? line : cat(tag_, ".", line));
  }
  void record(std::string const& line) {
    write(line);
    // A copy: the hook may replace itself.
    if (auto const run = hook) run(line);
  }
  void recordException(Qor::AttributeId id) {
    write(cat("exception:", std::to_string(id)));
    if (auto const run = exceptionHook) run();
  }
  void recordDestruction() {
    if (logsDestruction) log_->push_back(cat("~", tag_));
  }

 private:
  Log* log_;
  std::string tag_;
};

// What every recorder hears, whatever its class.
template <class Base>
class Recording : public Base, public RecorderCore {
 public:
  Recording(Log* log, std::string tag) : RecorderCore(log, std::move(tag)) {}
  ~Recording() override { recordDestruction(); }

  // A recorder that serves a stream adapter answers one as its reactor.
  Qor::Ptr<Qor::PtrInterface> qorReactor() const override {
    if (!streamAdapter) return Base::qorReactor();
    static Qor::Ptr<Qor::Entity::QorNboAttrLogSa> const adapter =
        Qor::makePtr<Qor::Entity::QorNboAttrLogSa>(0u, 0u, nullptr, nullptr);
    return adapter;
  }
  void onNotificationException(Qor::AttributeId id) override { recordException(id); }
  void onNotificationException() override { write("exception"); }
  void onZeroReferences() override { record("onZeroReferences"); }
  void onIsNondestructing() override { record("onIsNondestructing"); }
};

#define TEST_RECORD_SCALAR(C, id, name, Cap, Type) \
  void on##Cap() override { record("on" #Cap); }
// All three callbacks of a collection, so that a test sees a call of the
// two that the model must not call.
#define TEST_RECORD_OWNED(C, id, name, Cap, Member, Key)                      \
  void on##Cap(Key key) override { record(cat("on" #Cap ":", key.view())); }  \
  void on##Cap##qorImmediate() override { record("on" #Cap "qorImmediate"); } \
  void on##Cap() override { record("on" #Cap "()"); }

class TriggerRecorder : public Recording<Event::Trigger::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_SCALARS_Trigger(TEST_RECORD_SCALAR)
};

class EventConfigRecorder : public Recording<Event::EventConfig::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_SCALARS_EventConfig(TEST_RECORD_SCALAR)
};

class EventStatusRecorder : public Recording<Event::EventStatus::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_SCALARS_EventStatus(TEST_RECORD_SCALAR)
};

class EventMgrPluginRecorder : public Recording<Event::EventMgrPlugin::Notifiee> {
 public:
  using Recording::Recording;
};

class ConfigRecorder : public Recording<Event::Config::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_OWNED_Config(TEST_RECORD_OWNED)
};

class StatusRecorder : public Recording<Event::Status::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_OWNED_Status(TEST_RECORD_OWNED)
};

class CounterPluginStatusRecorder : public Recording<Event::CounterPluginStatus::Notifiee> {
 public:
  using Recording::Recording;
  EVENT_OWNED_CounterPluginStatus(TEST_RECORD_OWNED)
};

class PluginsRecorder : public Recording<Event::Plugins::Notifiee> {
 public:
  using Recording::Recording;
  void onPlugin(Qor::Name name) override { record(cat("onPlugin:", name.view())); }
  void onPluginqorImmediate() override { record("onPluginqorImmediate"); }
  void onPlugin() override { record("onPlugin()"); }
};

class CounterSourceRecorder : public Recording<Event::CounterSource::Notifiee> {
 public:
  using Recording::Recording;
  void onCounterNamesMetadata() override { record("onCounterNamesMetadata"); }
  void onCounterNames(Event::U32 index) override {
    record(cat("onCounterNames:", std::to_string(index)));
  }
  void onCounterNamesqorImmediate() override { record("onCounterNamesqorImmediate"); }
  void onCounterNames() override { record("onCounterNames()"); }
};

#undef TEST_RECORD_SCALAR
#undef TEST_RECORD_OWNED

enum class Hold { strong, weak };

// A new recorder, registered and bound to the entity in the order the
// layer's adapters use; a weak one then holds no count on the entity.
template <class R>
Qor::Ptr<R> listen(Qor::PtrInterface const* entity, Log& log, std::string tag = {},
                   Hold hold = Hold::strong) {
  Qor::Ptr<R> recorder = Qor::makePtr<R>(&log, std::move(tag));
  recorder->isRegisteredNotifieeIs(true);
  recorder->notifierIs(Qor::Ptr<Qor::PtrInterface const>(entity));
  if (hold == Hold::weak) recorder->isWeakReferenceIs(true);
  return recorder;
}

// The tags of the entity's notifiees, in list order.
inline std::vector<std::string> listOrder(Qor::Entity const& entity) {
  std::vector<std::string> tags;
  Qor::NotifieeList const& list = entity.notifieeList();
  for (auto const* n = list.first(); n; n = Qor::NotifieeList::next(n)) {
    auto const* recorder = dynamic_cast<RecorderCore const*>(n);
    tags.push_back(recorder ? recorder->tag() : "?");
  }
  return tags;
}

}  // namespace test
