// The message debug dump: one overload per structure, each writing the
// structure's title and one line per field to the debug log at dump level 2.
//
// Numbers are printed with their own widths (the visible text is that of the
// plain "%d" and "0x%08X" forms). Inline texts are printed only up to their
// field's size, and lists only up to their array's length, whatever a peer
// put in the structure. Credentials are never printed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "KzSim/ETsnprintf.h"
#include "KzSim/KzSim.h"
#include "platform/ev/ev.h"

namespace {

// One writer serves one dump: the constructor puts out the title, and each helper call afterwards
// writes one labelled line, so call order is the order in the log. The helper is chosen by the
// field's form: a number by width and sign, Text for an inline array, LText for a pointer with a
// length, PText for a pointer to terminated text. Line is private, so the formats stay inside this
// class and field contents reach vsnprintf as arguments.
class DumpWriter {
 public:
  // The second argument is a single blank, so the title "SIM TessaryReq" comes out as "1   SIM
  // TessaryReq: " with a space after the colon.
  explicit DumpWriter(const char* title) { Line("1   %s:%s", title, " "); }

  // Signedness decides what is shown: a field holding -1 prints as -1 here, while the same bits
  // through U32 print as 4294967295.
  void I32(const char* label, int v) { Line("        %s = %d", label, v); }
  void I64(const char* label, long v) { Line("        %s = %ld", label, v); }
  void U32(const char* label, unsigned int v) { Line("        %s = %u", label, v); }
  // Takes unsigned long so that wide ids arrive whole. Where long has 64 bits, 4294967297 sent
  // through U32 would be narrowed at the call and print as 1, with nothing in the log to show it.
  void U64(const char* label, unsigned long v) { Line("        %s = %lu", label, v); }
  // Eight digits are a minimum, padded with zeros: 0x9b prints as 0x0000009B and 0x40000c4 as
  // 0x040000C4, while a larger value takes more digits. Used for error codes and for some ids and
  // types.
  void Hex(const char* label, unsigned long v) { Line("        %s = 0x%08lX", label, v); }
  // N is deduced from the array, so the bound follows the structure's declaration by itself, and a
  // char pointer does not match and fails to compile. strnlen stops at the first NUL or at N: an
  // 8-byte field filled with 8 characters and no NUL prints those 8 and nothing beyond.
  template <size_t N>
  void Text(const char* label, const char (&field)[N]) {
    Line("        %s = %.*s", label, static_cast<int>(strnlen(field, N)), field);
  }
  // Null prints as the word (null), because %s with a null pointer is undefined in C. There is no
  // length to stop at, so the text must be NUL-terminated.
  void PText(const char* label, const char* text) {
    Line("        %s = %s", label, text != nullptr ? text : "(null)");
  }
  // An owned text with its length: no further than that length.
  void LText(const char* label, const char* text, unsigned int len) {
    // Tested before strnlen, which must not be handed a null pointer even when the length is 0.
    if (text == nullptr) {
      Line("        %s = (null)", label);
      return;
    }
    // The shorter of the length and the distance to the first NUL wins: "node1" with length 3
    // prints as "nod", and with length 64 as "node1". A length of 0 gives an empty value after the
    // equals sign.
    Line("        %s = %.*s", label, static_cast<int>(strnlen(text, len)), text);
  }

 private:
  // The attribute lets the compiler check arguments against the format; the positions are 2 and 3
  // because the hidden this pointer counts as the first.
  void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // One line holds at most 2047 characters plus the terminator; vsnprintf cuts a longer one, so
    // a huge text field loses its tail and no bytes are written past the array.
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    // Level 1 is what the event object receives; the decision that a dump needs level 2 was taken
    // earlier, in SIM_DUMP_BEGIN.
    ev_.debug(1, text);
  }

  // Belongs to the writer, so it is built and destroyed with each dump that passes the level test,
  // and not at all when dumping is off.
  EvEvent ev_;
};

// The fields the pre-install requests share; the network password at 824
// is never printed.
template <typename T>
void PreInstallFields(DumpWriter& w, const T* m) {
  // Works for the three request versions because they spell these fields alike; a version that
  // renames one stops compiling rather than printing something else. The extra fields of version 4
  // are written by its own overload after this call.
  w.U64("PlatformType", m->PlatformType);
  w.U64("SystemOSId", m->SystemOSId);
  w.Text("ClientName", m->ClientName);
  w.Text("HostName", m->HostName);
  w.Text("DataPipeInterfaceName", m->DataPipeInterfaceName);
  w.Text("Release", m->Release);
  w.PText("InstallDirectory", m->InstallDirectory);
}

// For replies that carry Status and LastError under exactly these names; Status is passed as int.
// Replies that use ErrorCode, lower-case names or an unsigned status write their own lines, so
// check the field names before calling this for a new structure.
template <typename T>
void StatusAndLastError(DumpWriter& w, const T* m) {
  w.I32("Status", m->Status);
  w.Hex("LastError", m->LastError);
}

// Takes the embedded OS block itself, not the message, so that the lookup requests and the dock
// reply can share it. The enclosing overload writes its own fields around this call.
void OSInfoFields(DumpWriter& w, const SIM_OS_Info_t& os) {
  w.Text("systemName", os.systemName);
  w.Text("nodeName", os.nodeName);
  w.Text("release", os.release);
  w.Text("osVersion", os.osVersion);
  w.Text("idNumber", os.idNumber);
  w.Text("machine", os.machine);
}

// Shared by the three versions of the AAT request and by the database request, some of which then
// add a field of their own, such as UserID or InstanceName.
template <typename T>
void PreConfigAATFields(DumpWriter& w, const T* m) {
  w.U64("ApplicationAgentType", m->ApplicationAgentType);
  w.U64("ArchiveGroupNameId", m->ArchiveGroupNameId);
  w.Text("ClientName", m->ClientName);
  w.Text("HostName", m->HostName);
  w.Text("Release", m->Release);
  w.PText("InstallDirectory", m->InstallDirectory);
}

// These replies name the field status in lower case and print no last error, so StatusAndLastError
// cannot serve them.
template <typename T>
void SystemOSLookupRspFields(DumpWriter& w, const T* m) {
  w.I32("status", m->status);
  w.U64("systemOSId", m->systemOSId);
  w.U64("hardwareId", m->hardwareId);
  w.U64("hardwareVendorId", m->hardwareVendorId);
  w.U64("osId", m->osId);
  w.Text("hardwareVendor", m->hardwareVendor);
  w.Text("hardwareName", m->hardwareName);
}

}  // namespace

// Every overload starts the same way: nothing is read unless level 2 is on.
#define SIM_DUMP_BEGIN(title)                      \
  if (m == nullptr || !isSIMDebugLevel(2)) return; \
  DumpWriter w(title)

