// Symbol visibility of the layer. Everything is hidden unless marked.
#pragma once

#define QOR_API __attribute__((visibility("default")))
#define QOR_HIDDEN __attribute__((visibility("hidden")))
// Forces a small function inline wherever it is called. The dispatch of a
// change relies on it: the model's units are large enough that the compiler
// stops inlining there, and its fast path is then a chain of calls.
#define QOR_INLINE [[gnu::always_inline]] inline
