// Keeps a copy of the model in another process. The parent configures two
// handlers, updates their status and registers a counter plug-in; the child
// it forks follows copies over a Unix socket and prints each change as it
// arrives. The run fails unless the copy ends equal to its source.
#include <Event/Event.h>
#include <Qor/attrlog/Link.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Qor::NboAttrLog::Link;

// The publisher's last change: once the copy has it, it has everything.
constexpr Event::U32 lastGeneration = 1;

struct Model {
  Qor::Ptr<Event::Config> config = Event::configFactory("config");
  Qor::Ptr<Event::Status> status = Event::statusFactory("status");
  Qor::Ptr<Event::Plugins> plugins = Event::pluginsFactory("plugins");
  Qor::Ptr<Event::Trigger> trigger = Event::triggerFactory("trigger");
};

// Waits until the socket is ready, then moves what it can both ways; false
// once the peer has closed.
bool exchange(Link& link, int fd) {
  pollfd ready{fd, short(POLLIN | (link.output().empty() ? 0 : POLLOUT)), 0};
  // No run may hang: ten seconds of silence end it.
  if (poll(&ready, 1, 10000) == 0) throw std::runtime_error("the peer fell silent");
  return link.exchange(fd);
}

// The four roots as text, the same on both sides when the copy is equal.
std::string dump(Model const& model);

// ---------------------------------------------------------------- the publisher

std::string publish(int fd) {
  Model model;
  Link link(Link::Side::initiator, "follower");
  link.publish(model.config);
  link.publish(model.status);  // before Plugins: a plug-in refers to a member of Status
  link.publish(model.plugins);
  link.publish(model.trigger);
  // Sends what the changes so far owe the follower.
  auto const flush = [&] {
    while (!link.output().empty())
      if (!exchange(link, fd)) throw std::runtime_error("the follower left early");
  };

  model.config->eventIs("on-boot", Event::TriggerType::onBoot, false, false, false, "",
                        Event::ActionKind::actionKindBash, "logger booted", 5.0, false, 10.0, 1,
                        0.0, 30.0, "", "", "", "", "", "", "");
  model.config->eventIs("on-link", Event::TriggerType::onIntf, true, false, false, "Ethernet1",
                        Event::ActionKind::actionKindCli, "show interfaces", 0.0, true, 10.0, 1,
                        0.0, 30.0, "", "", "", "", "", "", "");
  flush();
  model.config->event("on-boot")->delayIs(2.5);
  flush();

  model.status->eventIs("on-boot")->actionCountIs(1);
  flush();
  auto const onLink = model.status->eventIs("on-link");
  for (Event::U32 flap = 1; flap <= 3; ++flap) {
    onLink->notificationCountIs(flap);
    onLink->actionCountIs(flap);
    flush();
  }

  auto const counters = model.status->counterPluginIs("uptime");
  auto const source = counters->counterSourcesIs("system");
  source->counterNamesEnq("uptime");
  source->counterNamesEnq("load");
  flush();
  model.plugins->pluginIs(Qor::makePtr<Event::EventMgrPlugin>("uptime", counters));
  flush();

  model.trigger->genIdIs(lastGeneration);
  flush();
  while (exchange(link, fd)) continue;  // until the follower has closed
  return dump(model);
}

// ---------------------------------------------------------------- the follower

std::vector<Qor::Ptr<Qor::PtrInterface>> watchers;  // the follower's notifiees

template <class Watcher, class Entity>
void watch(Qor::Ptr<Entity> const& entity) {
  auto const watcher = Qor::makePtr<Watcher>();
  watcher->isRegisteredNotifieeIs(true);
  watcher->notifierIs(entity);
  watchers.push_back(watcher);
}

class HandlerWatcher : public Event::EventConfig::Notifiee {
  void onDelay() override {
    std::cout << "config " << notifier()->handlerName() << ": delay " << notifier()->delay()
              << " s\n";
  }
};

class ConfigWatcher : public Event::Config::Notifiee {
  void onEvent(Qor::String8 name) override {
    auto const handler = notifier()->event(name);
    std::cout << "config " << name << (handler ? ": added\n" : ": removed\n");
    if (handler) watch<HandlerWatcher>(handler);
  }
};

class HandlerStatusWatcher : public Event::EventStatus::Notifiee {
  void onNotificationCount() override {
    std::cout << "status " << notifier()->handlerName() << ": notified "
              << notifier()->notificationCount() << " times\n";
  }
  void onActionCount() override {
    std::cout << "status " << notifier()->handlerName() << ": acted " << notifier()->actionCount()
              << " times\n";
  }
};

