// Component platform/pi: stands in for the installation information (focus, settings, cipher).
// KZPI_DataBase: the installation record of the management database the
// focus instance serves.
#ifndef KZ_PLATFORM_KZPI_DATABASE_H_
#define KZ_PLATFORM_KZPI_DATABASE_H_

#include <string>

#include "platform/pi/kzpi.h"

class KZPI_DataBase : public KZPI_Base {
 public:
  KZPI_DataBase() = default;
  explicit KZPI_DataBase(const char* focus) : KZPI_Base(focus) {}

  // The SQL instance name of the management database: "Database"/"sINSTANCE"
  // of the focus instance when set, else the focus instance's own name (its
  // database is the instance's file). "" with the last error kPiNoFocus
  // when no instance is in focus.
  std::string getInstance();
};

#endif  // KZ_PLATFORM_KZPI_DATABASE_H_
