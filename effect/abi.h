// Calling conventions and export markers of the host boundary.
//
// The host is built by another compiler with the Windows x86 conventions: every
// KZEffect slot but slot 0, both exports and the host callback are stdcall (the
// effect pointer is the first stack argument, the callee pops); slot 0 is thiscall
// (object in ECX). On x86-64 there is one convention and the macros vanish.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define KZ_STDCALL __attribute__((stdcall))
#define KZ_THISCALL __attribute__((thiscall))
#else
#define KZ_STDCALL
#define KZ_THISCALL
#endif

#if defined(_WIN32)
#define KZ_EXPORT
#else
#define KZ_EXPORT __attribute__((visibility("default")))
#endif

// A window as the host sees it: an HWND on Windows, a headless window natively.
typedef void* WindowHandle;
