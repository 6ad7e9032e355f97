// The query component: splitting its text, preparing and running the
// statements one after the other with their callbacks, the error actions
// and the script's transaction, the opening on a SELECT's result, and the
// master link. Also TKESTRODatabase::Execute, which runs a text through a
// query and so lives with it (the database component's library is below).
#include "engine/query/KESTROQuery.h"

#include <utility>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/library/system/CleanUp.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

inline constexpr const char* kNoSQLStatement = "No SQL statement available";

// The lines of Text as a string list takes them: a break is CR LF, LF or CR;
// a break at the very end opens no empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  // Example: "a\r\n\nb" gives "a", "" and "b". The CR LF counts as one break because its LF is
  // skipped, while the second LF closes an empty line of its own.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// ---- the master link ----

plat::TDataSet* TKESTROQueryDataLink::DetailDataSet() const { return &query_; }

void TKESTROQueryDataLink::ActiveChanged() {
  // RefreshParams looks at the master's state and not at the query's own, so without this test a
  // closed query would be opened as soon as its master becomes active.
  if (query_.Active())
    query_.RefreshParams();
}

void TKESTROQueryDataLink::CheckBrowseMode() {
  if (query_.Active())
    query_.CheckBrowseMode();
}

void TKESTROQueryDataLink::RecordChanged(plat::TField* field) {
  // A null field stands for a move to another record; a change to a single field of the master
  // arrives with that field and does not rerun the query.
  if (!field && query_.Active())
    query_.RefreshParams();
}

// ---- life ----

TKESTROQuery::TKESTROQuery(plat::TComponent* owner) : TKESTRODBDataSet(owner), masterLink_(*this) {}

TKESTROQuery::~TKESTROQuery() {
  // The order matters: close the dataset, let go of the cursor, then free the statement that owns
  // it. Freeing the statement first would leave cursor_ pointing at a destroyed result. The later
  // SetPrepared(false) returns at once after a clean close and does its work when CloseDataSet
  // stopped on an error.
  DropDuringUnwind([this] { CloseDataSet(); });
  // The base classes would free a cursor still held; it is the statement's.
  (void)cursor_.release();
  DropDuringUnwind([this] { SetPrepared(false); });
  masterLink_.SetDataSource(nullptr);
}

std::string TKESTROQuery::EngineVersion() const { return msg::EngineVersionText; }

// ---- the text and its split ----

void TKESTROQuery::SetSQL(const std::vector<std::string>& lines) {
  // Setting an equal text keeps the prepared statement, the split and the parameters as they are.
  if (lines == sql_)
    return;
  // Closing comes before the assignment, so an error raised here leaves the old text together with
  // the split that belongs to it.
  if (!Loading()) {
    Close();
    UnPrepare();
  }
  sql_ = lines;
  SQLChanged();
}

void TKESTROQuery::SetSQLText(const std::string& text) { SetSQL(SplitLines(text)); }

