// The phone dialer frmDialer: dials a party's number through a modem on a
// serial port and hangs up once the user has picked up the phone. The port
// comes from the setting DialerPort ("com1" to "com4" in section General),
// each naming a serial device through a table (/dev/ttyS0 to /dev/ttyS3 by
// default; tests point it at a pseudo-terminal). The number is sent as
// stored, but a number holding a control character is never sent: a line
// break in it would start modem commands of its own. Also the setup dialog
// that chooses the port. GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace qv7 {

class TIniFile;

// A serial port as the dialer uses it: opened for writing only, by nobody
// else, written synchronously.
class TSerialPort {
public:
  virtual ~TSerialPort() = default;
  // Opens the device; false when it is missing, busy or not a serial device.
  virtual bool Open(const std::string& device) = 0;
  // Writes every byte; false when that failed.
  virtual bool Write(const std::string& bytes) = 0;
  virtual void Close() = 0;
};

// The port on a terminal device of the system (refuses any other file).
std::unique_ptr<TSerialPort> CreateSerialPort();

struct TDialerOptions {
  // The devices of "com1" to "com4".
  std::array<std::string, 4> Devices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  // Makes the port of one dial; empty: CreateSerialPort.
  std::function<std::unique_ptr<TSerialPort>()> NewPort;
};

// The texts of the settings file.
inline constexpr const char* kDialerSection = "General";
inline constexpr const char* kDialerPortKey = "DialerPort";

class TfrmDialer : public QDialog {
public:
  // Settings: the program's settings file (not owned, must outlive it).
  explicit TfrmDialer(TIniFile& settings, TDialerOptions options = {}, QWidget* parent = nullptr);
  ~TfrmDialer() override;

  // The caller's texts: the party's name and the number, set before showing.
  void SetPhone(const std::string& name, const std::string& number);
  // Sets the texts and shows the dialer modally.
  void Dial(const std::string& name, const std::string& number);

  // Dials and closes. An empty number dials nothing. Failures are shown
  // ("Unable to open COM<n>", "Unable to dial number.") and end the dial;
  // the window closes in every case.
  void btnOKClick();
  void btnSetupClick();

  // The port index (0 to 3) of the last dial.
  int PortIndex() const { return portIndex_; }
  QLabel* Label1() const { return label1_; }
  QPushButton* btnOK() const { return btnOK_; }

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  TIniFile& settings_;
  TDialerOptions options_;
  std::string name_, number_;
  int portIndex_ = 0;
  QLabel* label1_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

// The dialer's setup dialog: the radio group "Port" (COM1 to COM4) bound to
// DialerPort. Frees itself when it closes.
class TfrmDialerSetup : public QDialog {
public:
  explicit TfrmDialerSetup(TIniFile& settings, QWidget* parent = nullptr);

  // Selects the button of the stored port (none for an unknown value).
  void FormShow();
  // Stores the selected port ("com1" to "com4"; empty when none) and closes.
  void btnOKClick();

  // The radio group: the index of the checked button, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);

protected:
  void showEvent(QShowEvent* event) override;

private:
  TIniFile& settings_;
  QButtonGroup* port_ = nullptr;
};

// The one dialer of the program (made by the program block); null without one.
extern TfrmDialer* frmDialer;

}  // namespace qv7
