// The update request ("Információ" → "Frissítés" → "Keresés"): the finder writes the update
// instruction file "update.nfo" into the current directory, starts the updater beside its own
// executable with that file name and ends, so that the updater can replace the program's files.
//
// The file is the twelve-line instruction file of updater/instruction_file.h with the finder's
// fixed values: program "Kodvar", version kUpdateProgramVersion, edition kUpdateEdition,
// directory "anon_ftp/updatesb", information file "736ipo-kodvard.cfg", program to start
// afterwards "Kodvar" and no proxy. Each line is UUE-encoded on its own and ended with CR LF.
//
// Failures: when the file cannot be created or written, the system's error is shown in the
// default error box's form (the message, the application's title as caption) and nothing else
// happens: the updater is not started and the finder keeps running. A failure to start the
// updater is not reported; the finder ends all the same.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace kodvar {

struct TAppServices;

// Build settings written into the file. The edition must equal the one the update server's
// information file names, letter case included. A build may set KODVAR_EDITION.
#ifdef KODVAR_EDITION
inline constexpr char kUpdateEdition[] = KODVAR_EDITION;
#else
inline constexpr char kUpdateEdition[] = "Alap";
#endif
inline constexpr char kUpdateProgramVersion[] = "2.0.0.0";

// Names of the instruction file (in the current directory) and of the updater's executable
// (beside the finder's own).
inline constexpr char kUpdateInstructionFileName[] = "update.nfo";
inline constexpr char kUpdaterProgramName[] = "Update";

// The exact contents of the finder's "update.nfo".
std::string UpdateInstructionFileContents();

// Creates or replaces "update.nfo" in `Directory` with UpdateInstructionFileContents().
// Returns an empty text on success, otherwise the system's error naming the file.
QString WriteUpdateInstructionFile(const QString& Directory);

// Keress3Click: writes the file into the current directory; on success starts
// "<application dir>/Update update.nfo" detached, inheriting the current directory, and ends
// the application's event loop (QCoreApplication::exit, so the main window's exit question is
// not asked; the windows and with them the table close when main() returns). `MainWindow` is
// the window the command belongs to; the message box finds the active window by itself.
void RequestUpdate(TAppServices& Services, QWidget* MainWindow);

// The same with the ending of the application in `Quit` (tests see whether it was called).
void RequestUpdate(TAppServices& Services, QWidget* MainWindow, const std::function<void()>& Quit);

}  // namespace kodvar
