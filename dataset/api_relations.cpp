// Relation functions of the handle interface.
#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

using api_detail::TRelationRef;
using api_detail::WithRelation;

namespace {

// These are limits in characters, applied with Cut to the texts copied into TQrnTableInfo.
constexpr std::size_t kMaxFileName = 255;
constexpr std::size_t kMaxCollationName = 40;

// The usable index of that name, or -16 (the index set records why).
int UsableIndex(TQrnBaseTable& Table, const std::u16string& Name) {
  // A table without an index set gives the same error as an unknown name or an index that cannot
  // be opened.
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(Table);
  if (Indexes == nullptr) return QRN_ERR_NO_INDEX;
  const int No = Indexes->GetIndexNo(Name);
  // A negative result from either lookup becomes QRN_ERR_NO_INDEX, whatever code the lookup itself
  // produced.
  if (No < 0 || Indexes->CheckIndexOpen(No) < 0) return QRN_ERR_NO_INDEX;
  return No;
}

}  // namespace

std::int16_t QrnRltnGetTableInfo(std::int16_t RelationHdl, TQrnTableInfo& Info) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    // The full name is converted from UTF-8 and then cut to 255 characters. EncryptionMethod is
    // always reported as 0.
    Info.FileName = api_detail::Cut(Utf8ToUtf16(R.Table.GetFullName()), kMaxFileName);
    Info.Level = R.Table.GetLevel();
    Info.CollationName = api_detail::Cut(R.Table.GetCollationName(), kMaxCollationName);
    Info.EncryptionMethod = 0;
    Info.Capacity = R.Table.GetCapacity();
    return QRN_OK;
  });
}

std::int16_t QrnRltnGetRealIndexName(std::int16_t RelationHdl, const std::u16string& IndexName, char16_t* Buffer,
                                     std::int32_t Length) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    // UsableIndex returns either an index number (0 or more) or an error code, so the sign alone
    // decides the outcome.
    const int No = UsableIndex(R.Table, IndexName);
    if (No < 0) return static_cast<std::int16_t>(No);
    api_detail::CopyText(TQrnTableIndexes::Of(R.Table)->IndexName(No), Buffer, Length);
    return QRN_OK;
  });
}

std::int16_t QrnRltnGetIndexDesc(std::int16_t RelationHdl, const std::u16string& IndexName, TQrnIndexDesc& Desc) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    const int No = UsableIndex(R.Table, IndexName);
    if (No < 0) return static_cast<std::int16_t>(No);
    // This dereferences without a null check because UsableIndex has just succeeded, and it only
    // succeeds when Of returned an index set.
    TQrnTableIndexes& Indexes = *TQrnTableIndexes::Of(R.Table);
    const TQrnIndexFile& File = *Indexes.GetIndexFile(No);
    Desc.Name = Indexes.IndexName(No);
    Desc.Fields = QrnIndexSpecificationText(File.IndexDef(), R.Table.ColumnDefs());
    Desc.LevelCount = File.IndexDef().LevelCount();
    Desc.Unique = File.MustBeUnique();
    Desc.Calculated = File.Calculated();
    return QRN_OK;
  });
}

std::int16_t QrnRltnActivateEditLocks(std::int16_t RelationHdl, bool Active) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    // A table without a lock object ignores the request and still returns QRN_OK.
    if (R.Table.TableLock()) R.Table.TableLock()->SetUseEditLocks(Active);
    return QRN_OK;
  });
}

std::int16_t QrnRltnClose(std::int16_t RelationHdl) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    // A table that is still in use is not closed, and its handle stays valid.
    if (R.Table.GetUseCount() > 0) return QRN_ERR_CLOSE_RELATION;
    const std::int16_t Result = R.Session.Catalog().CloseTable(R.Slot);
    // The handle is dropped even when CloseTable fails, so after this call the handle no longer
    // resolves either way.
    TQrnRelationList::Instance().Drop(R.Handle);
    return Result < 0 ? QRN_ERR_CLOSE_RELATION : QRN_OK;
  });
}

}  // namespace qrn