class SourceWatcher : public Event::CounterSource::Notifiee {
  void onCounterNames(Event::U32 index) override {
    std::cout << "status: counter " << index << " of " << notifier()->name() << " is "
              << notifier()->counterNames(index) << '\n';
  }
};

class CountersWatcher : public Event::CounterPluginStatus::Notifiee {
  void onCounterSources(Qor::Name name) override {
    auto const source = notifier()->counterSources(name);
    std::cout << "status: counter source " << name << (source ? " added\n" : " removed\n");
    if (source) watch<SourceWatcher>(source);
  }
};

class StatusWatcher : public Event::Status::Notifiee {
  void onEvent(Qor::String8 name) override {
    auto const handler = notifier()->event(name);
    std::cout << "status " << name << (handler ? ": added\n" : ": removed\n");
    if (handler) watch<HandlerStatusWatcher>(handler);
  }
  void onCounterPlugin(Qor::Name name) override {
    auto const counters = notifier()->counterPlugin(name);
    std::cout << "status: counters of plug-in " << name << (counters ? " added\n" : " removed\n");
    if (counters) watch<CountersWatcher>(counters);
  }
};

class PluginsWatcher : public Event::Plugins::Notifiee {
  void onPlugin(Qor::Name name) override { std::cout << "plugins: " << name << " registered\n"; }
};

class TriggerWatcher : public Event::Trigger::Notifiee {
  void onGenId() override { std::cout << "trigger: generation " << notifier()->genId() << '\n'; }
};

std::string follow(int fd) {
  Model copy;
  watch<ConfigWatcher>(copy.config);
  watch<StatusWatcher>(copy.status);
  watch<PluginsWatcher>(copy.plugins);
  watch<TriggerWatcher>(copy.trigger);
  Link link(Link::Side::acceptor, "publisher");
  link.follow(copy.config);
  link.follow(copy.status);
  link.follow(copy.plugins);
  link.follow(copy.trigger);
  while (copy.trigger->genId() != lastGeneration)
    if (!exchange(link, fd)) throw std::runtime_error("the publisher left early");
  watchers.clear();
  return dump(copy);
}

// Every setting is named by its row in Event/Event.def.
std::string dump(Model const& model) {
  std::ostringstream out;
#define SETTING(C, id, name, Cap, Type) out << ' ' << #name << '=' << member->name();
  for (Event::EventConfig* member : model.config->event()) {
    out << "config " << member->handlerName() << ':';
    EVENT_SCALARS_EventConfig(SETTING)
    out << '\n';
  }
  for (Event::EventStatus* member : model.status->event()) {
    out << "status " << member->handlerName() << ':';
    EVENT_SCALARS_EventStatus(SETTING)
    out << '\n';
  }
#undef SETTING
  for (Event::CounterPluginStatus* counters : model.status->counterPlugin())
    for (Event::CounterSource* source : counters->counterSources()) {
      out << "counters " << counters->name() << '/' << source->name() << ':';
      for (auto const& name : source->counterNames())
        out << ' ' << name->qor_index() << '=' << name->value();
      out << '\n';
    }
  for (Event::EventMgrPlugin* plugin : model.plugins->plugin()) {
    auto const& counters = plugin->counterStatus();
    bool const inStatus = counters && counters == model.status->counterPlugin(counters->name());
    out << "plug-in " << plugin->name() << ": counterStatus "
        << (inStatus ? "in status" : "elsewhere") << '\n';
  }
  out << "trigger: genId=" << model.trigger->genId() << '\n';
  return out.str();
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  return text;
}

}  // namespace

int main() {
  // The two processes talk over a connected pair of Unix sockets; the
  // follower also hands its dump back through a pipe, to be compared.
  int sockets[2], copyDump[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || pipe(copyDump) != 0) {
    perror("stream");
    return 1;
  }
  try {
    pid_t const child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
      close(sockets[0]);
      close(copyDump[0]);
      std::string const copy = follow(sockets[1]);
      std::cout << "\nthe copy:\n" << copy;
      return write(copyDump[1], copy.data(), copy.size()) == ssize_t(copy.size()) ? 0 : 1;
    }
    close(sockets[1]);
    close(copyDump[1]);
    std::string const source = publish(sockets[0]);
    std::string const copy = readAll(copyDump[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || copy != source) {
      std::cerr << "stream: the copy differs; its source is:\n" << source;
      return 1;
    }
    std::cout << "the copy is equal to its source\n";
    return 0;
  } catch (std::exception const& failure) {
    // One write, as both processes may fail at once.
    std::cerr << "stream: " + std::string(failure.what()) + '\n';
    return 1;
  }
}
