// Configures two handlers, hears every change to them, and asks a counter
// plug-in of its own for a value.
#include <Event/Event.h>

#include <iostream>

namespace {

// Hears the handlers that come and go, and every change of one handler.
class ConfigWatcher : public Event::Config::Notifiee {
 public:
  void onEvent(Qor::String8 handlerName) override {
    bool const present = bool(notifier()->event(handlerName));
    std::cout << "handler " << handlerName << (present ? " added\n" : " removed\n");
  }
};

class HandlerWatcher : public Event::EventConfig::Notifiee {
 public:
  void onDelay() override { std::cout << "  delay is now " << notifier()->delay() << " s\n"; }
  void onCommand() override { std::cout << "  command is now " << notifier()->command() << '\n'; }
};

// A counter plug-in overrides the three counter operations.
class UptimePlugin : public Event::EventMgrPlugin {
 public:
  using EventMgrPlugin::EventMgrPlugin;
  void getCounterValue(Qor::String8 source, Qor::String8 counterName,
                       Qor::Ptr<Event::CounterValue> const& value) override {
    std::cout << "plug-in asked for " << source << '/' << counterName << '\n';
    if (!value) return;  // a generic call may pass no value to fill
    value->counterTypeIs(Event::CounterType::counterU64);
    value->u64CounterIs(86400);
  }
};

}  // namespace

int main() {
  auto config = Event::configFactory("config");
  auto watcher = Qor::makePtr<ConfigWatcher>();
  watcher->isRegisteredNotifieeIs(true);
  watcher->notifierIs(config);

  auto boot = config->eventIs("on-boot", Event::TriggerType::onBoot, false, false, false, "",
                              Event::ActionKind::actionKindBash, "logger booted", 5.0, false, 10.0,
                              1, 0.0, 30.0, "", "", "", "", "", "", "");
  auto handlerWatcher = Qor::makePtr<HandlerWatcher>();
  handlerWatcher->isRegisteredNotifieeIs(true);
  handlerWatcher->notifierIs(boot);

  boot->delayIs(2.5);
  boot->delayIs(2.5);  // unchanged: nobody hears it
  boot->commandIs("logger booted again");
  config->eventDel("on-boot");

  auto status = Event::statusFactory("status");
  auto counters = status->counterPluginIs("uptime");
  auto plugins = Event::pluginsFactory("plugins");
  plugins->pluginIs(Qor::makePtr<UptimePlugin>("uptime", counters));

  auto value = Qor::makePtr<Event::CounterValue>();
  plugins->plugin("uptime")->getCounterValue("system", "uptime", value);
  // A caller by name may pass no value at all; the plug-in then fills none.
  plugins->plugin("uptime")->getCounterValue("system", "uptime", nullptr);
  std::cout << "uptime is " << value->u64Counter() << " s ("
            << Event::stringValue(value->counterType()) << ")\n";
  return 0;
}
