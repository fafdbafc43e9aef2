#include "platform/pi/kzpi_database.h"

std::string KZPI_DataBase::getInstance() {
  const std::string focus = getFocus();
  if (focus.empty()) {
    last_error_ = kzplatform::kPiNoFocus;
    return "";
  }
  std::string name;
  if (readString("Database", "sINSTANCE", &name) && !name.empty()) {
    last_error_ = 0;
    return name;
  }
  // A database of this platform is one file of the instance: the instance
  // names it.
  last_error_ = 0;
  return focus;
}
