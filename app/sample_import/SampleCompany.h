// The sample company: a small food manufacturer written into a freshly made,
// empty company by "Create Sample Data". 58 of the company tables receive
// fixed rows dated from the day of the build, in the Canadian set when the
// user's locale is in Canada and the generic set otherwise. The whole fill
// is one transaction: a failure leaves every table as the fresh company had
// it. GUI thread (FillSampleCompany) or any one thread (BuildSampleCompany).
#pragma once

#include <span>
#include <string>

#include "app/sample_import/SampleLoader.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

class TfrmQV7;

// The 58 tables the sample fills, in the order they are filled
// (alphabetical, ignoring case). A table without rows of its own yet has
// none in this list's entry.
std::span<const TSampleTable> SampleTables();

// Fills the empty tables of Database (open or not; its session and database
// names are used) with the sample rows of Build, in the order of
// SampleTables, in one transaction over every table that gets rows; each
// table through a component of its own, opened exclusively but for
// "Company". Raises the first failure after rolling every row back.
void BuildSampleCompany(kestro::TKESTRODatabase& database, const TSampleBuild& build);

// The build of "Create Sample Data": anchors from the main window's today
// (DateLocale), the set from the user's locale country, the rows into the
// main window's database, then the company record refreshed so that the
// program reads it at once. Raises as BuildSampleCompany does.
void FillSampleCompany(TfrmQV7& main);

// The module's start-up: installs FillSampleCompany as the shell's sample
// company filler and registers the import dialog.
void StartSampleImport(TfrmQV7& main);

}  // namespace qv7
