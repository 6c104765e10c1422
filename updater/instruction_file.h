// The update instruction file (update.nfo): how the finder tells the updater what to update.
//
// The file holds up to twelve logical lines in a fixed order. A logical line is a label padded
// with blanks to 16 characters, then ": ", then the value (which starts at the 19th character).
// Each logical line is mapped to one byte per character (see Latin1FromUtf8), encoded with UUE
// into exactly one physical line and ended with CR LF.
//
// Reading: lines 1-7 are always read; lines 8-12 (the proxy) only when line 7 is not "0". The
// label is not checked; the value is everything from the 19th character. A missing line, a
// line that does not decode, a decoded line of 18 characters or fewer, or an empty value makes
// the file bad. Anything after the last line read is ignored. Values keep every blank they have.
//
// Values are UTF-8 at this interface; characters beyond code 255 cannot be carried ("?").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace upd {

struct TUpdateInstructions {
  std::string ProgramName;
  std::string ProgramVersion;
  std::string ProgramType;    // the edition
  std::string ServerDir;
  std::string ServerInfFile;  // name of the server information file
  std::string AfterRun;       // program to start when the updater ends; blanks only = none
  std::string ProxyUsing = "0";
  std::string ProxyHost = "Nil";
  std::string ProxyUser = "Nil";
  std::string ProxyPassword = "Nil";
  std::string ProxyPort = "Nil";
  std::string ProxyType = "Nil";

  bool operator==(const TUpdateInstructions&) const = default;
};

inline constexpr std::size_t kInstructionLabelWidth = 16;
inline constexpr std::array<std::string_view, 12> kInstructionLabels = {
    "PROGRAM NAME    ", "PROGRAM VERSION ", "PROGRAM TYPE    ", "SERVER DIR      ",
    "SERVER INF FILE ", "AFTER RUN       ", "PROXY USING     ", "PROXY HOST      ",
    "PROXY USER      ", "PROXY PASSWORD  ", "PROXY PORT      ", "PROXY TYPE      "};

// What the finder writes before it starts the updater: program "Kodvar" in `version` and
// `edition` (both build settings), the update directory "anon_ftp/updatesb", the information
// file "736ipo-kodvard.cfg", the finder's executable "Kodvar" (beside the updater) to start again,
// and no proxy ("0", then "Nil" five times).
TUpdateInstructions FinderUpdateInstructions(std::string version, std::string edition);

// The twelve logical lines ("LABEL...: value"), UTF-8, in file order.
std::array<std::string, 12> InstructionLines(const TUpdateInstructions& instructions);

// The whole file: twelve encoded lines, each followed by CR LF. Throws std::invalid_argument when
// a logical line is longer than one encoded line can carry (it could not be read back).
std::string EncodeInstructionFile(const TUpdateInstructions& instructions);

// Creates or replaces the file at `path`. Throws std::system_error when it cannot be written.
void WriteInstructionFile(const std::string& path, const TUpdateInstructions& instructions);

// Decodes a whole file's contents; nothing when the file is bad. Proxy values are left empty
// when line 7 is "0". When the file is bad, `readSoFar` (optional) receives the values of the
// lines read before the faulty one, the others empty: the updater still acts on those; and
// `reason` (optional) names the faulty line and what is wrong with it.
std::optional<TUpdateInstructions> DecodeInstructionFile(std::string_view contents,
                                                         TUpdateInstructions* readSoFar = nullptr,
                                                         std::string* reason = nullptr);

// Reads the file at `path`. Throws std::system_error when it cannot be opened or read; returns
// nothing when the file is bad (`readSoFar` and `reason` as for DecodeInstructionFile).
std::optional<TUpdateInstructions> ReadInstructionFile(const std::string& path,
                                                       TUpdateInstructions* readSoFar = nullptr,
                                                       std::string* reason = nullptr);

}  // namespace upd
