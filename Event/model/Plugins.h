// Plugins: the registered counter plug-ins, each under its own name.
//
// The collection holds a counted reference to each plug-in through a small
// record, and never becomes the plug-in's parent. Replacing the plug-in of a
// name keeps its record in place: neither the count nor the version changes.
#pragma once

#include "Event/Event.def"
#include "Event/model/EventMgrPlugin.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API Plugins : public Qor::Entity {
  EVENT_ENTITY_COMMON(Plugins)
  explicit Plugins(Name name);

  // The record of one registered plug-in.
  class EVENT_API QorPlugin : public Qor::PtrInterface {
   public:
    explicit QorPlugin(Qor::Ptr<EventMgrPlugin> plugin) : plugin_(std::move(plugin)) {}
    ~QorPlugin() override;
    Qor::Ptr<EventMgrPlugin> const& plugin() const noexcept { return plugin_; }
    EventMgrPlugin* fwkValue() const noexcept { return plugin_.ptr(); }
    Name fwkKey() const { return plugin_->name(); }
    Qor::Ptr<QorPlugin> const& fwkHmNext() const noexcept { return fwkHmNext_; }

   private:
    friend class Plugins;
    template <class, class, class>
    friend class Qor::HashMap;
    template <class, class>
    friend class Qor::HashMapVTable;
    void fwkHmNextIs(Qor::Ptr<QorPlugin> next) noexcept { fwkHmNext_ = std::move(next); }
    Qor::Ptr<EventMgrPlugin> plugin_;
    Qor::Ptr<QorPlugin> fwkHmNext_;
  };
  using PluginMap = Qor::HashMap<QorPlugin, Name, EventMgrPlugin>;
  static constexpr AttributeId pluginId = EVENT_PLUGIN_COLLECTION_ID;

  PluginMap const& plugin() const noexcept { return plugin_; }
  Qor::Ptr<EventMgrPlugin> plugin(Name name) const;
  // Files the plug-in under its name, or replaces the one filed there.
  void pluginIs(Qor::Ptr<EventMgrPlugin> const& plugin);
  // Files a record for a plug-in whose name is new (else NameInUseException).
  Qor::Ptr<QorPlugin> newPlugin(Qor::Ptr<EventMgrPlugin> const& plugin);
  Qor::Ptr<EventMgrPlugin> pluginDel(Name name);
  Qor::Ptr<EventMgrPlugin> pluginDel(PluginMap::Iterator& iterator);
  void pluginDelAll();
  void pluginNotify(Name name);

 private:
  PluginMap plugin_;
};

class EVENT_API Plugins::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(Plugins)
  virtual void onPlugin(Name);
  virtual void onPluginqorImmediate();
  virtual void onPlugin();
};
EVENT_NOTIFIEE(Plugins)

}  // namespace Event
