/*
 * Decides who may open a company and which windows that user may use. Login records whether
 * security is on in SecurityActive and leaves the user's name in a string shared with its owner.
 * CheckAccess depends on both, so a login for the open company has to come first. The checks work
 * on one users table and may move its current record. A hashed password is one 30-character text
 * whose layout HashPassword, IsPasswordHash and PasswordMatches must agree on.
 */
#include "app/shell/main/Security.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/shell/main/QV7Form.h"
#include "engine/library/crypto/Sha256.h"
#include "engine/library/system/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

// Name doubles as the column that CheckAccess looks up, so it must match the users table's
// spelling exactly. Keep the array size equal to the number of rows: a missing row would leave a
// null Name, which FindRight cannot compare.
const std::array<TRight, 50> kRights = {{
    {"Security", "Security"},
    {"YourCompany", "Your Company"},
    {"Banks", "Banks"},
    {"BankBook", "Bank Book"},
    {"BankRec", "Bank Reconciliation"},
    {"Currencies", "Currencies"},
    {"PackRepair", "Pack/Repair"},
    {"Import", "Import"},
    {"Vendors", "Vendors"},
    {"APInvoices", "AP Invoices"},
    {"APCheques", "AP Cheques"},
    {"VendorTypes", "Vendor Types"},
    {"APReports", "AP Reports"},
    {"Customers", "Customers"},
    {"ARInvoices", "AR Invoices"},
    {"ARPayments", "AR Payments"},
    {"Salesmen", "Salesmen"},
    {"CustomerTypes", "Customer Types"},
    {"Items", "Items"},
    {"PriceLists", "Price Lists"},
    {"Prices", "Prices"},
    {"Taxes", "Taxes"},
    {"ARReports", "AR Reports"},
    {"GLAccounts", "GL Accounts"},
    {"JVs", "JVs"},
    {"GLBudget", "GL Budget"},
    {"GLBalances", "GL Totals"},
    {"GLHistory", "GL History"},
    {"GLReports", "GL Reports"},
    {"ItemTypes", "Item Types"},
    {"Warehouses", "Warehouses"},
    {"InvReceipts", "Inventory Receipts"},
    {"InvAdjustments", "Inventory Adjustments"},
    {"InvTotals", "Inventory Totals"},
    {"InvHistory", "Inventory History"},
    {"InvReports", "Inventory Reports"},
    {"SalesHistory", "Sales History"},
    {"SalesReports", "Sales Reports"},
    {"SalesOrders", "Sales Orders"},
    {"Shipments", "Shipments"},
    {"Carriers", "Carriers"},
    {"SOReports", "Sales Order Reports"},
    {"PhysicalCount", "Physical Count"},
    {"PurchaseOrders", "Purchase Orders"},
    {"POReports", "Purchase Order Reports"},
    {"VendorItems", "Vendor Items"},
    {"MfgOrders", "Manufacturing Orders"},
    {"MfgReceipts", "Manufacturing Receipts"},
    {"Resources", "Resources"},
    {"MfgReports", "Manufacturing Reports"},
}};

const TRight* FindRight(std::string_view name) {
  for (const TRight& right : kRights)
    if (name == right.Name)
      return &right;
  return nullptr;
}

std::string WindowsUserName() {
  constexpr std::size_t kMaxUserName = 30;
  std::string name;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The effective user counts here, not the one who started the session. The entry's strings live
  // in buffer, so the name is copied out before buffer goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    name = found->pw_name;
  if (name.empty())
    if (const char* user = std::getenv("USER"))
      name = user;
  // A name over the limit is dropped whole, since a shortened one could be another user's name.
  return name.size() > kMaxUserName ? std::string() : name;
}

namespace {

constexpr std::size_t kMaxPassword = 30;
constexpr const char* kMarker = "$P";
// Both sizes are multiples of three, so Base64 needs no padding, and the marker, salt and key add
// up to 2 + 8 + 20 = 30 characters.
constexpr std::size_t kSaltBytes = 6, kKeyBytes = 15;  // 8 and 20 base64 characters
// The count is not stored with the key: changing it would make every password already hashed fail
// to match.
constexpr std::uint32_t kIterations = 100000;
constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Whole groups of three bytes only: the salt and key sizes are chosen so.
  for (std::size_t i = 0; i + 3 <= count; i += 3) {
    // Three bytes become 24 bits, read off as four 6-bit indexes from the top. The bytes of "Man",
    // for example, give 19, 22, 5 and 46, which is "TWFu".
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6)
      text += kBase64[(v >> shift) & 63];
  }
  return text;
}

// The salt goes in as its 8-character text, not as the six raw bytes, so PasswordMatches can pass
// on the stored characters without decoding them.
std::string Derive(const std::string& password, const std::string& saltText) {
  const std::vector<std::uint8_t> key = kestro::Pbkdf2HmacSha256(password, saltText, kIterations, kKeyBytes);
  return Base64(key.data(), key.size());
}

