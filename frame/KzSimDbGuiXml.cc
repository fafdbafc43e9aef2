// The GUI's XML message of the install manager: the list of operating-system
// types (message 0xd000660, answered with a list of type 0xd000661).
#include <strings.h>

#include <atomic>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/xml/ev_gui_messages.h"
#include "rows/Db/Tbl/SimOperatingSystem.h"

namespace {

constexpr unsigned long kMsgGetOSTypeList = 0xd000660;

// Whether CNMessageBase::Initialize() has succeeded in this process; a
// failure leaves it false, so the next message tries again.
std::atomic<bool> g_guiInitialized{false};

// The type code of an operating-system type text: Windows 1, Netware 3,
// anything else 2.
int64_t OSTypeCode(const char* type) {
  if (strcasecmp(type, "Windows") == 0) return 1;
  if (strcasecmp(type, "Netware") == 0) return 3;
  return 2;
}

}  // namespace

long KZSimDb::onMsgGuiXmlHandler(MessageInfo* /*info*/, unsigned long, unsigned long, unsigned long,
                                 unsigned long type, std::string& xml) {
  static const char kTag[] = "KZSimDb::onMsgGuiXmlHandler";
  try {
    if (!g_guiInitialized.load()) {
      if (CNMessageBase::Initialize() != 0) {
        m_evMgr.Debug(kTag, "CNMessageBase init failed");
        return -1;
      }
      g_guiInitialized.store(true);
    }
    int result = -1;
    if (type == kMsgGetOSTypeList) {
      result = GetOSTypeListReq(xml);
    } else {
      m_evMgr.Debug(kTag, "Unknown type [%d]", static_cast<int>(type));
    }
    return result != 0 || xml.empty() ? -1 : 0;
  } catch (...) {
    return -1;
  }
}

int KZSimDb::GetOSTypeListReq(std::string& xml) {
  static const char kTag[] = "KZSimDb::GetOSTypeListReq";
  try {
    SimOperatingSystem table(nullptr);
    EVGui::GetOSTypeListResp reply;
    int position = 0;
    int code = 0;
    while ((code = getNextRow(&table, &position, 0, 0)) == 0) {
      const SimOperatingSystem_t* row = table.getDataPtr();
      EVGui::OSIdType item;
      item.setint64(1, 1, row->id, 0xd5d05f9, 0x342e1f);
      item.setint64(2, 2, OSTypeCode(row->Type), 0xd5d05f9, 0xe67f3e);
      const int added = reply.addToList(1, item);
      if (added != 0) {
        m_evMgr.Debug(kTag, "Failed to add OS id [%d] to the reply list. Error [%d]", row->id,
                      added);
        return -1;
      }
    }
    if (code != 100) {
      m_evMgr.Debug(kTag, "simOS::getOneRow() failed with error[%d][%s]", code,
                    table.getErrorStr(code));
      return -1;
    }
    if (reply.serializeUTF8(xml) != 0) {
      m_evMgr.Debug(kTag, "Output XML Message unserilization failed");
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
