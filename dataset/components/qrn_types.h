// Enumerations and the open mode word shared by the database and table components.
#pragma once

#include <cstdint>

#include "engine/storage/catalog.h"

namespace qrn {

// The kind of database a database component opens; after a connect it reports the kind opened.
enum TQrnDatabaseType : std::uint8_t { dbtDirectory, dbtSingleFile };

// How written tables reach the disk. tfmSecure asks for deep flushing (open flag bit 2 of a
// database, rights bit 0x200 of a table); tfmDefault on a table defers to its database.
enum TQrnFlushMode : std::uint8_t { tfmDefault, tfmSecure, tfmFast };

// The rights word a table is opened with (catalog.h): F8F0, the requested write rights in the
// low four bits (QRN_RIGHTS_WRITE_MASK for an ordinary open, 0 for a read-only one), 0x100 for
// exclusive use, 0x200 for secure flushing.
inline std::uint16_t QrnTableOpenMode(std::uint16_t WriteRights, bool Exclusive, bool SecureFlush) {
  std::uint16_t Mode = 0xF8F0 | (WriteRights & QRN_RIGHTS_WRITE_MASK);
  if (Exclusive) Mode |= QRN_RIGHTS_EXCLUSIVE;
  if (SecureFlush) Mode |= QRN_RIGHTS_SECURE_FLUSH;
  return Mode;
}

}  // namespace qrn
