// Layout of everything the host shares with the module, checked where the host lives:
// the 32-bit Windows build.
#pragma once
#include <cstddef>

#include "effect/host_callback.h"
#include "effect/kz_effect.h"
#include "effect/pin_buffer.h"

// These PinFormat checks sit outside the platform guard, so every build that includes this header
// enforces them. A field added, resized or moved in the shared struct stops compilation instead of
// letting the two sides read different bytes.
static_assert(sizeof(PinFormat) == 60, "PinFormat is 60 bytes");
static_assert(offsetof(PinFormat, flags) == 4 && offsetof(PinFormat, reservedByte) == 8 &&
                  offsetof(PinFormat, length) == 12 && offsetof(PinFormat, length2) == 16,
              "PinFormat field offsets");

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4, "32-bit build");
// Offset 4 for flags holds only with 4-byte pointers, as data fills bytes 0 to 3; hence the 32-bit
// guard.
static_assert(offsetof(PinBuffer, data) == 0 && offsetof(PinBuffer, flags) == 4 &&
                  offsetof(PinBuffer, length) == 12,
              "PinBuffer field offsets");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The vtable pointer takes bytes 0 to 3, so the first field starts at 4.
static_assert(offsetof(KZEffect, m_hostCallback) == 4, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostReserved) == 8, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostFlag) == 20, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostArg1) == 24, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostWordA) == 28, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostWordB) == 32, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostArg2) == 36, "KZEffect layout");
static_assert(offsetof(KZEffect, m_hostWordC) == 40, "KZEffect layout");
// The total size is fixed too, so state of the module's own belongs in derived classes.
static_assert(sizeof(KZEffect) == 44, "KZEffect size");
#pragma GCC diagnostic pop
#endif
