// The default bodies of a counter plug-in's operations: a trace record each.
#include <sstream>

#include "Event/model/EventMgrPlugin.h"
#include "Qor/core/Trace.h"

namespace Event {

namespace {

constexpr int traceLevel = 3;
constexpr char const* modelFile = "Event";

// The event manager's facility, made on first use.
Qor::TraceFacility* eventMgrTrace() {
  static Qor::TraceHandle const handle("EventMgr", false);
  return handle.facility();
}

void trace(char const* text, int line, char const* function) {
  Qor::TraceFacility* const facility = eventMgrTrace();
  bool const enabled = facility->enabled() && facility->levelEnabled(traceLevel);
  if (!enabled && !Qor::coverageStream_) return;
  std::ostringstream record;
  record << text;
  Qor::traceHelper(facility, "<unknown>", record, traceLevel, enabled, modelFile, line, function);
}

}  // namespace

EventMgrPlugin::EventMgrPlugin(Name name, Qor::Ptr<CounterPluginStatus> const& counterStatus)
    : Entity(std::move(name)), counterStatus_(counterStatus) {}

EventMgrPlugin::~EventMgrPlugin() { notifieeListDelAll(); }

// Each operation's record names the model file and the operation's line in it.
#define EVENT_TRACE_POINT(C, id, name, line)        \
  constexpr char const* name##Text = #C "::" #name; \
  constexpr int name##Line = line;
namespace {
EVENT_OPERATIONS_EventMgrPlugin(EVENT_TRACE_POINT)
}  // namespace
#undef EVENT_TRACE_POINT

void EventMgrPlugin::getCounterValue(String8, String8, Qor::Ptr<CounterValue> const& counterValue) {
  trace(getCounterValueText, getCounterValueLine, "getCounterValue");
  // With no value given there is nothing to mark.
  if (counterValue) counterValue->counterTypeIs(CounterType::counterError);
}

void EventMgrPlugin::registerCounter(String8, String8, Seconds const&) {
  trace(registerCounterText, registerCounterLine, "registerCounter");
}

void EventMgrPlugin::unregisterCounter(String8, String8, Seconds const&) {
  trace(unregisterCounterText, unregisterCounterLine, "unregisterCounter");
}

}  // namespace Event
