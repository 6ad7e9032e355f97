// The phone dialer on pseudo-terminals standing in for the serial ports: the
// exact bytes of a dial and its hang-up, the port the setting names (and
// the last dial's port for a value it does not know), the failures, and a
// number holding a line break refused before any port opens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "app/shell/main/DialerForm.h"
#include "app/shell/settings/IniFile.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

const char* const kPickUp = "Pick up the phone.\rClick OK after dialing has completed.";

// A pseudo-terminal: the dialer writes to its device, the test reads what
// arrived at the other end. The line is raw, so the bytes arrive unchanged.
class TModemLine {
public:
  TModemLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_NE(master_, -1);
    grantpt(master_);
    unlockpt(master_);
    device_ = ptsname(master_);
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
  }
  ~TModemLine() { close(master_); }
  const std::string& Device() const { return device_; }
  // Everything written so far.
  std::string Received() {
    std::string bytes;
    pollfd ready{master_, POLLIN, 0};
    char buffer[256];
    while (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0)
        break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

private:
  int master_ = -1;
  std::string device_;
};

// Counts the ports the dialer makes and can make their writes fail.
struct TPortLog {
  int Opened = 0;
  bool FailWrites = false;
  bool Closed = false;
};

class TLoggedPort : public TSerialPort {
public:
  explicit TLoggedPort(TPortLog& log) : log_(log), real_(CreateSerialPort()) {}
  bool Open(const std::string& device) override {
    ++log_.Opened;
    return real_->Open(device);
  }
  bool Write(const std::string& bytes) override { return !log_.FailWrites && real_->Write(bytes); }
  void Close() override {
    log_.Closed = true;
    real_->Close();
  }

private:
  TPortLog& log_;
  std::unique_ptr<TSerialPort> real_;
};

class DialerTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::TestApp();
    options.Devices = {com1.Device(), com2.Device(), dir.File("no-such-tty"), dir.File("plain-file")};
    std::ofstream(dir.File("plain-file")) << "";
    options.NewPort = [this] { return std::make_unique<TLoggedPort>(log); };
  }
  void SetPort(const std::string& value) { settings.WriteString("General", "DialerPort", value); }

  qv7test::TTempDir dir;
  TIniFile settings{dir.File("QV7.ini")};
  TModemLine com1, com2;
  TPortLog log;
  TDialerOptions options;
};

TEST_F(DialerTest, ADialSendsTheNumberAsStoredThenHangsUp) {
  TfrmDialer dialer(settings, options);
  dialer.SetPhone("Acme Supplies", "(555) 123-4567");
  dialer.show();
  EXPECT_EQ(qv7test::Std(dialer.Label1()->text()), "Phone 'Acme Supplies'\nat (555) 123-4567");
  {
    TScriptedMessages messages;
    messages.Answer(kPickUp, plat::mrOk);
    dialer.btnOKClick();
    EXPECT_EQ(messages.Calls().at(0).Request.Type, plat::mtInformation);
  }
  EXPECT_EQ(com1.Received(), "ATDT(555) 123-4567\r\nATH\r\n");
  EXPECT_FALSE(dialer.isVisible());
  EXPECT_TRUE(log.Closed);
  EXPECT_EQ(com2.Received(), "");
}

TEST_F(DialerTest, TheSettingChoosesThePortAndAnUnknownValueKeepsTheLastOne) {
  TfrmDialer dialer(settings, options);
  dialer.SetPhone("Acme", "5551234");
  struct Step {
    const char* setting;
    int port;  // 0 = com1's line, 1 = com2's
  } steps[] = {
      {"COM2", 0},  // in capitals: not recognised, the start's port
      {"com2", 1},
      {"COM1", 1},  // not recognised: the last dial's port
      {"", 1},
      {"com1", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.setting);
    SetPort(step.setting);
    TScriptedMessages messages;
    messages.Answer(kPickUp, plat::mrOk);
    dialer.btnOKClick();
    EXPECT_EQ(dialer.PortIndex(), step.port);
    EXPECT_EQ((step.port == 0 ? com1 : com2).Received(), "ATDT5551234\r\nATH\r\n");
    EXPECT_EQ((step.port == 0 ? com2 : com1).Received(), "");
  }
}

TEST_F(DialerTest, NothingIsSentWhenThereIsNoNumberOrThePortCannotBeUsed) {
  TfrmDialer dialer(settings, options);
  {
    TScriptedMessages none;
    dialer.SetPhone("Acme", "");
    dialer.btnOKClick();
    EXPECT_EQ(log.Opened, 0) << "an empty number opens nothing";
  }
  struct Case {
    const char* setting;
    const char* number;
    const char* message;
    int opened;
  } cases[] = {
      {"com3", "5551234", "Unable to open COM3", 1},   // the device is missing
      {"com4", "5551234", "Unable to open COM4", 1},   // a plain file is no serial port
      {"com1", "555\n1234", "Unable to dial number.", 0},  // a line feed would start a command of its own
      {"com1", "5551234\rATZ", "Unable to dial number.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    log.Opened = 0;
    SetPort(c.setting);
    dialer.SetPhone("Acme", c.number);
    TScriptedMessages messages;
    messages.Answer(c.message, plat::mrOk);
    dialer.btnOKClick();
    EXPECT_EQ(messages.Calls().at(0).Request.Type, plat::mtError);
    EXPECT_EQ(log.Opened, c.opened);
  }
  EXPECT_EQ(com1.Received(), "");
  std::ifstream plain(dir.File("plain-file"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plain), {}), "") << "nothing written to a plain file";

  // A write that fails: the message, no hang-up, the port closed.
  log.FailWrites = true;
  SetPort("com1");
  dialer.SetPhone("Acme", "5551234");
  TScriptedMessages messages;
  messages.Answer("Unable to dial number.", plat::mrOk);
  dialer.btnOKClick();
  EXPECT_TRUE(log.Closed);
}

TEST_F(DialerTest, SetupShowsAndStoresThePort) {
  struct Case {
    const char* stored;
    int shown;
    int chosen;
    const char* written;
  } cases[] = {
      {"com3", 2, 1, "com2"},
      {"COM3", -1, -1, ""},  // an unknown value selects nothing; OK then stores nothing
      {"com4", 3, 3, "com4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetPort(c.stored);
    QPointer<TfrmDialerSetup> setup = new TfrmDialerSetup(settings);
    setup->FormShow();
    EXPECT_EQ(setup->ItemIndex(), c.shown);
    setup->SetItemIndex(c.chosen);
    setup->btnOKClick();
    EXPECT_EQ(settings.ReadString("General", "DialerPort", "?"), c.written);
    delete setup.data();
  }
}

}  // namespace
}  // namespace qv7
