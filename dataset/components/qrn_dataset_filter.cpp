// TQrnDataSet: the filter. The text goes to the cursor (QrnTableSetSQLFilter) only when it is in
// force; the cursor keeps a deactivated condition, so switching Filtered off and on again
// needs no new preparation.
#include "dataset/components/qrn_dataset.h"
#include "dataset/components/quarn_error.h"

namespace qrn {

std::uint8_t QrnFilterFlags(TQrnFilterMethod Method, TFilterOptions Options) {
  std::uint8_t Flags = Method == TQrnFilterMethod::tfeIncremental ? 0x0F : 0x01;
  if (Options.CaseInsensitive) Flags |= 0x10;
  if (!Options.NoPartialCompare) Flags |= 0x20;
  return static_cast<std::uint8_t>(Flags | 0x40);
}

void TQrnDataSet::ActivateCursorFilter(bool Active) {
  Check(QrnTableActivateFilter(FCursorHandle, Active), "Setting filter");
}

void TQrnDataSet::PrepareFilter(const std::u16string& Text, TFilterOptions Options) {
  if (Filtered()) ActivateCursorFilter(false);
  const std::int16_t Result = QrnTableSetSQLFilter(FCursorHandle, Text, 1, QrnFilterFlags(FFilterMethod, Options));
  // A refused text leaves the cursor's former condition, which goes back to work.
  if (Filtered() && !Text.empty()) ActivateCursorFilter(true);
  FFilterPrepared = false;
  Check(Result, "Setting filter");
  FFilterPrepared = true;
}

void TQrnDataSet::SetFilter(const std::u16string& Text) {
  if (Active()) {
    CheckBrowseMode();
    if (Text != FFilterText) {
      if (Filtered())
        PrepareFilter(Text, FFilterOptions);
      else
        FFilterPrepared = false;
    }
  }
  FFilterText = Text;
  if (Active() && Filtered()) {
    FFilteredRecordCount = -1;
    First();
  }
}

void TQrnDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) {
    CheckBrowseMode();
    if (Value != FFilterOptions) {
      if (Filtered())
        PrepareFilter(FFilterText, Value);
      else
        FFilterPrepared = false;
    }
  }
  FFilterOptions = Value;
  if (Active() && Filtered()) {
    FFilteredRecordCount = -1;
    First();
  }
}

void TQrnDataSet::SetFilterMethod(TQrnFilterMethod Value) {
  if (Value == FFilterMethod) return;
  if (Active()) CheckBrowseMode();
  const TQrnFilterMethod Old = FFilterMethod;
  FFilterMethod = Value;
  if (!Active()) return;
  if (!Filtered()) {
    FFilterPrepared = false;
    return;
  }
  try {
    PrepareFilter(FFilterText, FFilterOptions);
  } catch (...) {
    FFilterMethod = Old;
    throw;
  }
  FFilteredRecordCount = -1;
  First();
}

void TQrnDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    FFiltered = Value;
    return;
  }
  CheckBrowseMode();
  if (Value == FFiltered) return;
  if (Value) {
    FFilteredRecordCount = -1;
    if (!FFilterPrepared) PrepareFilter(FFilterText, FFilterOptions);  // Filtered stays false when it raises
  }
  ActivateCursorFilter(Value);
  FFiltered = Value;
  First();
}

}  // namespace qrn
