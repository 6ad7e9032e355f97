// The splash window frmSplash shown while the program starts: no border,
// centred on the screen, the program icon, the maker, "QV7 Works" and the
// version. No behaviour of its own. GUI thread only.
#pragma once

#include <QWidget>

namespace qv7 {

class TfrmSplash : public QWidget {
public:
  TfrmSplash();
};

}  // namespace qv7