// The overload is picked by the pointer's static type, so a caller must hold the message as its
// real structure. The macro tests m and the level, returns at once if either fails, and otherwise
// declares w. It expands to two statements and a local variable, so it has to come before the
// first use of w and cannot stand under an unbraced if. The overloads below follow this pattern.
void KZSim::debugNetMsgPrint(const SIM_PreInstallReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallReq");
  PreInstallFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreInstallV3Req_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallReq");
  PreInstallFields(w, m);
}

// The three versions print the same title, so the log tells them apart only by what follows: the
// lines from UserID on mark a version 4 request.
void KZSim::debugNetMsgPrint(const SIM_PreInstallV4Req_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallReq");
  PreInstallFields(w, m);
  w.PText("UserID", m->UserID);
  // Reuses the label already written for InstallDirectory in the shared part, so a dump of this
  // version has two InstallDirectory lines, and the second holds InstallDirectory2.
  w.PText("InstallDirectory", m->InstallDirectory2);
  w.PText("OSName", m->OSName);
  w.PText("OSRelease", m->OSRelease);
  w.PText("OSVersion", m->OSVersion);
  w.PText("hardware", m->Hardware);
}

void KZSim::debugNetMsgPrint(const SIM_PreInstallRsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreInstallV3Rsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreInstallV4Rsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreInstallRsp");
  StatusAndLastError(w, m);
}

// This is the record type that KZSimDb::makeParrelBaseName fills. The Id of 0x1000000 set there
// appears as 0x01000000, and the terminators set there are not relied on, since Text stops at the
// array size.
void KZSim::debugNetMsgPrint(const SIM_VendorProductRsp_t* m) {
  SIM_DUMP_BEGIN("SIM Vendor Product");
  w.Hex("Id", m->Id);
  w.Text("Vendor", m->Vendor);
  w.Text("Product", m->Product);
  w.Text("Version", m->Version);
}

void KZSim::debugNetMsgPrint(const SIM_ApplicationRsp_t* m) {
  SIM_DUMP_BEGIN("TW Application Agent");
  w.Hex("Id", m->Id);
  w.Text("Name", m->Name);
  w.Text("Version", m->Version);
  w.U64("Status", m->Status);
}

void KZSim::debugNetMsgPrint(const SIM_OSLookupReq_t* m) {
  SIM_DUMP_BEGIN("SIM OSLookupReq");
  w.U64("osId", m->osId);
  // osInfo is a block inside the message, so passing it by reference copies nothing. Its six texts
  // follow the id as lines of the same level, without a heading of their own.
  OSInfoFields(w, m->osInfo);
}

void KZSim::debugNetMsgPrint(const SIM_OSLookupRsp_t* m) {
  SIM_DUMP_BEGIN("SIM OSLookupRsp");
  w.I32("status", m->status);
  w.U64("osId", m->osId);
  w.U64("osType", m->osType);
  w.U64("osFamily", m->osFamily);
  w.U64("vendorId", m->vendorId);
  w.Text("vendor", m->vendor);
  w.Text("release", m->release);
  w.Text("osVersion", m->osVersion);
  w.Text("name", m->name);
}

void KZSim::debugNetMsgPrint(const SIM_SystemOSLookupReq_t* m) {
  SIM_DUMP_BEGIN("SIM SystemOSLookupReq");
  w.U64("systemOSId", m->systemOSId);
  OSInfoFields(w, m->osInfo);
}

void KZSim::debugNetMsgPrint(const SIM_SystemOSLookupRsp_t* m) {
  SIM_DUMP_BEGIN("SIM SystemOSLookupRsp");
  SystemOSLookupRspFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_SystemOSLookupRspV2_t* m) {
  SIM_DUMP_BEGIN("SIM SystemOSLookupRsp");
  SystemOSLookupRspFields(w, m);
}

// Starts with the same id and OS block as the first version, under the same title; the lines from
// dwMajorVersion on identify this one. The names are no guide to the helper:
// wProcessorArchitecture goes through U64 while the other fields beginning with w go through U32.
void KZSim::debugNetMsgPrint(const SIM_SystemOSLookupReqV2_t* m) {
  SIM_DUMP_BEGIN("SIM SystemOSLookupReq");
  w.U64("systemOSId", m->systemOSId);
  OSInfoFields(w, m->osInfo);
  w.U64("dwMajorVersion", m->dwMajorVersion);
  w.U64("dwMinorVersion", m->dwMinorVersion);
  w.U64("dwBuildNumber", m->dwBuildNumber);
  w.U64("dwPlatformId", m->dwPlatformId);
  w.U32("wServicePackMajor", m->wServicePackMajor);
  w.U32("wServicePackMinor", m->wServicePackMinor);
  w.U32("wSuiteMask", m->wSuiteMask);
  w.U32("wProductType", m->wProductType);
  w.U64("wProcessorArchitecture", m->wProcessorArchitecture);
  w.U64("dwPageSize", m->dwPageSize);
  w.U64("dwNumberOfProcessors", m->dwNumberOfProcessors);
  w.U64("dwProcessorType", m->dwProcessorType);
  w.U64("dwAllocationGranularity", m->dwAllocationGranularity);
  w.U32("wProcessorLevel", m->wProcessorLevel);
  w.U32("wProcessorRevision", m->wProcessorRevision);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigAATReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigAATReq");
  PreConfigAATFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_V21_PreConfigAATReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigAATReq");
  PreConfigAATFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_V22_PreConfigAATReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigAATReq");
  PreConfigAATFields(w, m);
  // Written after the shared block and printed as a number here, whereas SIM_PreInstallV4Req_t has
  // a UserID that is text and goes through PText.
  w.U64("UserID", m->UserID);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigDBReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigDBReq");
  PreConfigAATFields(w, m);
  w.Text("InstanceName", m->InstanceName);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigAATRsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigAATRsp");
  StatusAndLastError(w, m);
  // Printed in hexadecimal in this reply and in the EXDB, EXMB and Netware requests, but in
  // decimal for the agents of KZH_InstallClientRsp_t: 26 reads as 0x0000001A here and as 26 there.
  // Convert before searching a log for one number.
  w.Hex("AppNumber", m->AppNumber);
}

void KZSim::debugNetMsgPrint(const SIM_NetworkInterfaceReq_t* m) {
  // No fields are printed, yet the macro does the whole job: building w writes the title, which is
  // enough to show in the log that the request was passed in.
  SIM_DUMP_BEGIN("SIM NetworkInterfaceReq");
}

