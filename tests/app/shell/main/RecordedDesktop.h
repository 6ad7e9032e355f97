// A desktop for the tests: it records the addresses it is asked to open
// (web pages, "mailto:" links) and the help pages asked for, showing
// nothing; put in place for the object's life.
#pragma once

#include <string>
#include <vector>

#include "app/shell/main/ShellServices.h"

namespace qv7test {

class TRecordedDesktop : public qv7::TDesktopServices {
public:
  TRecordedDesktop() : previous_(qv7::SetDesktopServices(this)) {}
  ~TRecordedDesktop() override { qv7::SetDesktopServices(previous_); }
  void ShowHelp(int context) override { HelpContexts.push_back(context); }
  void OpenWebPage(const std::string& address) override { Addresses.push_back(address); }
  std::vector<std::string> Addresses;
  std::vector<int> HelpContexts;

private:
  qv7::TDesktopServices* previous_;
};

}  // namespace qv7test
