// The package Event: the data model of an event manager.
//
// Handler configurations (Config), their run-time status (Status), the
// registered counter plug-ins (Plugins) and the trigger generation (Trigger)
// are counted entities whose every change reaches their notifiees in order.
#pragma once

#include "Event/attrlog/Adapters.h"
#include "Event/model/Config.h"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/CounterSource.h"
#include "Event/model/CounterValue.h"
#include "Event/model/Enumerations.h"
#include "Event/model/EventConfig.h"
#include "Event/model/EventMgrPlugin.h"
#include "Event/model/EventStatus.h"
#include "Event/model/Factories.h"
#include "Event/model/Plugins.h"
#include "Event/model/Status.h"
#include "Event/model/Trigger.h"
#include "Event/schema/Interfaces.h"
#include "Event/schema/References.h"
#include "Event/schema/Values.h"
