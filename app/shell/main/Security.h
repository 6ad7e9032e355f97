// Security per company: a company whose Users table has rows asks for a
// user name and password when it opens, and each module window checks one
// Boolean right of that user. The rights with the texts their refusals name
// are one table; passwords are kept as salted PBKDF2-HMAC-SHA256 keys that
// fit the 30-character column ("$P", 8 characters of salt, 20 of key, in
// base64). A stored value without that form is a plain password brought in
// from an earlier edition: it matches as typed and is replaced by its key at
// that login. GUI thread only.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace plat {
class TDataSet;
}

namespace qv7 {

struct TRight {
  const char* Name;     // the Users column
  const char* Caption;  // what a refusal names
};

// The 50 rights.
extern const std::array<TRight, 50> kRights;
// The right of that column name (exact), or nullptr.
const TRight* FindRight(std::string_view name);

// The login name of the user running the program; empty when there is none
// or it is longer than 30 characters.
std::string WindowsUserName();

// The stored form of a typed password (a fresh random salt each time).
// Raises kestro::Exception when the password is longer than 30 characters.
std::string HashPassword(const std::string& password);
// Whether Stored is a key made by HashPassword (not a plain password).
bool IsPasswordHash(const std::string& stored);
// Whether Typed is the password Stored keeps, case-sensitive; a typed
// password longer than 30 characters never matches.
bool PasswordMatches(const std::string& stored, const std::string& typed);

// The security checks over the main window's users table (its current
// record moves as the routines say) and the logged-in user's name.
class TSecurity {
public:
  TSecurity(plat::TDataSet& users, std::string& currentUserName) : users_(users), userName_(currentUserName) {}

  // No users: SecurityActive false and true, without a dialog. Otherwise
  // SecurityActive true and the "Database Login" dialog, proposing the
  // process user's name, until a user name and password match (true) or the
  // dialog is cancelled (false); a wrong pair shows "Invalid User Name or
  // Password." and asks again with the name last typed. A plain stored
  // password is replaced by its key on a successful login; a failure to
  // write it leaves the stored value as it was and the login stands.
  bool Login();
  // True without security, for a user holding the right, or when the users
  // table is empty; else shows "<user> is not allowed access to <caption>."
  // (the right's name when Caption is empty) and answers false. A Null
  // right, a user no longer in the table and an empty user name are refused.
  bool CheckAccess(const std::string& right, const std::string& caption);
  // True when the users table is empty or some user holds Security (the
  // table stays on that user); else shows why the exit is refused.
  bool CanExitSecurity();
  // The users table's before-delete question; raises the silent abort
  // unless answered OK.
  void BeforeDelete();

private:
  plat::TDataSet& users_;
  std::string& userName_;
};

}  // namespace qv7
