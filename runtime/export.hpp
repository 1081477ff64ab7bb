// Marks a function as one of the library's exports (C linkage, default visibility).
#pragma once

#define KV_EXPORT extern "C" __attribute__((visibility("default")))