std::string TKESTROQuery::SQLText() const {
  std::string text;
  // Split positions and the length in RunStatements count in this joined text, not in the text as
  // it was set. The single line "SELECT 1" has 8 characters but gives 10 here.
  for (const std::string& line : sql_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool TKESTROQuery::RebuildParams() const { return paramCheck_ || (ComponentState() & plat::csDesigning) != 0; }

void TKESTROQuery::SQLChanged() {
  split_ = TSplitState{};
  // While the component is being loaded, the statement is split without rebuilding Params, and
  // neither closing nor a change event takes place.
  if (Loading()) {
    SplitNextStatement(false);
    return;
  }
  Close();
  UnPrepare();
  SplitNextStatement(RebuildParams());
  DataEvent(plat::dePropertyChange, 0);
}

void TKESTROQuery::SplitNextStatement(bool rebuild) {
  // ParseSQL moves split_ past the statement it cuts, so the starting point is kept here; aaRetry
  // goes back to it to cut the same statement again.
  savedSplit_ = split_;
  const std::string text = SQLText();
  if (!rebuild) {
    params_.ParseSQL(text, split_, false, currentStatementText_);
    return;
  }
  // The new list keeps the values the old one had for its names.
  TKESTROParams old;
  for (int i = 0; i < params_.Count(); ++i)
    old.Add(params_.Item(i).Name()).Assign(params_.Item(i));
  params_.ParseSQL(text, split_, true, currentStatementText_);
  params_.AssignValues(old);
}

// ---- options ----

void TKESTROQuery::SetMaxRowCount(std::int32_t value) {
  maxRowCount_ = value;
  if (statement_)
    statement_->SetMaxRowCount(value);
}

void TKESTROQuery::SetReadOnly(bool value) {
  // Setting the value already held is accepted even on an open dataset; a real change raises
  // unless the dataset is closed.
  if (value == readOnly_)
    return;
  CheckInactive();
  readOnly_ = value;
}

bool TKESTROQuery::GetCanModify() { return TKESTRODBDataSet::GetCanModify() && !readOnly_; }

// ---- the master ----

void TKESTROQuery::SetDataSource(plat::TDataSource* source) {
  // Tested before linking, since two queries that are each other's master would reopen one another
  // without end. A null source skips the test and removes the link.
  if (source && IsLinkedTo(source))
    plat::DatabaseError(plat::msg::CircularDataLink, Name());
  masterLink_.SetDataSource(source);
}

void TKESTROQuery::SetParamsFromMaster() {
  plat::TDataSet* master = masterLink_.DataSet();
  if (!master)
    return;
  master->UpdateFieldDefs();
  for (int i = 0; i < params_.Count(); ++i) {
    TKESTROParam& param = params_.Item(i);
    if (param.Bound())
      continue;
    // FieldByName raises for a parameter without a master field, so such a parameter has to be
    // bound before this runs. GetDetailLinkFields uses FindField instead and passes over it.
    plat::TField* field = master->FieldByName(param.Name());
    param.SetDataType(field->DataType());
    param.SetValue(field->Value());
    param.SetName(field->FieldName());
    // Must come last: a parameter left bound would be skipped by the next call and keep the values
    // of the old master record.
    param.SetBound(false);
  }
}

void TKESTROQuery::RefreshParams() {
  // Bound controls are held still over the close and reopen. Every DisableControls needs its
  // EnableControls, hence the call on both the failing and the normal path.
  DisableControls();
  auto enable = [this] { EnableControls(); };
  try {
    plat::TDataSet* master = masterLink_.DataSet();
    // A master in dsSetKey holds search values in its fields and not a record, so the query is
    // left open as it is. Otherwise the parameters are not set here: Open runs the statement
    // again, and AttachCallbacks fetches them from the master.
    if (master && master->Active() && master->State() != plat::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    DropDuringUnwind(enable);
    throw;
  }
  enable();
}

void TKESTROQuery::GetDetailLinkFields(std::vector<plat::TField*>& masterFields,
                                       std::vector<plat::TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  plat::TDataSet* master = masterLink_.DataSet();
  if (!master)
    return;
  for (int i = 0; i < params_.Count(); ++i) {
    plat::TField* field = master->FindField(params_.Item(i).Name());
    if (!field)
      continue;
    masterFields.push_back(field);
    if (plat::TField* own = FindField(params_.Item(i).Name()))
      detailFields.push_back(own);
  }
}

// ---- preparing ----

bool TKESTROQuery::SetDBFlag(int bit, bool value) {
  // True when the flag being cleared is the last one held. With bit 3 the mask is 8: flags of 8
  // unprepare, flags of 10 do not, as another reason to hold the database remains. The statement
  // must go first because it was built on the database's directory. The range test also keeps the
  // shift valid.
  if (!value && bit >= 0 && bit <= 15 && DBFlags() == (1u << bit))
    SetPrepared(false);
  return TKESTRODBDataSet::SetDBFlag(bit, value);
}

void TKESTROQuery::CloseDataSet() {
  Close();
  UnPrepare();
}

void TKESTROQuery::Prepare() {
  // The flag is set first because PrepareStatement needs the database's directory to be there.
  const bool held = SetDBFlag(dbfPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    // A statement that does not prepare leaves the database as it was.
    if (!held)
      DropDuringUnwind([this] { SetDBFlag(dbfPrepared, false); });
    throw;
  }
}

void TKESTROQuery::UnPrepare() {
  // The statement is freed while the database is still held; the flag goes after it.
  SetPrepared(false);
  SetDBFlag(dbfPrepared, false);
}

void TKESTROQuery::SetPrepared(bool value) {
  // Checked even when the value does not change, so preparing or unpreparing an open dataset
  // raises. Freeing the statement would take away the result the dataset is reading.
  CheckInactive();
  if (value == prepared_)
    return;
  if (value) {
    if (currentStatementText_.empty())
      plat::DatabaseError(kNoSQLStatement, Name());
    PrepareStatement(currentStatementText_);
  } else {
    statement_.reset();
    stalePrepared_ = false;
  }
  // Reached only when the step above succeeded; a failed prepare leaves the query unprepared.
  prepared_ = value;
}

void TKESTROQuery::PrepareStatement(const std::string& text) {
  TKESTRODatabase* database = Database();
  if (!database || !database->EngineDirectory())
    plat::DatabaseError(msg::DatabaseClosed, Name());
  // Built in a local first, so that a statement failing to parse is discarded and statement_ does
  // not change.
  auto statement = std::make_unique<TQueryStatement>(*database->EngineDirectory());
  statement->RequestLive = requestLive_;
  statement->SetMaxRowCount(maxRowCount_);
  statement->Prepare(text, split_.StatementLine, split_.StatementColumn);
  statement_ = std::move(statement);
}

// ---- running ----

void TKESTROQuery::ExecSQL() {
  CheckInactive();
  // Holds the database for the whole run, even for statements that open nothing. The flag is
  // cleared again when no SELECT result follows or the run raises.
  SetDBFlag(dbfOpened, true);
  try {
    TDataCursor* cursor = RunSQL();
    // The statement still held is the last one run, and the cursor is its result, so a SELECT
    // followed by an INSERT does not open the dataset.
    if (cursor && statement_ && statement_->StatementKind == skSelect) {
      // Hands the result to CreateDataCursor, which Open calls; without it Open would run the
      // whole script a second time.
      executedCursor_ = cursor;
      executing_ = true;
      Open();
      executing_ = false;
      executedCursor_ = nullptr;
    } else {
      SetDBFlag(dbfOpened, false);
    }
  } catch (...) {
    executing_ = false;
    executedCursor_ = nullptr;
    DropDuringUnwind([this] { SetDBFlag(dbfOpened, false); });
    throw;
  }
}

std::unique_ptr<TDataCursor> TKESTROQuery::CreateDataCursor() {
  TDataCursor* cursor = executing_ ? executedCursor_ : RunSQL();
  liveResult_ = cursor && statement_ && statement_->LiveResult;
  // The pointer is wrapped although the statement owns the cursor, so it has to leave through
  // release(), as in ReleaseDataCursor; letting it be deleted would free the result twice.
  return std::unique_ptr<TDataCursor>(cursor);
}

void TKESTROQuery::ReleaseDataCursor() {
  (void)cursor_.release();
  liveResult_ = false;
}

void TKESTROQuery::InternalClose() {
  if (cursor_)
    for (TFilter* filter : {ExpressionFilter(), CallbackFilter()})
      if (filter)
        cursor_->DropFilter(filter);
  TKESTRODBDataSet::InternalClose();
}

TDataCursor* TKESTROQuery::RunSQL() {
  if (sql_.empty())
    plat::DatabaseError(kNoSQLStatement, Name());
  return RunStatements();
}

void TKESTROQuery::AttachCallbacks() {
  TQueryStatement& s = *statement_;
  // The inner callbacks refer to the event passed in and do not copy it. It must therefore be a
  // member of exactly this function type: a converted temporary would be gone before the statement
  // runs.
  auto progress = [this, &s](const std::function<void(plat::TDataSet&, std::uint16_t)>& event) {
    if (event)
      s.OnProgress = [this, &event](std::int32_t percent) {
        event(*this, static_cast<std::uint16_t>(percent));
        return true;
      };
  };
  auto stepped = [this, &s](const std::function<void(plat::TDataSet&, const std::string&, std::uint16_t)>& event,
                            const std::function<void(plat::TDataSet&, const std::string&)>& log) {
    if (event)
      s.OnStepProgress = [this, &event](const std::string& step, std::int32_t percent) {
        event(*this, step, static_cast<std::uint16_t>(percent));
        return true;
      };
    if (log)
      s.OnLog = [this, &log](const std::string& message) { log(*this, message); };
  };
  auto dataLost = [this, &s] {
    if (OnDataLost)
      s.OnDataLost = [this](std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
        // The two flags change places here: the statement passes stopAsking first, the event takes
        // continueOn first. Both are bool references, so the compiler would not notice a mix-up.
        OnDataLost(*this, cause, name, continueOn, stopAsking);
      };
  };
  switch (s.StatementKind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      if (OnQueryProgress)
        s.OnProgress = [this](std::int32_t percent) {
          bool abort = false;
          OnQueryProgress(*this, static_cast<std::uint16_t>(percent), abort);
          // Answering false stops the statement; RunStatements then finds LastRunCompleted false
          // and ends the run.
          return !abort;
        };
      // The handler comes before the master, so a parameter it leaves bound keeps its value and
      // the master fills the rest.
      if (params_.Count() > 0 && OnGetParams)
        OnGetParams(*this);
      if (DataSource())
        SetParamsFromMaster();
      break;
    case skAlterTable:
      progress(OnAlterProgress);
      dataLost();
      break;
    case skOptimizeTable:
      progress(OnOptimizeProgress);
      break;
    case skExportTable:
      progress(OnExportProgress);
      break;
    case skImportTable:
      progress(OnImportProgress);
      break;
    case skVerifyTable:
      stepped(OnVerifyProgress, OnVerifyLog);
      break;
    case skRepairTable:
      stepped(OnRepairProgress, OnRepairLog);
      break;
    case skUpgradeTable:
      stepped(OnUpgradeProgress, OnUpgradeLog);
      break;
    case skCreateIndex:
      progress(OnIndexProgress);
      dataLost();
      break;
    default:
      break;
  }
}

void TKESTROQuery::DetachCallbacks() {
  if (!statement_)
    return;
  statement_->OnProgress = nullptr;
  statement_->OnStepProgress = nullptr;
  statement_->OnLog = nullptr;
  statement_->OnDataLost = nullptr;
}

void TKESTROQuery::RollbackScriptTransaction(bool inScriptTransaction) {
  TKESTRODatabase* database = Database();
  // Example: in "START TRANSACTION; INSERT ...; COMMIT" a failing INSERT undoes the transaction,
  // but when the caller had started it before the run, it stays open for the caller to decide.
  // InTransaction covers one that has already ended otherwise.
  if (inScriptTransaction && database && database->InTransaction())
    database->Rollback();
}

bool TKESTROQuery::DoQueryError(const plat::Exception& e, TAbortAction& action) {
  // Answering false sends the error on to the caller.
  if ((ComponentState() & plat::csDesigning) != 0 || !OnQueryError)
    return false;
  OnQueryError(*this, e, action);
  return true;
}

TDataCursor* TKESTROQuery::RunStatements() {
  TDataCursor* cursor = nullptr;
  rowsAffected_ = 0;
  executionTime_ = 0;
  TAbortAction action = aaContinue;
  // Set once the script's START TRANSACTION succeeded, cleared once its
  // COMMIT or ROLLBACK did: only that transaction is the run's to undo.
  bool inScriptTransaction = false;
  const std::string text = SQLText();
  const auto length = static_cast<std::int32_t>(text.size());
  bool resetSplit = false;
  // A later statement stayed prepared after the last run went back to the
  // first one: that one is prepared afresh.
  if (stalePrepared_)
    SetPrepared(false);
  auto resetTheSplit = [&] {
    if (!resetSplit)
      return;
    // Only the split goes back. The statement stays, because its result may be about to be
    // returned; stalePrepared_ records that it may no longer match the current text.
    split_ = TSplitState{};
    SplitNextStatement(RebuildParams());
    stalePrepared_ = prepared_;
  };
  try {
    while (action != aaAbort) {
      bool progressAborted = false;
      try {
        try {
          SetPrepared(true);
        } catch (...) {
          // Noted on the failing path too, so that a later statement that does not prepare still
          // sends the split back to the first one.
          if (split_.SplitPosition <= length)
            resetSplit = true;
          throw;
        }
        if (split_.SplitPosition <= length)
          resetSplit = true;
        const std::uint8_t kind = statement_->StatementKind;
        try {
          AttachCallbacks();
          if (BeforeExecute)
            BeforeExecute(*this);
          planText_.clear();
          // Built after AttachCallbacks and BeforeExecute, so values set by the handlers or the
          // master count. The local must outlive Execute, which gets pointers into its arrays.
          TEngineParams params = params_.BuildEngineParams();
          TDataCursor* result = nullptr;
          std::string plan;
          statement_->Execute(result, {params.Count, params.Definitions.data(), params.Values.data()}, PlanRequested,
                              plan);
          rowsAffected_ += statement_->RowsAffected;
          executionTime_ += statement_->ExecutionTime;
          for (std::string& line : SplitLines(plan))
            planText_.push_back(std::move(line));
          cursor = result;
          progressAborted = !statement_->LastRunCompleted;
        } catch (...) {
          // The statement can stay prepared after the run, so its callbacks into this query are
          // removed on failure as well.
          DropDuringUnwind([this] { DetachCallbacks(); });
          throw;
        }
        DetachCallbacks();
        if (kind == skStartTransaction)
          inScriptTransaction = true;
        else if (kind == skRollback || kind == skCommit)
          inScriptTransaction = false;
      } catch (const plat::Exception& e) {
        cursor = nullptr;
        if (!DoQueryError(e, action)) {
          RollbackScriptTransaction(inScriptTransaction);
          throw;
        }
        if (action == aaAbort) {
          RollbackScriptTransaction(inScriptTransaction);
          plat::Abort();
        }
        if (action == aaRetry)
          split_ = savedSplit_;
      }
      if (progressAborted) {
        // Stopped from OnQueryProgress: as aaAbort, its partial result
        // opens nothing and no later statement runs.
        cursor = nullptr;
        RollbackScriptTransaction(inScriptTransaction);
        plat::Abort();
      }
      if (AfterExecute)
        AfterExecute(*this);
      if (split_.SplitPosition >= length)
        break;
      SplitNextStatement(RebuildParams());
      if (currentStatementText_.empty())
        break;
      SetPrepared(false);
    }
    if (cursor && cursor->ReadOnly)
      readOnly_ = true;
  } catch (...) {
    DropDuringUnwind(resetTheSplit);
    throw;
  }
  resetTheSplit();
  return cursor;
}

// ---- the database component's SQL execution ----

std::int32_t TKESTRODatabase::Execute(const std::string& sql, TKESTROParams* params, TKESTROQuery* query) {
  Open();
  std::unique_ptr<TKESTROQuery> temporary;
  if (!query) {
    temporary = std::make_unique<TKESTROQuery>();
    query = temporary.get();
  }
  query->Close();
  query->SetSessionName(SessionName());
  query->SetDatabaseName(DatabaseName());
  query->SetSQLText(sql);
  if (params)
    query->SetParams(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

}  // namespace kestro
