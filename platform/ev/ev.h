// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// The event library stand-in in one include: events (EvEvent), debug logs
// (EvDebug, EvDebugFileInstance), message texts (EvGetLocText,
// EvGetTextRaw) and, for tests, the recorder (kzplatform::EventRecorder).
#ifndef KZ_PLATFORM_EV_H_
#define KZ_PLATFORM_EV_H_

#include "platform/ev/ev_debug.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_message.h"
#include "platform/ev/ev_recorder.h"

#endif  // KZ_PLATFORM_EV_H_
