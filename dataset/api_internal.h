// What the handle interface's source files share: finding the object behind a handle, the
// boundary that keeps exceptions in, and copying text results.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

#include "dataset/api_codes.h"
#include "dataset/api_cursor_table.h"
#include "dataset/api_relation_list.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/session.h"

namespace qrn::api_detail {

// Text into the caller's buffer of Length characters, cut to Length - 1 and zero-terminated.
void CopyText(const std::u16string& Text, char16_t* Buffer, std::int32_t Length);
std::u16string Cut(const std::u16string& Text, std::size_t MaxLength);

// Records an exception caught at the interface as the session's last error.
void RecordCaught(TQrnLocalSession& Session, const std::exception_ptr& Error, const std::string& Subject);

// A negative engine result (its error recorded already) becomes -100 unless it is one of the
// interface codes in Known; other results pass.
template <class T>
T Engine(T Result, std::initializer_list<std::int16_t> Known = {}) {
  if (Result >= 0) return Result;
  for (const std::int16_t Code : Known)
    if (Result == Code) return Result;
  return QRN_ERR_ENGINE;
}

// Runs Body(session) for a live session (else -105), its last error cleared first.
template <class TBody>
auto WithSession(std::int16_t SessionHdl, TBody&& Body) -> decltype(Body(std::declval<TQrnLocalSession&>())) {
  using TResult = decltype(Body(std::declval<TQrnLocalSession&>()));
  TQrnLocalSession* Session = TQrnSessionList::Instance().Get(SessionHdl);
  if (Session == nullptr) return QRN_ERR_SESSION_HANDLE;
  Session->Services().ClearLastError();
  try {
    return Body(*Session);
  } catch (...) {
    RecordCaught(*Session, std::current_exception(), {});
    return static_cast<TResult>(QRN_ERR_ENGINE);
  }
}

struct TRelationRef {
  TQrnLocalSession& Session;
  std::int16_t SessionHdl;
  std::int16_t Handle;
  int Slot;
  TQrnBaseTable& Table;
};

// Runs Body(relation) for a relation handle whose table is still open (else -17).
template <class TBody>
auto WithRelation(std::int16_t RelationHdl, TBody&& Body) -> decltype(Body(std::declval<TRelationRef&>())) {
  using TResult = decltype(Body(std::declval<TRelationRef&>()));
  const TQrnRelationEntry Entry = TQrnRelationList::Instance().Get(RelationHdl);
  TQrnLocalSession* Session = Entry.SessionHdl ? TQrnSessionList::Instance().Get(Entry.SessionHdl) : nullptr;
  if (Session == nullptr || Session->Catalog().GetTable(Entry.Slot) != Entry.Table)
    return static_cast<TResult>(QRN_ERR_RELATION_HANDLE);
  Session->Services().ClearLastError();
  TRelationRef Ref{*Session, Entry.SessionHdl, RelationHdl, Entry.Slot, *Entry.Table};
  try {
    return Body(Ref);
  } catch (...) {
    RecordCaught(*Session, std::current_exception(), Entry.Table->GetFullName());
    return static_cast<TResult>(QRN_ERR_ENGINE);
  }
}

struct TCursorRef {
  TQrnLocalSession& Session;
  TQrnCursorSlot& Slot;
  TQrnCursor& Cursor;
  std::int16_t Handle;
  TQrnBaseTable& Table;
};

// Runs Body(cursor) for a live local cursor: -107 for a remote handle (256 and up), -101 for any
// other handle that names no cursor.
template <class TBody>
auto WithCursor(std::int16_t TableHdl, TBody&& Body) -> decltype(Body(std::declval<TCursorRef&>())) {
  using TResult = decltype(Body(std::declval<TCursorRef&>()));
  if (TableHdl > TQrnCursorTable::Capacity) return static_cast<TResult>(QRN_ERR_NOT_SUPPORTED_REMOTE);
  TQrnCursorSlot* Slot = TQrnCursorTable::Instance().Get(TableHdl);
  TQrnLocalSession* Session = Slot ? TQrnSessionList::Instance().Get(Slot->SessionHdl) : nullptr;
  if (Session == nullptr) return static_cast<TResult>(QRN_ERR_TABLE_HANDLE);
  Session->Services().ClearLastError();
  TQrnBaseTable& Table = Slot->Cursor->Accessor().Table();
  TCursorRef Ref{*Session, *Slot, *Slot->Cursor, TableHdl, Table};
  try {
    return Body(Ref);
  } catch (...) {
    RecordCaught(*Session, std::current_exception(), Table.GetFullName());
    return static_cast<TResult>(QRN_ERR_ENGINE);
  }
}

}  // namespace qrn::api_detail
