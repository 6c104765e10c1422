// The search probe: with the environment variable KODVAR_SEARCH_PROBE set (to anything), Kodvar
// opens its search window as soon as the main window is up, gives the search edit the focus,
// prints "ready" on standard output, and after every change of the search text prints
//   search <text> -> <IRSZ>;<TELEP> grid <IRSZ>;<TELEP>
// (the table's current record, then the grid's current row; "-" for none). The end-to-end test types with real key
// events under Xvfb and reads these lines; without the variable the probe does nothing.
#pragma once

namespace kodvar {

class TForm1;
class TForm5;

class TSearchProbe {
 public:
  TSearchProbe(TForm1& MainWindow, TForm5& SearchWindow);
};

}  // namespace kodvar
