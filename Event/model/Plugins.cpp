// The plug-in registry.
#include "Event/model/Plugins.h"

#include "Event/model/Collection.h"
#include "Qor/core/Exception.h"

namespace Event {

namespace {
// The cast picks the overload that takes a name, since onPlugin also exists without parameters.
constexpr auto onPluginKeyed =
    static_cast<void (Plugins::NotifieeConst::*)(Name)>(&Plugins::NotifieeConst::onPlugin);

void requirePlugin(Qor::Ptr<EventMgrPlugin> const& plugin) {
  if (!plugin)
    Qor::throwRangeException(
        "null _plugin parameter to mutator for Event::Plugins::plugin not allowed\"");
}
}  // namespace

Plugins::Plugins(Name name) : Entity(std::move(name)) {}

// The map then releases every record, and so every plug-in, telling nobody.
Plugins::~Plugins() { notifieeListDelAll(); }

Plugins::QorPlugin::~QorPlugin() = default;

Qor::Ptr<EventMgrPlugin> Plugins::plugin(Name name) const {
  QorPlugin const* const record = plugin_[name];
  return record ? record->plugin_ : nullptr;
}

// Setting the plug-in already filed returns early and notifies nobody. A replacement has the same
// name as the old plug-in, so the record's key stays valid while its pointer changes.
void Plugins::pluginIs(Qor::Ptr<EventMgrPlugin> const& plugin) {
  requirePlugin(plugin);
  Name const name = plugin->name();
  if (QorPlugin* const record = plugin_[name]) {
    if (record->plugin_ == plugin) return;
    record->plugin_ = plugin;
  } else {
    newPlugin(plugin);
  }
  pluginNotify(name);
}

// Does not notify; pluginIs does that itself after calling it.
Qor::Ptr<Plugins::QorPlugin> Plugins::newPlugin(Qor::Ptr<EventMgrPlugin> const& plugin) {
  requirePlugin(plugin);
  Name const name = plugin->name();
  if (plugin_[name]) detail::throwKeyInUse(*this, pluginId, name);
  auto record = Qor::makePtr<QorPlugin>(plugin);
  plugin_.insert(record.ptr());
  return record;
}

Qor::Ptr<EventMgrPlugin> Plugins::pluginDel(Name name) {
  QorPlugin* const record = plugin_[name];
  if (!record) return nullptr;
  // Keeps the record alive past its removal, since the plug-in is still read from it after the
  // callbacks have run.
  Qor::Ptr<QorPlugin> const held(record);
  plugin_.remove(record);
  pluginNotify(name);
  return held->plugin_;
}

// If "a" was deleted and registered again, the map holds a different record for "a"; the stale
// iterator then gets null and the new registration stays.
Qor::Ptr<EventMgrPlugin> Plugins::pluginDel(PluginMap::Iterator& iterator) {
  QorPlugin* const record = iterator.record();
  // The record that an iterator still holds may have left the map already.
  if (!record || plugin_[record->fwkKey()] != record) return nullptr;
  return pluginDel(record->fwkKey());
}

void Plugins::pluginDelAll() {
  // Going through pluginDel makes each removal notify under its own name.
  detail::deleteAll(*this, plugin_, [this](PluginMap::Iterator& it) { pluginDel(it); });
}

void Plugins::pluginNotify(Name name) { notify(pluginId, onPluginKeyed, name); }

void Plugins::NotifieeConst::onPlugin(Name) {}
void Plugins::NotifieeConst::onPluginqorImmediate() {}
void Plugins::NotifieeConst::onPlugin() {}

}  // namespace Event