void KZSim::debugNetMsgPrint(const SIM_NetworkInterfaceRsp_t* m) {
  SIM_DUMP_BEGIN("SIM NetworkInterfaceRsp");
  w.I32("Status", m->status);
  w.Hex("LastError", m->lastError);
  w.Hex("SystemError", m->systemError);
  // The count is printed as it stands in the message, before it is limited, so the log can show a
  // number larger than the interfaces listed under it.
  w.U64("IP Count", m->ipCount);
  // The smaller of the two bounds the index into ipInfo. A count of 0 lists nothing, a count up to
  // the maximum lists that many, and a count one above the maximum still stops at the maximum.
  const unsigned long n = m->ipCount < SIM_MAX_IP_INTERFACES ? m->ipCount : SIM_MAX_IP_INTERFACES;
  for (unsigned long i = 0; i < n; ++i) {
    w.U64("Interface", i);
    w.Text("  HostName", m->ipInfo[i].hostName);
    w.Text("  Address", m->ipInfo[i].address);
  }
}

void KZSim::debugNetMsgPrint(const SIM_TessaryReq_t* m) {
  SIM_DUMP_BEGIN("SIM TessaryReq");
  w.U64("Id", m->Id);
  w.U64("Number", m->Number);
}

void KZSim::debugNetMsgPrint(const SIM_TessaryRsp_t* m) {
  SIM_DUMP_BEGIN("SIM TessaryRsp");
  w.I32("Status", m->Status);
  w.U64("Id", m->Id);
  w.U64("Number", m->Number);
  w.U64("ParentId", m->ParentId);
  w.U64("ClientId", m->ClientId);
  w.Text("ClientName", m->ClientName);
  w.Text("HostName", m->HostName);
  w.Text("AliasName", m->AliasName);
}

void KZSim::debugNetMsgPrint(const SIM_TessaryInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM TessaryInfoReq");
  w.U64("InfoType", m->InfoType);
  w.Text("HostName", m->HostName);
}

void KZSim::debugNetMsgPrint(const SIM_TessaryInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM TessaryInfoRsp");
  w.U32("Status", m->Status);
  w.Text("Answer", m->Answer);
}

void KZSim::debugNetMsgPrint(const SIM_ValidClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM ValidClientReq");
  w.Text("ClientName", m->ClientName);
  w.U64("PlatformType", m->PlatformType);
  w.U64("ApplicationType", m->ApplicationType);
}

void KZSim::debugNetMsgPrint(const SIM_ValidClientRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ValidClientRsp");
  w.I32("Status", m->Status);
  w.U64("TessaryId", m->TessaryId);
  w.U64("ClientId", m->ClientId);
  w.U64("NumberOfApplicationIds", m->NumberOfApplicationIds);
  w.Hex("LastError", m->LastError);
}

void KZSim::debugNetMsgPrint(const SIM_DeleteClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM DeleteClientReq");
  w.U64("ClientId", m->ClientId);
  w.Text("ClientName", m->ClientName);
  w.U64("PlatformType", m->PlatformType);
  w.U64("ApplicationType", m->ApplicationType);
}

