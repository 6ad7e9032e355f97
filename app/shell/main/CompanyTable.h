// The main window's two tables of the open company, as table components on
// "mySession" and "myDatabase": tblCompany on "Company.DAT" (the company
// record every window reads, shown by dsCompany) and tblUsers on
// "Users.DAT" (the login and the rights). Installing them fills the main
// window's seams: opening, repairing and closing the company table, the
// record that replaces a lost one, and the user dialog's own users table.
#pragma once

#include <memory>
#include <string>

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

class TfrmQV7;

// A closed table component on "mySession" and "myDatabase" for the company
// table tableName, named component.
std::unique_ptr<kestro::TKESTROTable> MakeCompanyTable(const std::string& component, const std::string& tableName);

// Makes the tables (owned by the window) and sets the window's hooks for
// them. Call once, before the window is first shown.
void InstallCompanyTables(TfrmQV7& window);

// The text and year a company record gets when a repair lost it.
inline constexpr const char* kLostCompanyName = "Data lost: please re-enter";
inline constexpr int kLostCompanyYear = 1990;

}  // namespace qv7