// Constant-time comparison of equal-length texts.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  // Differences are gathered over the whole length instead of stopping at the first, so the time
  // taken does not tell how many characters agreed.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string HashPassword(const std::string& password) {
  if (password.size() > kMaxPassword)
    throw kestro::Exception("A password holds at most 30 characters.");
  std::uint8_t salt[kSaltBytes];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on until the salt is full.
  while (got < sizeof salt) {
    const ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
    if (n <= 0)
      throw kestro::Exception("No random numbers for a password's salt.");
    got += static_cast<std::size_t>(n);
  }
  const std::string saltText = Base64(salt, sizeof salt);
  return kMarker + saltText + Derive(password, saltText);
}

bool IsPasswordHash(const std::string& stored) {
  return stored.size() == 30 && stored.compare(0, 2, kMarker) == 0 &&
         stored.find_first_not_of(kBase64, 2) == std::string::npos;
}

bool PasswordMatches(const std::string& stored, const std::string& typed) {
  if (typed.size() > kMaxPassword)
    return false;
  if (!IsPasswordHash(stored))
    return SameText(stored, typed);
  // Characters 2 to 9 are the salt and 10 to 29 the key. The typed password is derived again with
  // that salt and only the keys are compared.
  return SameText(stored.substr(10), Derive(typed, stored.substr(2, 8)));
}

namespace {

std::string SecurityCaption() { return std::string(kApplicationTitle) + " Security"; }

}  // namespace

bool TSecurity::Login() {
  OpenIfClosed(users_);
  if (users_.IsEmpty()) {
    // SecurityActive is program-wide and may still be true from a company opened before, so it is
    // reset here too.
    SecurityActive = false;
    return true;
  }
  SecurityActive = true;
  userName_ = WindowsUserName();
  for (;;) {
    // Declared inside the loop, so each attempt starts with an empty password while userName_
    // carries over.
    std::string password;
    if (!plat::Messages().LoginDialog(CurrentDatabase, userName_, password))
      return false;
    if (users_.Locate("UserName", plat::Variant(userName_), 0)) {
      const std::string stored = users_.FieldByName("Password")->AsString();
      if (PasswordMatches(stored, password)) {
        // Only a password that has just matched gets here, so it is within 30 characters and
        // HashPassword does not refuse it for length.
        if (!IsPasswordHash(stored)) {
          // A plain password from an earlier edition: keep its key instead.
          try {
            users_.Edit();
            users_.FieldByName("Password")->SetAsString(HashPassword(password));
            users_.Post();
          } catch (...) {
            // The failure may come after Edit, which would leave the record in edit state; Cancel
            // brings the table back to browsing.
            if (users_.State() != plat::dsBrowse)
              users_.Cancel();
          }
        }
        return true;
      }
    }
    plat::MessageBox("Invalid User Name or Password.", SecurityCaption(), plat::mtError, plat::mbOK);
  }
}

bool TSecurity::CheckAccess(const std::string& right, const std::string& caption) {
  if (!SecurityActive)
    return true;
  OpenIfClosed(users_);
  if (users_.IsEmpty())
    return true;
  // An empty name is no user: a login cancelled with the name cleared must
  // not open every window.
  if (!userName_.empty()) {
    // The right's name is the result column of the lookup. A user who is gone and a right that is
    // Null both come back as no value, so one test refuses both.
    const plat::Variant value = users_.Lookup("UserName", plat::Variant(userName_), right);
    if (!value.IsNullOrEmpty() && value.AsBoolean())
      return true;
  }
  plat::MessageBox(userName_ + " is not allowed access to " + (caption.empty() ? right : caption) + ".",
                   SecurityCaption(), plat::mtError, plat::mbOK);
  return false;
}

bool TSecurity::CanExitSecurity() {
  OpenIfClosed(users_);
  if (users_.IsEmpty())
    return true;
  // The field is fetched once and read again on each row, because it follows the table's current
  // record.
  plat::TField* security = users_.FieldByName("Security");
  for (users_.First(); !users_.Eof(); users_.Next())
    if (!security->IsNull() && security->AsBoolean())
      return true;
  plat::MessageBox(
      "Exit not allowed yet...\r\rIf security is active (one or more users specified), then at least one user must "
      "be allowed access to Security.",
      kApplicationTitle, plat::mtError, plat::mbOK);
  return false;
}

// Returning normally lets the deletion go on; only the abort stops it. The question names the
// current record, which is the one about to go.
void TSecurity::BeforeDelete() {
  if (plat::MessageDlg("Delete '" + users_.FieldByName("UserName")->AsString() + "'?", plat::mtConfirmation,
                       plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
}

}  // namespace qv7
