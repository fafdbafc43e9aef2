// Component platform/records: stands in for the closed management-database record classes.
// AdaptersBase: the base of the record adapters (ClientGroupAssoc, ...):
// the error convention of platform/records/db_record.h, whose
// getErrorString() gives the text of the last failure.
#ifndef KZ_PLATFORM_RECORDS_ADAPTERS_BASE_H_
#define KZ_PLATFORM_RECORDS_ADAPTERS_BASE_H_

#include "platform/records/db_record.h"

class AdaptersBase : public KZDbRecord {};

#endif  // KZ_PLATFORM_RECORDS_ADAPTERS_BASE_H_
