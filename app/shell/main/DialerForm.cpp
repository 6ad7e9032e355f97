/*
 * Dials a phone number through a modem on a serial port and lets the user choose which port. Dial
 * stores the name and number and shows the dialog, and its OK button reads the port setting, opens
 * the device, sends the dial command and hangs up the modem once the user has confirmed. The setup
 * dialog writes the same setting, which is read afresh at each dial, so a new choice applies at
 * once. The dialer window is kept between calls, while the setup window is made anew each time.
 */
#include "app/shell/main/DialerForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmDialer* frmDialer = nullptr;

namespace {

// The position in this table is the port index used throughout: the radio button ids, PortName and
// the Devices option. "com3" is index 2 and is shown as "COM3".
constexpr const char* kPortValues[] = {"com1", "com2", "com3", "com4"};

// The index of a stored port value, exact lower-case text only; -1 otherwise.
int PortIndexOf(const std::string& value) {
  for (int i = 0; i < 4; ++i)
    if (value == kPortValues[i])
      return i;
  return -1;
}

std::string PortName(int index) { return "COM" + std::to_string(index + 1); }

// A control character in a number would reach the modem as a command of its
// own (a carriage return ends the dial command early, for one).
bool HoldsControlCharacter(const std::string& number) {
  // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and count as
  // control characters.
  for (unsigned char c : number)
    if (c < 0x20 || c == 0x7F)
      return true;
  return false;
}

// Owns one file descriptor, with -1 meaning closed. The destructor closes it, so a port dropped on
// an early return is not leaked.
class TTerminalPort : public TSerialPort {
public:
  ~TTerminalPort() override { Close(); }
  bool Open(const std::string& device) override {
    Close();
    do {
      // Write-only, as the modem's replies are not read. O_NOCTTY keeps the device from becoming
      // the program's controlling terminal, and O_CLOEXEC keeps child processes from inheriting
      // it. A signal may interrupt the open, which is then tried again.
      fd_ = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd_ == -1 && errno == EINTR);
    if (fd_ == -1)
      return false;
    // Only a serial device will do; and while the dial runs nobody else
    // may open it.
    if (!isatty(fd_) || ioctl(fd_, TIOCEXCL) != 0) {
      Close();
      return false;
    }
    return true;
  }
  bool Write(const std::string& bytes) override {
    std::size_t done = 0;
    // write may accept only part of the bytes, so the loop goes on from where it stopped; an
    // interruption by a signal is not an error.
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put == -1) {
        if (errno == EINTR)
          continue;
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    // Waits until a terminal has sent the bytes, so success means more than that they were queued.
    return tcdrain(fd_) == 0 || errno == ENOTTY;
  }
  void Close() override {
    if (fd_ != -1) {
      // The exclusive mark belongs to the terminal, not to this descriptor, so it is lifted while
      // the descriptor is still open.
      ioctl(fd_, TIOCNXCL);
      ::close(fd_);
      fd_ = -1;
    }
  }

private:
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<TSerialPort> CreateSerialPort() { return std::make_unique<TTerminalPort>(); }

TfrmDialer::TfrmDialer(TIniFile& settings, TDialerOptions options, QWidget* parent)
    : QDialog(parent), settings_(settings), options_(std::move(options)) {
  setObjectName(QStringLiteral("frmDialer"));
  setWindowTitle(QStringLiteral("Dialer"));
  auto* layout = new QVBoxLayout(this);
  label1_ = new QLabel(this);
  label1_->setObjectName(QStringLiteral("Label1"));
  layout->addWidget(label1_);
  auto* buttons = new QHBoxLayout;
  btnOK_ = new QPushButton(QStringLiteral("OK"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* setup = new QPushButton(QStringLiteral("Setup..."), this);
  setup->setObjectName(QStringLiteral("btnSetup"));
  buttons->addWidget(btnOK_);
  buttons->addWidget(cancel);
  buttons->addWidget(setup);
  layout->addLayout(buttons);
  connect(btnOK_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(setup, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnSetupClick(); }); });
  plat::PrepareWindow(this, ScreenScale);
}

TfrmDialer::~TfrmDialer() {
  // Clears the global only when it points to this window; destroying another dialer must not lose
  // it.
  if (frmDialer == this)
    frmDialer = nullptr;
}

// The label is not touched here: showEvent builds it, so the values must be set before the window
// is shown.
void TfrmDialer::SetPhone(const std::string& name, const std::string& number) {
  name_ = name;
  number_ = number;
}

void TfrmDialer::Dial(const std::string& name, const std::string& number) {
  SetPhone(name, number);
  exec();
}

void TfrmDialer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  label1_->setText(plat::ToQString("Phone '" + name_ + "'\nat " + number_));
}

void TfrmDialer::done(int result) {
  QDialog::done(result);
  // The window stays for the next call, ready on its OK button.
  btnOK_->setFocus();
}

void TfrmDialer::btnOKClick() {
  // Its destructor closes the dialog on each way out, whether by return or exception. Being
  // declared before port, it is destroyed after it, so the port is already released when done
  // runs.
  struct TCloseAnyway {
    TfrmDialer* dialer;
    ~TCloseAnyway() { dialer->done(QDialog::Accepted); }
  } closeAnyway{this};
  if (number_.empty())
    return;
  const int stored = PortIndexOf(settings_.ReadString(kDialerSection, kDialerPortKey, "com1"));
  // A stored value that names no port leaves the index of the previous dial in force.
  if (stored >= 0)
    portIndex_ = stored;
  // Tested before the port is opened, so a refused number sends nothing to the modem.
  if (HoldsControlCharacter(number_)) {
    plat::MessageDlg("Unable to dial number.", plat::mtError, plat::mbOK);
    return;
  }
  // The NewPort option lets the caller supply another port object in place of the terminal one.
  std::unique_ptr<TSerialPort> port = options_.NewPort ? options_.NewPort() : CreateSerialPort();
  if (!port->Open(options_.Devices[static_cast<std::size_t>(portIndex_)])) {
    plat::MessageDlg("Unable to open " + PortName(portIndex_), plat::mtError, plat::mbOK);
    return;
  }
  // ATDT is the modem command for tone dialing: "5551234" is sent as "ATDT5551234" followed by
  // carriage return and line feed.
  if (port->Write("ATDT" + number_ + "\r\n")) {
    hide();
    // The port must stay open while this message waits. The hang-up command after it releases the
    // modem's hold on the line, which is why the user has to pick up the phone first.
    plat::MessageDlg("Pick up the phone.\rClick OK after dialing has completed.", plat::mtInformation, plat::mbOK);
    port->Write("ATH\r\n");
  } else {
    plat::MessageDlg("Unable to dial number.", plat::mtError, plat::mbOK);
  }
  port->Close();
}

void TfrmDialer::btnSetupClick() {
  // The window deletes itself on closing (WA_DeleteOnClose), so the pointer must not be used after
  // exec.
  auto* setup = new TfrmDialerSetup(settings_, this);
  setup->exec();
}

TfrmDialerSetup::TfrmDialerSetup(TIniFile& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmDialerSetup"));
  setWindowTitle(QStringLiteral("Dialer Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* group = new QGroupBox(QStringLiteral("Port"), general);
  auto* grid = new QGridLayout(group);
  port_ = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    auto* button = new QRadioButton(plat::ToQString(PortName(i)), group);
    button->setObjectName(QStringLiteral("rbCOM%1").arg(i + 1));
    // The id equals the port index, which lets ItemIndex and SetItemIndex work without a lookup.
    port_->addButton(button, i);
    // Two columns: COM1 and COM2 in the first.
    grid->addWidget(button, i % 2, i / 2);
  }
  generalLayout->addWidget(group);
  pages->addTab(general, QStringLiteral("General"));
  layout->addWidget(pages);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
}

void TfrmDialerSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Reading the setting on each show discards a choice that was cancelled earlier.
  FormShow();
}

// Qt gives -1 when no button is checked, the same value PortIndexOf uses for no port.
int TfrmDialerSetup::ItemIndex() const { return port_->checkedId(); }

// Takes -1 or 0..3; a higher index has no button behind it.
void TfrmDialerSetup::SetItemIndex(int index) {
  if (index >= 0) {
    port_->button(index)->setChecked(true);
    return;
  }
  // A radio group shows no choice only with its exclusivity off a moment.
  port_->setExclusive(false);
  for (QAbstractButton* button : port_->buttons())
    button->setChecked(false);
  port_->setExclusive(true);
}

void TfrmDialerSetup::FormShow() {
  // A missing setting selects COM1 through the default, while an unrecognized one leaves all four
  // buttons unchecked.
  SetItemIndex(PortIndexOf(settings_.ReadString(kDialerSection, kDialerPortKey, "com1")));
}

void TfrmDialerSetup::btnOKClick() {
  const int index = ItemIndex();
  // The index is tested first because -1 would read outside kPortValues.
  settings_.WriteString(kDialerSection, kDialerPortKey, index >= 0 ? kPortValues[index] : "");
  accept();
}

}  // namespace qv7
