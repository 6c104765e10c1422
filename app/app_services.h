// What the finder's windows share: the one database component, table component and data source
// of the program (owned by the main window), and the platform services the windows use, each
// behind a small interface so that tests can answer message boxes and see which documents and
// programs were opened without a desktop.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qrn {
class TQrnDatabase;
class TQrnTable;
class TDataSource;
}  // namespace qrn

namespace kodvar {

enum class TBoxIcon { None, Information, Warning, Error, Question };

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // A message box with an OK button ("OK"); returns when it is closed.
  virtual void Show(const QString& Text, const QString& Caption, TBoxIcon Icon = TBoxIcon::None) = 0;
  // A Yes/No message box ("Igen"/"Nem"); true when the user answered Yes.
  virtual bool AskYesNo(const QString& Text, const QString& Caption,
                        TBoxIcon Icon = TBoxIcon::Question) = 0;
};

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // Opens a document with the desktop's program for its type; false when that failed.
  virtual bool OpenDocument(const QString& Path) = 0;
  // Opens a mail or web address; false when that failed.
  virtual bool OpenUrl(const QUrl& Url) = 0;
};

class IProgramStarter {
 public:
  virtual ~IProgramStarter() = default;
  // Starts a program detached from this one; false when it could not be started.
  virtual bool Start(const QString& Program, const QStringList& Arguments,
                     const QString& WorkingDirectory) = 0;
  // Whether a program of this name is found on the search path.
  virtual bool IsInstalled(const QString& Program) const = 0;
};

// The platform services of a windows session. Tests put their own doubles in.
struct TAppServices {
  IMessageBoxes* MessageBoxes = nullptr;
  IDesktop* Desktop = nullptr;
  IProgramStarter* Programs = nullptr;
};

// The real services: Qt message boxes (Hungarian buttons through Qt's translations), the
// desktop's opener, detached processes. Lives as long as the program.
TAppServices& DefaultAppServices();

// The data every window works on, owned by the main window.
struct TKodvarData {
  qrn::TQrnDatabase* QrnDatabase1 = nullptr;
  qrn::TQrnTable* Table1 = nullptr;
  qrn::TDataSource* DataSource1 = nullptr;
};

}  // namespace kodvar
