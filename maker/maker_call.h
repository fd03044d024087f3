/* Calling convention and symbol visibility shared by the camera maker's libraries. */
#ifndef MAKER_CALL_H
#define MAKER_CALL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MAKER_CALL __stdcall
#if defined(MAKER_BUILD)
#define MAKER_EXPORT __declspec(dllexport) /* linked with --kill-at: exported under the plain name */
#else
#define MAKER_EXPORT
#endif
#else
#define MAKER_CALL
#define MAKER_EXPORT __attribute__((visibility("default")))
#endif

#endif
