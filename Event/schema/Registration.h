// The registration of the package's schema with the layer.
//
// qorInitEvent describes every type of the package to the layer's global
// introspection reactor, at most once per process: the first time that it is
// called while the reactor is ready. Until then each call asks the reactor
// once and does nothing else. The type-object accessors call it while their
// object is missing, and the load-time initialiser once more at its end, so
// the schema is registered during loading or not at all. It is internal to
// the library.
#pragma once

__attribute__((visibility("hidden"))) void qorInitEvent();
