/*
 * Builds and parses the update instruction file. Fields lists pointers to the twelve struct
 * members in label order, so index i pairs a value with kInstructionLabels[i] both when
 * InstructionLines formats lines and when DecodeInstructionFile fills them. Writing maps each
 * logical line to single bytes and encodes it as one UUE line ended by CR LF. Reading splits the
 * contents into physical lines, decodes them one at a time and takes each value from the 19th
 * character.
 */
#include "updater/instruction_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "updater/uue_codec.h"

namespace upd {

namespace {

// Value offset in a decoded logical line: 16-character label plus ": ".
constexpr std::size_t kValueOffset = kInstructionLabelWidth + 2;

// The order must match kInstructionLabels, since both are indexed by line number.
std::array<std::string*, 12> Fields(TUpdateInstructions& in) {
  return {&in.ProgramName, &in.ProgramVersion, &in.ProgramType,   &in.ServerDir,
          &in.ServerInfFile, &in.AfterRun,     &in.ProxyUsing,    &in.ProxyHost,
          &in.ProxyUser,   &in.ProxyPassword,  &in.ProxyPort,     &in.ProxyType};
}

// Physical lines of the file: split at LF, a CR before the LF dropped. A final line without
// a line end counts; an empty remainder after the last LF does not.
std::vector<std::string_view> PhysicalLines(std::string_view contents) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With "a\r\nb" the lines are "a" and "b"; with "a\n" there is only "a", because start then
  // equals the size.
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? contents.size() : end + 1;
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

}  // namespace

TUpdateInstructions FinderUpdateInstructions(std::string version, std::string edition) {
  TUpdateInstructions in;
  in.ProgramName = "Kodvar";
  in.ProgramVersion = std::move(version);
  in.ProgramType = std::move(edition);
  in.ServerDir = "anon_ftp/updatesb";
  in.ServerInfFile = "736ipo-kodvard.cfg";
  in.AfterRun = "Kodvar";
  return in;  // proxy: "0" and "Nil" by default
}

std::array<std::string, 12> InstructionLines(const TUpdateInstructions& instructions) {
  // A copy, because Fields hands out non-const pointers.
  TUpdateInstructions copy = instructions;
  const auto fields = Fields(copy);
  std::array<std::string, 12> lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i] = std::string(kInstructionLabels[i]) + ": " + *fields[i];
  return lines;
}

std::string EncodeInstructionFile(const TUpdateInstructions& instructions) {
  std::string file;
  for (const std::string& line : InstructionLines(instructions)) {
    const std::string bytes = Latin1FromUtf8(line);
    // One UUE line carries at most kUueMaxLineBytes bytes. A longer line would span several
    // physical lines, and the reader, which takes one physical line per logical line, could not
    // rebuild it.
    if (bytes.size() > kUueMaxLineBytes)
      throw std::invalid_argument("update instruction line too long: " + line);
    // Only the first encoded line is kept, which after the length check is all of it.
    file += UueEncode(bytes).front();
    file += "\r\n";
  }
  return file;
}

void WriteInstructionFile(const std::string& path, const TUpdateInstructions& instructions) {
  const std::string contents = EncodeInstructionFile(instructions);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  // Checked after close, because close flushes the buffer and that is where a write can fail.
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
}

std::optional<TUpdateInstructions> DecodeInstructionFile(std::string_view contents,
                                                         TUpdateInstructions* readSoFar,
                                                         std::string* reason) {
  const std::vector<std::string_view> lines = PhysicalLines(contents);
  TUpdateInstructions result;
  auto fields = Fields(result);
  // Clears the "0" and "Nil" defaults, so unread proxy lines stay empty and readSoFar shows only
  // what was read.
  for (std::string* field : fields) field->clear();

  std::string fault;
  auto readLine = [&](std::size_t index) -> bool {
    std::string_view label = kInstructionLabels[index];
    label = label.substr(0, label.find_last_not_of(' ') + 1);
    const std::string line = "line " + std::to_string(index + 1) + " (" + std::string(label) + ")";
    if (index >= lines.size()) {
      fault = line + " is missing";
      return false;
    }
    const std::optional<std::string> decoded = UueDecodeLine(lines[index]);
    if (!decoded) {
      fault = line + " is not a valid UUE line";
      return false;
    }
    // A decoded line of exactly 18 characters is the label and ": " alone; 19 characters give a
    // one-character value.
    if (decoded->size() <= kValueOffset) {
      fault = line + " has no value (" + std::to_string(decoded->size()) + " characters)";
      return false;
    }
    *fields[index] = Utf8FromLatin1(decoded->substr(kValueOffset));
    return true;
  };
  auto bad = [&]() -> std::optional<TUpdateInstructions> {
    // Lines read before the fault stay filled; the later ones are empty.
    if (readSoFar) *readSoFar = result;
    if (reason) *reason = fault;
    return std::nullopt;
  };

  for (std::size_t i = 0; i < 7; ++i)
    if (!readLine(i)) return bad();
  if (result.ProxyUsing != "0")
    for (std::size_t i = 7; i < 12; ++i)
      if (!readLine(i)) return bad();
  return result;
}

std::optional<TUpdateInstructions> ReadInstructionFile(const std::string& path,
                                                       TUpdateInstructions* readSoFar,
                                                       std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The end of the file is expected; only badbit means a read error.
  if (in.bad()) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  return DecodeInstructionFile(contents, readSoFar, reason);
}

}  // namespace upd
