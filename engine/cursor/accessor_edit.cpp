// The accessor's edit cycle: record locks, the work image, posting through the table's record
// operations, and deleting.
#include <algorithm>
#include <thread>

#include "engine/cursor/accessor.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

using cursor_detail::Check;
using cursor_detail::TReadLock;
using cursor_detail::TUpgradeLock;

namespace {

constexpr std::chrono::milliseconds kEditLockRetry{100};

// The record id of a record image (the table has a record-id column).
std::uint32_t RecordIdOf(const TQrnBaseTable& Table, const std::vector<std::uint8_t>& Image) {
  return QrnLoadLE<std::uint32_t>(Image.data() + Table.ColumnDefs()[Table.GetRecordIdFieldNo() - 1].Position);
}

}  // namespace

std::int16_t TQrnAccessor::Edit() {
  return Guard([&]() -> std::int16_t {
    if ((FTable.GetRights() & QRN_RIGHTS_CHANGE) == 0) throw EQrnEngine(160, {Utf16ToUtf8(FTable.GetName())});
    Cancel();
    // Another user's lock may be let go soon: try again every 100 ms until the time-out. The
    // position is read under the lock: taking it replays other sessions' moves, which renumber
    // the current record.
    std::int32_t RecordNo = -1;
    const auto Start = std::chrono::steady_clock::now();
    for (;;) {
      try {
        TReadLock Lock(FTable);
        RecordNo = FCurrentRecordNo;
        if (RecordNo < 1 || RecordNo > FTable.GetRecordCount()) throw EQrnEngine(19);
        if (FIndexes.Listeners().IsEditingRecord(RecordNo, this)) throw EQrnEngine(105);
        FTable.TableLock()->CheckEdit(RecordNo, static_cast<const IRelationListener*>(this));
        if (const std::int16_t Read = FTable.ReadRecord(RecordNo, FWorkRecBuf.data()); Read < 0) {
          FTable.TableLock()->EndEdit(RecordNo);
          Check(Read);
        }
        break;
      } catch (const EQrnEngine& Error) {
        const auto Waited = std::chrono::steady_clock::now() - Start;
        if (Error.FCode != 105 || Waited >= FEditLockTimeout) throw;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kEditLockRetry, FEditLockTimeout - Waited));
      }
    }
    std::copy(FWorkRecBuf.begin(), FWorkRecBuf.end(), FRecBuf.begin());
    FRecBufValid = true;
    FWorkRecordNo = RecordNo;
    FEditState = esEdit;
    return 0;
  });
}

std::int16_t TQrnAccessor::Append() {
  return Guard([&]() -> std::int16_t {
    if ((FTable.GetRights() & QRN_RIGHTS_INSERT) == 0) throw EQrnEngine(34);
    Cancel();
    std::fill(FWorkRecBuf.begin(), FWorkRecBuf.end(), 0);
    // Preset draws the record id the new record will carry.
    Check(FTable.InitRecord(FWorkRecBuf.data(), true));
    FSavedRecordNo = FCurrentRecordNo;
    FWorkRecordId = FTable.GetRecordIdFieldNo() > 0 ? RecordIdOf(FTable, FWorkRecBuf) : 0;
    FWorkRecordNo = 0;
    FEditState = esAppend;
    SetCurrent(0);
    return 0;
  });
}

std::int32_t TQrnAccessor::Post() {
  return Guard([&]() -> std::int32_t {
    std::int32_t Posted;
    if (FEditState == esEdit) {
      // Another session may have moved the edited record: its number is read under the lock.
      TUpgradeLock Lock(FTable);
      if (FCurrentRecordNo != FWorkRecordNo) throw EQrnEngine(19);
      std::vector<std::uint8_t> Stored(FRecBuf.size());
      Check(FTable.ReadRecord(FWorkRecordNo, Stored.data()));
      Check(FTable.ReplaceRecord(FWorkRecBuf.data(), Stored.data(), FWorkRecordNo, FPendingBlobs));
      FTable.TableLock()->EndEdit(FWorkRecordNo);
      Posted = FWorkRecordNo;
      FEditState = esBrowse;
      SetCurrent(Posted);
    } else if (FEditState == esAppend) {
      if ((FTable.GetRights() & QRN_RIGHTS_INSERT) == 0) throw EQrnEngine(34);
      // The table writes memo and blob references into the image; keep the work image intact
      // for a retry after a failure.
      std::vector<std::uint8_t> Image = FWorkRecBuf;
      Posted = Check(FTable.AppendRecord(Image.data(), FPendingBlobs));
      if (FTable.GetRecordIdFieldNo() > 0 && FWorkRecordId > 0) {
        const std::uint32_t Id = RecordIdOf(FTable, Image);
        if (Id < FWorkRecordId) FTable.CancelAutoNum(FWorkRecordId);
        else if (Id > FWorkRecordId) FTable.AdjustRecordId(Image.data());
      }
      FEditState = esBrowse;
      SetCurrent(Posted);
    } else {
      return QRN_NO_RECORD;
    }
    FWorkRecordNo = -1;
    FWorkRecordId = 0;
    FPendingBlobs.clear();
    if (FAccessType == tatIndex) {
      TReadLock Lock(FTable);
      ReadImage();
    }
    return Posted;
  });
}

std::int16_t TQrnAccessor::Cancel() {
  return Guard([&]() -> std::int16_t {
    const TQrnEditState State = FEditState;
    FEditState = esBrowse;
    FPendingBlobs.clear();
    if (State == esEdit) {
      FTable.TableLock()->EndEdit(FWorkRecordNo);
    } else if (State == esAppend) {
      if (FWorkRecordId > 0) FTable.CancelAutoNum(FWorkRecordId);
      SetCurrent(FSavedRecordNo);
      if (FAccessType == tatIndex && FCurrentRecordNo > 0) {
        TReadLock Lock(FTable);
        if (FCurrentRecordNo > FTable.GetRecordCount()) SetCurrent(-1);
        else ReadImage();
      }
    }
    FWorkRecordNo = -1;
    FWorkRecordId = 0;
    return 0;
  });
}

std::int16_t TQrnAccessor::DeleteRecord() {
  return Guard([&]() -> std::int16_t {
    if (FEditState == esEdit) Cancel();
    // Another session may have moved the current record: its number is read under the lock.
    TUpgradeLock Lock(FTable);
    const std::int32_t RecordNo = FCurrentRecordNo;
    if (RecordNo < 1) throw EQrnEngine(19);
    if (FIndexes.Listeners().IsEditingRecord(RecordNo, this)) throw EQrnEngine(105);
    FSavedRecordNo = RecordNo;
    const std::uint8_t* Image = GetRecordPtr();
    std::copy(Image, Image + FWorkRecBuf.size(), FWorkRecBuf.begin());
    const std::int16_t R = FTable.DeleteRecord(FWorkRecBuf.data(), RecordNo);
    if (R < 0) {
      GotoRecord(FSavedRecordNo);
      Check(R);
    }
    // The table's RecordDeleted notification has moved the position on already.
    return 0;
  });
}

}  // namespace qrn
