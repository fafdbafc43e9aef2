/*
 * Renders catalogue messages by number and passes them on as text, debug lines or events.
 * simLogEventNumber writes the rendered message to the debug log first and then, when a focus is
 * set, raises it as an event, which has to be initialised before the texts are streamed into it.
 * The host id and uname entries only log and return 0, leaving their argument untouched.
 */
#include <cstdio>
#include <string>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "platform/ev/ev.h"

int simGetEventMessage(unsigned long messageId, char* buffer, unsigned long size,
                       unsigned long argument) {
  if (buffer == nullptr) return 0;
  return EvEvent::evPrintf(static_cast<uint32_t>(messageId), buffer, size, argument);
}

void simLogEventNumber(unsigned long platformType, int severity, unsigned long messageId,
                       const char* text1, const char* text2) {
  try {
    const uint32_t id = static_cast<uint32_t>(messageId);
    char text[1024];
    // A message id that renders to nothing ends here, before any debug line or event.
    if (EvEvent::evPrintf(id, text, sizeof(text), 0) == 0) return;

    // The catalogue text is rendered with the texts as its arguments and
    // written verbatim: it is never used as a format.
    EvArgList args;
    // A null text1 still takes the first place when text2 is given, so that text2 stays the second
    // argument.
    if (text1 != nullptr || text2 != nullptr) args.push_back(EvArgText(text1));
    if (text2 != nullptr) args.push_back(EvArgText(text2));
    if (!args.empty()) EvGetLocText(id, args, text, sizeof(text));
    KZSimEvMgr manager;
    manager.Debug("Tarnwick", "%s", text);

    // Without a focus the debug line above is all that is written.
    if (KZPI_Focus::getFocus().empty()) return;
    EvEvent event;
    if (!event.initialize(EvEvent::getEventClientType(platformType), 0x389c59f, 0, nullptr, "")) {
      manager.Error("simLogEventNumber", "%s", "Is disabling Event Handling and continuing!");
      event.terminate();
      return;
    }
    if (text1 != nullptr) event << text1;
    if (text2 != nullptr) event << text2;
    switch (severity) {
      case 1:
        event.InfoEvent(id, -1, 0);
        break;
      case 2:
        event.MinorEvent(id, -1, 0);
        break;
      case 3:
        event.MajorEvent(id, -1, 0);
        break;
      case 4:
        event.CriticalEvent(id, -1, 0);
        break;
      // A severity outside 1 to 4 raises no event, though its debug line is already written.
      default:
        break;
    }
    event.terminate();
  } catch (...) {
  }
}

void _simDebugCallback(const char* text) {
  if (text == nullptr) return;
  char line[4096];
  EvDebug::printStringFormatted(line, sizeof(line), text);
  std::puts(line);
}

void _simProcessMessage(unsigned int, unsigned int, unsigned long, unsigned int) {}

namespace {

int InAndOut(const char* who) {
  try {
    KZSimEvMgr manager;
    manager.logIt(who, "Critical", "In", '\n');
    manager.logIt(who, "Critical", "Out", '\n');
  } catch (...) {
  }
  return 0;
}

}  // namespace

int sim_mdgethostid(long*) { return InAndOut("sim_mdgethostid"); }

int sim_mduname(md_utsname_s*) { return InAndOut("sim_mduname"); }

void simInitLogging(KZSimEvMgr& manager, const std::string& focus) {
  KZSim::simInitLogging(manager, focus);
}
