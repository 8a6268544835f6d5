// Symbol visibility of the layer. Everything is hidden unless marked.
#pragma once

#define QOR_API __attribute__((visibility("default")))
#define QOR_HIDDEN __attribute__((visibility("hidden")))
