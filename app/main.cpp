// Kodvar, the postal-code finder. Start-up in this order: the application and its look, the
// title "Kodvar", the ANSI code page 1250 (older tables keep Hungarian texts in it), the six
// windows created once (main window, data maintenance, search, filter, about, picture), only the
// main window shown, then the message loop. The database is the current directory.
#include <QTranslator>
#include <cstdio>
#include <new>
#include <utility>

#include "app/about_window.h"
#include "app/application_setup.h"
#include "app/data_maintenance_window.h"
#include "app/filter_window.h"
#include "app/main_window.h"
#include "app/picture_window.h"
#include "app/search_probe.h"
#include "app/search_window.h"
#include "app/street_search_window.h"
#include "app/widgets/default_error_box.h"

namespace {

// Qt picks a platform itself only when a display is named; without one it would abort.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A window whose address is handed out before it is built: the about window keeps a reference
// to the picture window, which is created after it. The reference is only stored until then.
template <class TWindow>
class TLaterWindow {
 public:
  TLaterWindow() : FStorage(::operator new(sizeof(TWindow))) {}
  ~TLaterWindow() {
    if (FBuilt) Ref().~TWindow();
    ::operator delete(FStorage);
  }
  TLaterWindow(const TLaterWindow&) = delete;
  TLaterWindow& operator=(const TLaterWindow&) = delete;
  TWindow& Ref() { return *static_cast<TWindow*>(FStorage); }
  template <class... TArgs>
  void Create(TArgs&&... Args) {
    new (FStorage) TWindow(std::forward<TArgs>(Args)...);
    FBuilt = true;
  }

 private:
  void* FStorage;
  bool FBuilt = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Kodvar: no display to show the windows on (neither DISPLAY nor WAYLAND_DISPLAY "
                 "is set). Start it in a graphical session.\n");
    return 1;
  }
  kodvar::TKodvarApplication Application(argc, argv);
  QTranslator QtTexts;
  kodvar::SetUpKodvarApplication(Application, QtTexts);

  kodvar::TAppServices& Services = kodvar::DefaultAppServices();
  kodvar::SetErrorBoxes(Services.MessageBoxes);

  // Each window once, in this order; the secondary ones are hidden until asked for, and are
  // destroyed before the main window that owns the table they show.
  kodvar::TForm1 Form1(Services);
  kodvar::TForm2 Form2(Form1.Data(), Services, &Form1);
  kodvar::TForm5 Form5(Form1.Data(), Services, &Form1);
  kodvar::TForm6 Form6(Form1.Data(), Services, &Form1);
  TLaterWindow<kodvar::TForm8> Form8;
  kodvar::TForm7 Form7(Services, Form8.Ref(), &Form1);
  Form8.Create(&Form1);
  Form1.SetWindows(&Form2, &Form5, &Form6, &Form7);
  Form5.SetFilterWindow(&Form6);
  // Beyond the six: the street search of the big cities.
  kodvar::TStreetSearchWindow StreetSearch(Services, &Form1);
  Form1.SetStreetSearchWindow(&StreetSearch);

  kodvar::TSearchProbe Probe(Form1, Form5);
  Form1.show();
  return Application.exec();
}
