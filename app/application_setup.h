// What the finder sets up before its first window, in this order: the look "Iceberg Classico",
// the application title "Kodvar", Qt's standard buttons in Hungarian ("Igen", "Nem", "OK")
// through Qt's own translations, and the ANSI code page 1250 (older tables keep Hungarian texts
// in it). Kodvar and the tools that show its windows (the guide's pictures) share it.
#pragma once

class QApplication;
class QTranslator;

namespace kodvar {

// QtTexts must live as long as the application: it is installed into it when found.
void SetUpKodvarApplication(QApplication& Application, QTranslator& QtTexts);

}  // namespace kodvar
