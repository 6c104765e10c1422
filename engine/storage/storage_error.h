// Storage errors of the page manager.
//
// Every failure of the page manager, a client storage or a page site is an EQrnPageManager. Its
// text is the context, ": " and the detail (only the context when there is no detail); the
// context alone is what the page manager logs. Two subclasses let the table object tell a
// missing file and a refused open from other failures and map them to its own engine codes.
#pragma once

#include <stdexcept>
#include <string>

namespace qrn {

class EQrnPageManager : public std::runtime_error {
 public:
  EQrnPageManager(std::string Context, std::string Detail = {});

  const std::string& Context() const { return FContext; }
  const std::string& Detail() const { return FDetail; }

 private:
  std::string FContext;
  std::string FDetail;
};

// The file of a storage does not exist.
class EQrnPMStorageNotFound : public EQrnPageManager {
 public:
  using EQrnPageManager::EQrnPageManager;
};

// The file exists but may not be opened as asked (sharing, exclusivity, cipher).
class EQrnPMStorageAccessDenied : public EQrnPageManager {
 public:
  using EQrnPageManager::EQrnPageManager;
};

}  // namespace qrn
