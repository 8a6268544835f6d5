// The factories of the seven entity types that can be made alone. Each returns
// the new entity holding its only reference.
#pragma once

#include "Event/model/Config.h"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/CounterSource.h"
#include "Event/model/EventMgrPlugin.h"
#include "Event/model/Plugins.h"
#include "Event/model/Status.h"
#include "Event/model/Trigger.h"

namespace Event {

EVENT_API Qor::Ptr<Config> configFactory(Name name);
EVENT_API Qor::Ptr<Status> statusFactory(Name name);
EVENT_API Qor::Ptr<Plugins> pluginsFactory(Name name);
EVENT_API Qor::Ptr<Trigger> triggerFactory(Name name);
EVENT_API Qor::Ptr<CounterPluginStatus> counterPluginStatusFactory(Name name);
EVENT_API Qor::Ptr<CounterSource> counterSourceFactory(Name name);
EVENT_API Qor::Ptr<EventMgrPlugin> eventMgrPluginFactory(
    Name name, Qor::Ptr<CounterPluginStatus> const& counterStatus);

// The type objects of the enumerations.
EVENT_API Qor::QorType* _fwkType_ActionKind();
EVENT_API Qor::QorType* _fwkType_TriggerType();
EVENT_API Qor::QorType* _fwkType_CounterType();

}  // namespace Event
