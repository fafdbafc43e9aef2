// KZSimDb::RemovalScope: held by the outermost markDeleteClient so that the
// lookups every agent of the client would repeat (PeerInstallLib entries,
// the Tessary id) are made once for the whole removal.
#ifndef KZSIM_REMOVAL_KZSIMREMOVALSCOPE_H_
#define KZSIM_REMOVAL_KZSIMREMOVALSCOPE_H_

#include "KzSim/KzSimDb.h"

class KZSimDb::RemovalScope {
 public:
  // Starts keeping lookups unless an outer removal already does.
  explicit RemovalScope(KZSimDb& db);
  // The outermost scope lets the kept lookups (and libraries) go.
  ~RemovalScope();
  RemovalScope(const RemovalScope&) = delete;
  RemovalScope& operator=(const RemovalScope&) = delete;

 private:
  KZSimDb& db_;
  bool outermost_;
};

#endif  // KZSIM_REMOVAL_KZSIMREMOVALSCOPE_H_