void KZSim::debugNetMsgPrint(const SIM_DeleteClientRsp_t* m) {
  SIM_DUMP_BEGIN("SIM DeleteClientRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_ArchiveGroupListReq_t* m) {
  SIM_DUMP_BEGIN("SIM ArchiveGroupListReq");
}

void KZSim::debugNetMsgPrint(const SIM_ArchiveGroupListForAppTypeReq_t* m) {
  SIM_DUMP_BEGIN("SIM ArchiveGroupListForAppTypeReq");
}

void KZSim::debugNetMsgPrint(const SIM_ArchiveGroupListRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ArchiveGroupListRsp");
  StatusAndLastError(w, m);
  w.U32("LastMessage", m->LastMessage);
  // Total and Count are separate numbers. The loop below follows Count, so the groups listed in
  // one dump can be fewer than Total.
  w.U64("Total", m->Total);
  w.U64("Count", m->Count);
  // Limits the index to the room of Groups in one message, even when Count says more.
  const unsigned long n = m->Count < SIM_MAX_ARCHIVE_GROUPS ? m->Count : SIM_MAX_ARCHIVE_GROUPS;
  for (unsigned long i = 0; i < n; ++i) {
    const SIM_ArchiveGroupEntry_t& g = m->Groups[i];
    // The group's name serves as the label, and U64 expects a terminated one, which an inline
    // array filled to its end would not be. The copy of at most sizeof(g.Name) characters supplies
    // the NUL. A group named Daily with id 7 prints as "Daily = 7" after the indent.
    const std::string name(g.Name, strnlen(g.Name, sizeof(g.Name)));
    w.U64(name.c_str(), g.Id);
  }
}

void KZSim::debugNetMsgPrint(const SIM_GetDataPipeInterfaceNameReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetDataPipeInterfaceNameReq");
  w.Text("ClientName", m->ClientName);
}

void KZSim::debugNetMsgPrint(const SIM_GetDataPipeInterfaceNameRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetDataPipeInterfaceNameRsp");
  StatusAndLastError(w, m);
  w.Text("DataPipeInterfaceName", m->DataPipeInterfaceName);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoReq");
  w.U64("Remote Platform type", m->RemotePlatformType);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoReq");
  StatusAndLastError(w, m);
  // Hexadecimal in this reply, decimal in the request above: the same platform type 18 reads as
  // 0x00000012 here and as 18 there.
  w.Hex("Remote Platform type", m->RemotePlatformType);
  w.Text("ClientName", m->ClientName);
  w.Text("BaseInstallDir", m->BaseInstallDir);
  w.Text("Remote HostName", m->RemoteHostName);
}

void KZSim::debugNetMsgPrint(const SIM_OSandSPinfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM OSandSPinfoReq");
  w.U64("Remote Platform type", m->RemotePlatformType);
}

void KZSim::debugNetMsgPrint(const SIM_OSandSPinfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM OSandSPinfoRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_JobsInProgressReq_t* m) {
  SIM_DUMP_BEGIN("SIM JobsInProgressReq");
  w.Text("ClientName", m->ClientName);
  w.U64("ApplicationType", m->ApplicationType);
  w.U64("OperationType", m->OperationType);
}

void KZSim::debugNetMsgPrint(const SIM_JobsInProgressRsp_t* m) {
  SIM_DUMP_BEGIN("SIM JobsInProgressRsp");
  StatusAndLastError(w, m);
  w.U32("JobStatus", m->JobStatus);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigEXDBReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigEXDBReq");
  w.Text("ServerName", m->ServerName);
  w.Text("ClientName", m->ClientName);
  w.Hex("AppNumber", m->AppNumber);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigEXMBReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigEXMBReq");
  w.Text("ProfileName", m->ProfileName);
  w.Text("ClientName", m->ClientName);
  w.Hex("AppNumber", m->AppNumber);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigEXDBRsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigEXDBRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigEXMBRsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigEXMBRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigNetwareRsp_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigNetwareRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_ActivateClientRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ActivateClientRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_NASMAConfigRsp_t* m) {
  SIM_DUMP_BEGIN("SIM NASMAConfigRsp");
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_GetCSReleaseVersionReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetCSReleaseVersionReq");
}

void KZSim::debugNetMsgPrint(const SIM_GetCSReleaseVersionRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetCSReleaseVersionRsp");
  StatusAndLastError(w, m);
  w.Text("Version", m->Version);
}

void KZSim::debugNetMsgPrint(const SIM_ActivateClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM ActivateClientReq");
  // Activate and PlatformType go through the 32-bit helper in this request, while several other
  // requests print PlatformType with U64. Take the declared type of the field at hand as the
  // guide, not a field of the same name elsewhere.
  w.U32("Activate", m->Activate);
  w.U32("PlatformType", m->PlatformType);
  w.Text("ClientName", m->ClientName);
}

void KZSim::debugNetMsgPrint(const SIM_ArchiveGroupPresentReq_t* m) {
  SIM_DUMP_BEGIN("SIM ArchiveGroupPresentReq");
  w.Text("ClientName", m->ClientName);
}

void KZSim::debugNetMsgPrint(const SIM_ArchiveGroupPresentRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ArchiveGroupPresentRsp");
  w.U32("Archive Group Configured", m->ArchiveGroupConfigured);
  StatusAndLastError(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_PreConfigNetwareReq_t* m) {
  SIM_DUMP_BEGIN("SIM PreConfigNetwareReq");
  w.Hex("AppType", m->AppType);
  w.Text("ClientName", m->ClientName);
  w.Text("TreeNode", m->TreeNode);
  w.Hex("AppNumber", m->AppNumber);
}

void KZSim::debugNetMsgPrint(const SIM_NASMAConfigReq_t* m) {
  SIM_DUMP_BEGIN("SIM NASMAConfigReq");
  w.U64("ApplicationAgentType", m->ApplicationAgentType);
  w.Text("ClientName", m->ClientName);
  w.Text("HostName", m->HostName);
  w.Text("Release", m->Release);
  w.PText("InstallDirectory", m->InstallDirectory);
}

void KZSim::debugNetMsgPrint(const SIM_GetMAIndexCacheUserInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetMAIndexCacheUserInfoReq");
  w.U64("RemotePlatformType", m->RemotePlatformType);
}

void KZSim::debugNetMsgPrint(const SIM_GetMAIndexCacheUserInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetMAIndexCacheUserInfoResp");
  w.I32("Status", m->Status);
  w.Hex("LastError", m->LastError);
  w.U64("RemotePlatformType", m->RemotePlatformType);
  w.Text("UserName", m->UserName);
}

// Shared by the get and the set request, which have these fields in common. Both names come as
// pointer and length, so a null one prints as (null) and a set one stops at its length; Operation
// is printed as a bare number.
template <typename T>
void ClientNameFields(DumpWriter& w, const T* m) {
  w.LText("ShortName", m->ShortName, m->ShortNameLen);
  w.LText("HostName", m->HostName, m->HostNameLen);
  w.U64("Operation", m->Operation);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientNameInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientNameInfoReq");
  ClientNameFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientNameInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientNameInfoReq");
  ClientNameFields(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientNameInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientNameInfoRsp");
  w.U32("Status", m->Status);
  w.LText("ShortName", m->ShortName, m->ShortNameLen);
  w.LText("HostName", m->HostName, m->HostNameLen);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  // Signed and decimal in this reply, so a negative result shows its minus sign, whereas the set
  // reply prints ErrorCode in hexadecimal.
  w.I64("Code", m->Code);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientNameInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientNameInfoRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientIdReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientIdReq");
  w.LText("HostName", m->HostName, m->HostNameLen);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientIdRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientIdRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U64("ClientId", m->ClientId);
}

void KZSim::debugNetMsgPrint(const SIM_GetAllNetwareClientNamesReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetAllNetwareClientNamesReq");
  w.U64("ListKind", m->ListKind);
}

void KZSim::debugNetMsgPrint(const SIM_GetAllNetwareClientNamesRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetAllNetwareClientNamesRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Count", m->Count);
  // A null list ends the loop before the first index whatever Count says. Names is used as a
  // pointer, with no array size to clamp to, so Count has to match the number of entries it points
  // to.
  for (unsigned int i = 0; m->Names != nullptr && i < m->Count; ++i) {
    w.PText("Name", m->Names[i].Name);
  }
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfClientExistsReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfClientExistsReq");
  w.LText("ClientName", m->ClientName, m->ClientNameLen);
  w.LText("HostName", m->HostName, m->HostNameLen);
  w.U32("ByName", m->ByName);
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfClientExistsRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfClientExistsRsp");
  w.U32("Status", m->Status);
  w.U32("Exists", m->Exists);
}

void KZSim::debugNetMsgPrint(const SIM_ConfigDeConfigAppTypeReq_t* m) {
  SIM_DUMP_BEGIN("SIM ConfigDeConfigAppTypeReq");
  w.LText("ClientName", m->ClientName, m->ClientNameLen);
  w.I32("AppType", m->AppType);
  w.I32("PassThrough", m->PassThrough);
  w.U32("Configure", m->Configure);
}

void KZSim::debugNetMsgPrint(const SIM_ConfigDeConfigAppTypeRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ConfigDeConfigAppTypeRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
}

void KZSim::debugNetMsgPrint(const SIM_CheckMKSCAssocsReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckMKSCAssocsReq");
  w.U64("AppType", m->AppType);
  // The length belonging to this text is called ClientNameLen, not ClientNetHostNameLen; the two
  // other requests that print ClientNetHostName pair it the same way.
  w.LText("ClientNetHostName", m->ClientNetHostName, m->ClientNameLen);
}

void KZSim::debugNetMsgPrint(const SIM_CheckMKSCAssocsRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckMKSCAssocsRsp");
  w.U32("Count", m->Count);
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfNASCanBeUnInstalledReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfNASCanBeUnInstalledReq");
  w.LText("ClientNetHostName", m->ClientNetHostName, m->ClientNameLen);
  w.U64("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfNASCanBeUnInstalledRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfNASCanBeUnInstalledRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_CheckForFileRepSetsReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckForFileRepSetsReq");
  w.LText("ClientNetHostName", m->ClientNetHostName, m->ClientNameLen);
  w.U32("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_CheckForFileRepSetsRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckForFileRepSetsRsp");
  w.U32("Status", m->Status);
  w.U32("Count", m->Count);
  // An entry gives six lines without a heading, so in a long dump a new entry is recognised by the
  // next Id1 line. A Count of 2 with a list present yields twelve lines before the error code.
  for (unsigned int i = 0; m->List != nullptr && i < m->Count; ++i) {
    const SIM_RepSetAssocList_t& e = m->List[i];
    w.U64("Id1", e.Id1);
    w.U64("Id2", e.Id2);
    w.U64("Id3", e.Id3);
    w.LText("Name1", e.Name1, e.Name1Len);
    w.LText("Name2", e.Name2, e.Name2Len);
    w.LText("Name3", e.Name3, e.Name3Len);
  }
  w.Hex("ErrorCode", m->ErrorCode);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
}

void KZSim::debugNetMsgPrint(const KZH_InstallClientReq_t* m) {
  SIM_DUMP_BEGIN("KZH InstallClientReq");
  w.Text("ClientName", m->ClientName);
  w.Text("HostName", m->HostName);
  w.Text("InstanceName", m->InstanceName);
  w.Text("PatchDirectory", m->PatchDirectory);
  w.U64("OsId", m->OsId);
  w.U64("ReleaseId", m->ReleaseId);
  w.U64("StoragePolicyId", m->StoragePolicyId);
  w.U32("StoragePolicyGiven", m->StoragePolicyGiven);
  w.U32("AgentCount", m->AgentCount);
  // AppTypes is bounded by a constant, so the index is held below both the count and
  // KZH_MAX_INSTALL_AGENTS. AgentCount above is printed unlimited and may exceed the AppType lines
  // that follow.
  for (unsigned int i = 0; i < m->AgentCount && i < KZH_MAX_INSTALL_AGENTS; ++i) {
    w.U64("AppType", m->AppTypes[i]);
  }
}

void KZSim::debugNetMsgPrint(const KZH_InstallClientRsp_t* m) {
  SIM_DUMP_BEGIN("KZH InstallClientRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U64("ClientId", m->ClientId);
  w.U32("NewClient", m->NewClient);
  w.U32("AgentCount", m->AgentCount);
  // Here the agents are behind a pointer, so the test is for null in place of a fixed maximum. The
  // count line is printed even when the list is null, which can leave a nonzero AgentCount with
  // nothing under it.
  for (unsigned int i = 0; m->Agents != nullptr && i < m->AgentCount; ++i) {
    w.U64("AppType", m->Agents[i].AppType);
    w.U64("AppNumber", m->Agents[i].AppNumber);
    w.U64("NewInstanceId", m->Agents[i].NewInstanceId);
    w.U32("ReInstallNotDeleted", m->Agents[i].ReInstallNotDeleted);
  }
}

void KZSim::debugNetMsgPrint(const KZH_DeConfigureClientReq_t* m) {
  SIM_DUMP_BEGIN("KZH DeConfigureClientReq");
  w.Text("ClientName", m->ClientName);
  w.U64("PlatformType", m->PlatformType);
  w.U64("ApplicationType", m->ApplicationType);
}

void KZSim::debugNetMsgPrint(const KZH_DeConfigureClientRsp_t* m) {
  SIM_DUMP_BEGIN("KZH DeConfigureClientRsp");
  StatusAndLastError(w, m);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
}

// ---- Tessary and Vurozir information (info/KzSimServerUtil.cc).

void KZSim::debugNetMsgPrint(const SIM_GetTessaryInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetTessaryInfoReq");
}

void KZSim::debugNetMsgPrint(const SIM_GetTessaryInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetTessaryInfoRsp");
  w.U32("Status", m->Status);
  w.Hex("LastError", m->LastError);
  // No length goes with the pointer in this call, so PText reads up to the NUL, and whoever builds
  // the structure has to terminate the text.
  w.PText("TessaryName", m->TessaryName);
  w.U32("TessaryId", m->TessaryId);
}

void KZSim::debugNetMsgPrint(const SIM_GetVurozirrInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetVurozirrInfoReq");
}

void KZSim::debugNetMsgPrint(const SIM_GetVurozirrInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetVurozirrInfoRsp");
  w.U32("Status", m->Status);
  w.Hex("LastError", m->LastError);
  w.PText("ShortName", m->ShortName);
  w.PText("HostName", m->HostName);
  w.PText("Version", m->Version);
  w.U32("ClientId", m->ClientId);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientInfoV4Req_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientInfoV4Req");
  w.U64("PlatformType", m->PlatformType);
  w.Text("VurozirClientName", m->VurozirClientName);
  w.Text("NewVurozirClientName", m->NewVurozirClientName);
  w.Text("NewClientName", m->NewClientName);
  // The length is all that is printed about the network password: 0 or not 0 shows whether one was
  // sent, without giving its content.
  w.U32("NetworkPasswordLen", m->NetworkPasswordLen);
  w.Text("NewJobResultsDir", m->NewJobResultsDir);
  w.Text("NewIndexCacheDir", m->NewIndexCacheDir);
  w.PText("ClientHostName", m->ClientHostName);
  w.PText("VurozirHostName", m->VurozirHostName);
  w.Text("OldClientName", m->OldClientName);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientInfoV4Rsp_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientInfoV4Rsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientConfigInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientConfigInfoReq");
  w.U64("Reserved", m->Reserved);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientConfigInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientConfigInfoRsp");
  w.U32("Status", m->Status);
  w.U32("Copied", m->Copied);
  w.Text("PreImageFile", m->PreImageFile);
}

void KZSim::debugNetMsgPrint(const SIM_DockClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM DockClientReq");
  w.PText("ClientName", m->ClientName);
  w.PText("HostName", m->HostName);
  w.PText("VurozirHostName", m->VurozirHostName);
  w.PText("Guid", m->Guid);
}

void KZSim::debugNetMsgPrint(const SIM_DockClientRsp_t* m) {
  SIM_DUMP_BEGIN("SIM DockClientRsp");
  w.U32("Status", m->Status);
  // Printed for information. The Msg line below goes by the terminating NUL, so Msg must be
  // terminated within that capacity.
  w.U32("MsgCapacity", m->MsgCapacity);
  w.PText("Msg", m->Msg);
  w.I64("Result", static_cast<long>(m->Result));
  w.PText("HostName", m->HostName);
  OSInfoFields(w, m->OSInfo);
}

void KZSim::debugNetMsgPrint(const SIM_IsClientReleaseSupportedReq_t* m) {
  SIM_DUMP_BEGIN("SIM IsClientReleaseSupportedReq");
  w.PText("Release", m->Release);
}

void KZSim::debugNetMsgPrint(const SIM_IsClientReleaseSupportedRsp_t* m) {
  SIM_DUMP_BEGIN("SIM IsClientReleaseSupportedRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Supported", m->Supported);
}

void KZSim::debugNetMsgPrint(const SIM_CheckConfSCReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckConfSCReq");
  w.PText("ClientName", m->ClientName);
  w.I32("AppType", m->AppType);
  w.PText("InstanceName", m->InstanceName);
}

void KZSim::debugNetMsgPrint(const SIM_CheckConfSCRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckConfSCRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("ValidCount", m->ValidCount);
  w.U32("InvalidCount", m->InvalidCount);
}

// ---- Service-pack level, patch install information, cluster node requests.
void KZSim::debugNetMsgPrint(const SIM_GetSPLevelReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetSPLevelReq");
  w.LText("ClientHostName", m->ClientHostName, m->ClientHostNameLen);
  w.I32("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_GetSPLevelRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetSPLevelRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
  w.I32("SpLevel", m->SpLevel);
}

void KZSim::debugNetMsgPrint(const SIM_UpdatePatchInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM UpdatePatchInfoReq");
  w.PText("ClientName", m->ClientName);
  w.PText("FTPSite", m->FTPSite);
  w.PText("LocalLocation", m->LocalLocation);
  w.PText("FourthText", m->FourthText);
  w.I32("Flag", m->Flag);
}

void KZSim::debugNetMsgPrint(const SIM_UpdatePatchInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM UpdatePatchInfoRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
}

// ---- Agent settings requests. The index-cache password is never dumped.

void KZSim::debugNetMsgPrint(const SIM_EnableGlobalFiltersReq_t* m) {
  SIM_DUMP_BEGIN("SIM EnableGlobalFiltersReq");
  w.U32("AppType", m->AppType);
  w.U32("Mode", m->Mode);
  w.PText("ClientName", m->ClientName);
}

void KZSim::debugNetMsgPrint(const SIM_EnableSQLInstanceAutoDiscoveryReq_t* m) {
  SIM_DUMP_BEGIN("SIM EnableSQLInstanceAutoDiscoveryReq");
  w.PText("ClientName", m->ClientName);
  w.U32("Enable", m->Enable);
}

void KZSim::debugNetMsgPrint(const SIM_AgentSettingRsp_t* m) {
  SIM_DUMP_BEGIN("SIM AgentSettingRsp");
  w.U32("Status", m->Status);
  // Many other replies print their error text with a length through LText; this one uses PText, so
  // the text has to be NUL-terminated or null.
  w.PText("ErrorText", m->ErrorText);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_MoveIndexCacheToDBReq_t* m) {
  SIM_DUMP_BEGIN("SIM MoveIndexCacheToDBReq");
  w.U32("ShareFlag", m->ShareFlag);
  w.PText("IndexCacheDir", m->IndexCacheDir);
  w.PText("MAHostName", m->MAHostName);
  w.PText("UserName", m->UserName);
}

void KZSim::debugNetMsgPrint(const SIM_MoveIndexCacheToDBRsp_t* m) {
  SIM_DUMP_BEGIN("SIM MoveIndexCacheToDBRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_GetORSetInstallFlagForClusterReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetORSetInstallFlagForClusterReq");
  w.PText("PhysicalClientName", m->PhysicalClientName);
  w.I32("AppType", m->AppType);
  w.U32("Set", m->Set);
  w.PText("VirtualClientName", m->VirtualClientName);
}

void KZSim::debugNetMsgPrint(const SIM_GetORSetInstallFlagForClusterRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetORSetInstallFlagForClusterRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
}

void KZSim::debugNetMsgPrint(const SIM_GetVMToPMAssocInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetVMToPMAssocInfoReq");
  w.LText("VirtualClientName", m->VirtualClientName, m->VirtualClientNameLen);
  w.LText("PhysicalClientName", m->PhysicalClientName, m->PhysicalClientNameLen);
  w.I32("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_GetVMToPMAssocInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetVMToPMAssocInfoRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Count", m->Count);
}

void KZSim::debugNetMsgPrint(const SIM_SetActivePhysicalReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetActivePhysicalReq");
  w.PText("PhysicalClientName", m->PhysicalClientName);
  w.PText("VirtualClientName", m->VirtualClientName);
}

void KZSim::debugNetMsgPrint(const SIM_SetActivePhysicalRsp_t* m) {
  SIM_DUMP_BEGIN("SIM SetActivePhysicalRsp");
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_AddSnapEngineInfoReq_t* m) {
  SIM_DUMP_BEGIN("SIM AddSnapEngineInfoReq");
  w.I64("EngineType", m->EngineType);
  w.PText("Name", m->Name);
  w.U32("Flag1", m->Flag1);
  w.U32("Flag2", m->Flag2);
  w.U32("Flag3", m->Flag3);
  w.U32("Flag4", m->Flag4);
  w.PText("Info1", m->Info1);
  w.PText("Info2", m->Info2);
  w.PText("Info3", m->Info3);
  w.PText("Info4", m->Info4);
  w.PText("Info5", m->Info5);
  w.PText("Info6", m->Info6);
  w.I64("Number1", m->Number1);
  w.I64("Number2", m->Number2);
  w.PText("LastText", m->LastText);
}

void KZSim::debugNetMsgPrint(const SIM_AddSnapEngineInfoRsp_t* m) {
  SIM_DUMP_BEGIN("SIM AddSnapEngineInfoRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("SnapEngineId", m->SnapEngineId);
}

void KZSim::debugNetMsgPrint(const SIM_StartFirstBackupReq_t* m) {
  SIM_DUMP_BEGIN("SIM StartFirstBackupReq");
  w.PText("ClientName", m->ClientName);
  w.U32("ContentCount", m->ContentCount);
  w.U64("AppType", m->AppType);
  w.U64("StoragePolicyId", m->StoragePolicyId);
}

void KZSim::debugNetMsgPrint(const SIM_ClientAppTypeListReq_t* m) {
  SIM_DUMP_BEGIN("SIM ClientAppTypeListReq");
  w.U64("AppType", m->AppType);
  w.Text("Version", m->Version);
}

void KZSim::debugNetMsgPrint(const SIM_ClientAppTypeListRsp_t* m) {
  SIM_DUMP_BEGIN("SIM ClientAppTypeListRsp");
  w.U32("Status", m->Status);
  w.U32("LastMessage", m->LastMessage);
  // Printed as received. The loop below additionally stops at the per-message maximum, so a Count
  // beyond it is followed by fewer HostName lines than it announces.
  w.U64("Count", m->Count);
  // A message other than the last counts every name of the answer.
  for (unsigned long i = 0; i < m->Count && i < SIM_CLIENT_APP_TYPE_NAMES_PER_MESSAGE; ++i) {
    w.Text("HostName", m->Entries[i].HostName);
  }
}

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoListReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoListReq");
  w.U64("reserved", m->reserved);
}

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoListV2Req_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoListV2Req");
  w.U32("bInstalledClients", m->bInstalledClients);
}

namespace {

// The fields both versions of a client information entry share.
template <typename Entry>
void ClientInfoFields(DumpWriter& w, const Entry& e) {
  w.U64("ClientId", e.ClientId);
  w.PText("NetworkHostName", e.NetworkHostName);
  w.U64("AgentKind", e.AgentKind);
  w.U64("TypeCount", e.TypeCount);
  w.U32("TypeCount32", e.TypeCount32);
  // The loop goes by TypeCount; TypeCount32 is printed beside it but plays no part in the bound. A
  // null Types skips the loop, and a non-null one must hold TypeCount elements.
  for (unsigned long t = 0; e.Types != nullptr && t < e.TypeCount; ++t) {
    w.U64("AppType", e.Types[t].AppType);
  }
  w.Text("Version", e.Version);
  w.U64("OsId", e.OsId);
}

// The head of a reply and its filled entries (no further than allocated).
template <typename Reply, typename Each>
void ClientInfoReply(DumpWriter& w, const Reply* m, Each each) {
  // The callable each runs once per listed entry and decides which fields are written, so this
  // template knows the reply's head but nothing of the entry type. A new entry version needs a new
  // lambda, not a change here.
  w.U32("Status", m->Status);
  w.U32("LastMessage", m->LastMessage);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U64("Filled", m->Filled);
  w.U64("Allocated", m->Allocated);
  // Three conditions guard the index: a null list, the entries filled, and the entries allocated.
  // With Filled 5 and Allocated 3 three entries are printed; with Filled 2 and Allocated 10 it is
  // two, leaving the unfilled rest alone.
  for (unsigned long i = 0; m->Entries != nullptr && i < m->Filled && i < m->Allocated; ++i) {
    each(m->Entries[i]);
  }
}

}  // namespace

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoListRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoListRsp");
  // Capturing w by reference is enough because ClientInfoReply calls the lambda before it returns
  // and does not keep it. The entry lines thus go to the same writer as the head, in order.
  ClientInfoReply(w, m, [&w](const SIM_ClientInfoV2_t& e) { ClientInfoFields(w, e); });
}

void KZSim::debugNetMsgPrint(const SIM_GetClientInfoListV2Rsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetClientInfoListV2Rsp");
  ClientInfoReply(w, m, [&w](const SIM_ClientInfoV3_t& e) {
    ClientInfoFields(w, e);
    // The shared fields come first, so entries of both versions look alike up to OsId, and a
    // reader meets ShortName and Virtual as the last lines of an entry.
    w.PText("ShortName", e.ShortName);
    w.U32("Virtual", e.Virtual);
  });
}

// ---- Installer settings: the index-cache user name and password and the
// database access credential are never printed, only whether they are set.

namespace {

template <typename T>
void InstallerSettingHeader(DumpWriter& w, const T* m) {
  // Head of the installer replies that carry an error text with a length. The text comes between
  // status and code, so a failure reads in that order; the client group and job results replies
  // further down use the same head.
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void Withheld(DumpWriter& w, const char* label, const char* secret) {
  // Looks at the pointer, not at the text: an empty but non-null value prints as (set). The secret
  // itself is not passed on to the writer, only one of two fixed words.
  w.PText(label, secret == nullptr ? "(null)" : "(set)");
}

}  // namespace

void KZSim::debugNetMsgPrint(const SIM_IsScheduleExistsReq_t* m) {
  SIM_DUMP_BEGIN("SIM IsScheduleExistsReq");
  w.U32("Selector", m->Selector);
  w.LText("ShortName", m->ShortName, m->ShortNameLen);
}

void KZSim::debugNetMsgPrint(const SIM_IsScheduleExistsRsp_t* m) {
  SIM_DUMP_BEGIN("SIM IsScheduleExistsRsp");
  InstallerSettingHeader(w, m);
  w.U32("Exists", m->Exists);
}

void KZSim::debugNetMsgPrint(const SIM_SetZYRVersionReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetZYRVersionReq");
  w.U32("LocaleId", m->LocaleId);
  w.PText("Version", m->Version);
  w.U64("ClientId", m->ClientId);
  w.U64("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_InstallerSettingRsp_t* m) {
  SIM_DUMP_BEGIN("SIM InstallerSettingRsp");
  InstallerSettingHeader(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_GetIndexCacheReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetIndexCacheReq");
  w.LText("ClientName", m->ClientName, m->ClientNameLen);
}

void KZSim::debugNetMsgPrint(const SIM_GetIndexCacheRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetIndexCacheRsp");
  InstallerSettingHeader(w, m);
  w.LText("IndexCachePath", m->IndexCachePath, m->IndexCachePathLen);
  // The path above is printed in clear, the account pair as set or not. Keep new credential fields
  // on Withheld as well, since PText or LText would write their content to the log.
  Withheld(w, "UserName", m->UserName);
  Withheld(w, "Password", m->Password);
}

void KZSim::debugNetMsgPrint(const SIM_GetCSSQLInstanceReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetCSSQLInstanceReq");
  w.U64("Reserved", m->Reserved);
}

void KZSim::debugNetMsgPrint(const SIM_GetCSSQLInstanceRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetCSSQLInstanceRsp");
  InstallerSettingHeader(w, m);
  w.LText("InstanceName", m->InstanceName, m->InstanceNameLen);
  Withheld(w, "Access", m->Access);
}

void KZSim::debugNetMsgPrint(const SIM_SetWebServerURLReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetWebServerURLReq");
  w.LText("ClientName", m->ClientName, m->ClientNameLen);
  // The three texts have a length field each; pairing one with a neighbour's length could cut it
  // short in the log.
  w.LText("AdminURL", m->AdminURL, m->AdminURLLen);
  w.LText("ComplianceSearchURL", m->ComplianceSearchURL, m->ComplianceSearchURLLen);
  w.LText("EndUserSearchURL", m->EndUserSearchURL, m->EndUserSearchURLLen);
}

void KZSim::debugNetMsgPrint(const SIM_AuthenticationForAgentInstallsReq_t* m) {
  SIM_DUMP_BEGIN("SIM AuthenticationForAgentInstallsReq");
  w.PText("LoginName", m->LoginName);
}

void KZSim::debugNetMsgPrint(const SIM_AuthenticationForAgentInstallsRsp_t* m) {
  SIM_DUMP_BEGIN("SIM AuthenticationForAgentInstallsRsp");
  w.U32("InstallAuthenticationEnabled", m->InstallAuthenticationEnabled);
  w.U32("IsDomainConfigured", m->IsDomainConfigured);
  w.PText("DomainName", m->DomainName);
  w.PText("Fqdn", m->Fqdn);
  w.PText("PrincipalName", m->PrincipalName);
  w.U32("IsSSOEnabled", m->IsSSOEnabled);
  w.U64("ProviderId", m->ProviderId);
  // Status and error code come last in this reply, after the domain details, so look for them at
  // the end of the dump.
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_UserAuthenticationManagementReq_t* m) {
  SIM_DUMP_BEGIN("SIM UserAuthenticationManagementReq");
  w.PText("ClientName", m->ClientName);
  w.U32("Scope", m->Scope);
  w.U32("UserId", m->UserId);
}

void KZSim::debugNetMsgPrint(const SIM_UserAuthenticationManagementRsp_t* m) {
  SIM_DUMP_BEGIN("SIM UserAuthenticationManagementRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("IsCapable", m->IsCapable);
}

void KZSim::debugNetMsgPrint(const SIM_GetCustomerDBModeReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetCustomerDBModeReq");
  w.U64("Reserved", m->Reserved);
}

void KZSim::debugNetMsgPrint(const SIM_GetCustomerDBModeRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetCustomerDBModeRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Mode", m->Mode);
}

void KZSim::debugNetMsgPrint(const SIM_SetProxyFSClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetProxyFSClientReq");
  w.PText("ClientName", m->ClientName);
  w.PText("ProxyClientName", m->ProxyClientName);
  w.U32("Mode", m->Mode);
}

// ---- Client GUIDs, the virtual-client property, the installed checks. A
// GUID request's absent text is an empty one, in the dump too.
namespace {
// Applied before PText, this replaces its usual (null) by nothing, so a missing GUID prints as
// "Guid = " and looks the same as an empty one. The log cannot tell the two apart for the four
// GUID messages below.
const char* Blank(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

void KZSim::debugNetMsgPrint(const SIM_CheckForGUIDReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckForGUIDReq");
  w.PText("ClientName", Blank(m->ClientName));
  w.PText("HostName", Blank(m->HostName));
  w.PText("Guid", Blank(m->Guid));
}

void KZSim::debugNetMsgPrint(const SIM_CheckForGUIDRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckForGUIDRsp");
  w.U32("Status", m->Status);
  w.PText("MessageText", Blank(m->MessageText));
  w.Hex("ErrorCode", m->ErrorCode);
  w.PText("ClientName", Blank(m->ClientName));
  w.PText("HostName", Blank(m->HostName));
  w.PText("Guid", Blank(m->Guid));
}

void KZSim::debugNetMsgPrint(const SIM_CommitGUIDReq_t* m) {
  SIM_DUMP_BEGIN("SIM CommitGUIDReq");
  w.PText("ClientName", Blank(m->ClientName));
  w.PText("HostName", Blank(m->HostName));
  w.PText("Guid", Blank(m->Guid));
}

void KZSim::debugNetMsgPrint(const SIM_CommitGUIDRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CommitGUIDRsp");
  w.U32("Status", m->Status);
  w.PText("MessageText", Blank(m->MessageText));
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_SetOrGetVirtualClientPropReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetOrGetVirtualClientPropReq");
  w.LText("ClientHostName", m->ClientHostName, m->ClientHostNameLen);
  w.U32("Set", m->Set);
  w.U32("Value", m->Value);
}

void KZSim::debugNetMsgPrint(const SIM_SetOrGetVirtualClientPropRsp_t* m) {
  SIM_DUMP_BEGIN("SIM SetOrGetVirtualClientPropRsp");
  w.U32("IsVirtual", m->IsVirtual);
  w.U32("Status", m->Status);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
  w.Hex("ErrorCode", m->ErrorCode);
}

void KZSim::debugNetMsgPrint(const SIM_IsAlreadyInstalledOnCSReq_t* m) {
  SIM_DUMP_BEGIN("SIM IsAlreadyInstalledOnCSReq");
  w.PText("ClientName", m->ClientName);
  // Passed as unsigned 32-bit here, while the similarly named check below passes AppType as a
  // signed long: a value of -1 would read as 4294967295 in this dump and as -1 in that one.
  w.U32("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_IsAlreadyInstalledOnCSRsp_t* m) {
  SIM_DUMP_BEGIN("SIM IsAlreadyInstalledOnCSRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Installed", m->Installed);
  w.LText("ErrorText", m->ErrorText, m->ErrorTextLen);
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfInstalledOnCSReq_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfInstalledOnCSReq");
  w.PText("ClientName", m->ClientName);
  w.I64("AppType", m->AppType);
}

void KZSim::debugNetMsgPrint(const SIM_CheckIfInstalledOnCSRsp_t* m) {
  SIM_DUMP_BEGIN("SIM CheckIfInstalledOnCSRsp");
  w.U32("Status", m->Status);
  w.Hex("ErrorCode", m->ErrorCode);
  w.U32("Installed", m->Installed);
}

// ---- Client groups and the job results directory.

namespace {

template <typename T>
void ClientGroupList(DumpWriter& w, const T* m) {
  // Serves a reply and a request alike, since both name the fields Count and Groups. The count
  // comes out first, even for a null list; then each group gives two lines, its id and its name
  // cut at NameLen.
  w.U32("Count", m->Count);
  for (unsigned int i = 0; m->Groups != nullptr && i < m->Count; ++i) {
    w.U32("GroupId", m->Groups[i].GroupId);
    w.LText("Name", m->Groups[i].Name, m->Groups[i].NameLen);
  }
}

}  // namespace

void KZSim::debugNetMsgPrint(const SIM_GetAllClientGroupsFromCSReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetAllClientGroupsFromCSReq");
  w.U32("LocaleId", m->LocaleId);
}

void KZSim::debugNetMsgPrint(const SIM_GetAllClientGroupsFromCSRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetAllClientGroupsFromCSRsp");
  InstallerSettingHeader(w, m);
  ClientGroupList(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientGroupsForClientReq_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientGroupsForClientReq");
  w.U32("LocaleId", m->LocaleId);
  w.LText("ShortName", m->ShortName, m->ShortNameLen);
  ClientGroupList(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_SetClientGroupsForClientRsp_t* m) {
  SIM_DUMP_BEGIN("SIM SetClientGroupsForClientRsp");
  InstallerSettingHeader(w, m);
}

void KZSim::debugNetMsgPrint(const SIM_GetJobResultsDirReq_t* m) {
  SIM_DUMP_BEGIN("SIM GetJobResultsDirReq");
  w.LText("ShortName", m->ShortName, m->ShortNameLen);
}

void KZSim::debugNetMsgPrint(const SIM_GetJobResultsDirRsp_t* m) {
  SIM_DUMP_BEGIN("SIM GetJobResultsDirRsp");
  InstallerSettingHeader(w, m);
  w.LText("JobResultsDir", m->JobResultsDir, m->JobResultsDirLen);
  w.LText("UserName", m->UserName, m->UserNameLen);
  // In this reply the user name is printed and the password alone is reduced to set or not, unlike
  // the index-cache reply, which withholds both.
  Withheld(w, "Password", m->Password);
}

#undef SIM_DUMP_BEGIN

