// TKESTROQuery: the SQL dataset. Its text may hold several statements
// separated by ";": they are split one at a time (markers become "?",
// TKESTROParams collects the parameters), prepared as TQueryStatement
// objects of the database's directory and run in order; the result of a
// last SELECT opens as the dataset. The statement owns that result cursor,
// so the dataset never frees it. A master data source fills unbound
// parameters from the master's fields and reopens the query as it moves.
// One thread at a time: the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTROParams.h"
#include "platform/data/DataSource.h"

namespace kestro {

class TQueryStatement;
class TKESTROQuery;

// What a run does after a failed statement (the OnQueryError answer).
enum TAbortAction { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

// The query's link to its master data source: a moved or reopened master
// reopens the open query with the new parameter values.
class TKESTROQueryDataLink : public plat::TDetailDataLink {
public:
  explicit TKESTROQueryDataLink(TKESTROQuery& query) : query_(query) {}
  plat::TDataSet* DetailDataSet() const override;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(plat::TField* field) override;

private:
  TKESTROQuery& query_;
};

class TKESTROQuery : public TKESTRODBDataSet {
public:
  explicit TKESTROQuery(plat::TComponent* owner = nullptr);
  // Closes and unprepares first; errors on the way are swallowed.
  ~TKESTROQuery() override;

  std::string EngineVersion() const;
  // Forms store other version texts; they are ignored.
  void SetEngineVersion(const std::string&) {}

  // ---- the SQL text ----
  const std::vector<std::string>& SQL() const { return sql_; }
  // A different text closes and unprepares the query, sets the split back
  // to the first statement and splits it (rebuilding Params from its
  // markers when ParamCheck is set).
  void SetSQL(const std::vector<std::string>& lines);
  // The same from one text, cut at its line breaks.
  void SetSQLText(const std::string& text);
  // The lines, each followed by "\r\n": the text the split counts in.
  std::string SQLText() const;
  // The statement the split has reached, its markers replaced by "?".
  const std::string& CurrentStatementText() const { return currentStatementText_; }
  const TSplitState& SplitState() const { return split_; }

  // ---- options ----
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }
  std::int32_t MaxRowCount() const { return maxRowCount_; }
  // Also passed to the statement prepared now, if any.
  void SetMaxRowCount(std::int32_t value);
  bool ReadOnly() const { return readOnly_; }
  // Needs the dataset closed.
  void SetReadOnly(bool value);
  // Whether each run collects the plan text of its statements.
  bool PlanRequested = false;
  // The plan text of the last statement run (only with PlanRequested).
  const std::vector<std::string>& PlanText() const { return planText_; }

  // ---- parameters and the master ----
  TKESTROParams& Params() { return params_; }
  // Takes the values of Source's parameters by name; the list stays.
  void SetParams(TKESTROParams& source) { params_.AssignValues(source); }
  plat::TDataSource* DataSource() const override { return masterLink_.DataSource(); }
  // "Circular data links are not allowed" when Source leads back here.
  void SetDataSource(plat::TDataSource* source);
  // Each parameter not bound takes the value, type and name of the master
  // field of its name (the master's "Field '%s' not found" when missing)
  // and stays unbound, so that it follows the master.
  void SetParamsFromMaster();
  // Closes and reopens the open query when its open master moved.
  void RefreshParams();
  void GetDetailLinkFields(std::vector<plat::TField*>& masterFields,
                           std::vector<plat::TField*>& detailFields) override;

  // ---- running ----
  bool Prepared() const { return prepared_; }
  // Holds the database (dbfPrepared) and prepares the current statement:
  // "No SQL statement available" when there is none; parse errors name
  // their line and column in the whole text.
  void Prepare();
  void UnPrepare();
  // Runs every statement; a last SELECT with a result opens the dataset on
  // it, otherwise the query stays closed. Needs the dataset closed. Raises
  // what the run raises (after the rollback rule below); a run aborted by
  // OnQueryProgress or OnQueryError's aaAbort ends with the silent EAbort.
  void ExecSQL();
  // Sums over the statements of the last run.
  std::int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  // The statement prepared now (null while unprepared).
  TQueryStatement* Statement() const { return statement_.get(); }

  // Unpreparing before the last reason to hold the database goes.
  bool SetDBFlag(int bit, bool value) override;
  // Close, then UnPrepare.
  void CloseDataSet() override;

  // ---- events ----
  // Row progress of SELECT, INSERT, UPDATE and DELETE; Abort stops the run.
  std::function<void(TKESTROQuery& sender, std::uint16_t percentDone, bool& abort)> OnQueryProgress;
  std::function<void(plat::TDataSet& sender, std::uint16_t percentDone)> OnSaveProgress;  // never raised
  // Before a SELECT, INSERT, UPDATE or DELETE runs, when there are parameters.
  std::function<void(TKESTROQuery& sender)> OnGetParams;
  std::function<void(TKESTROQuery& sender)> BeforeExecute;
  std::function<void(TKESTROQuery& sender)> AfterExecute;
  // A statement failed: Action (aaAbort as it comes) says what the run does.
  std::function<void(TKESTROQuery& sender, const plat::Exception& e, TAbortAction& action)> OnQueryError;
  std::function<void(plat::TDataSet& sender, std::int32_t cause, const std::string& contextInfo, bool& continueOn,
                     bool& stopAsking)>
      OnDataLost;

protected:
  std::unique_ptr<TDataCursor> CreateDataCursor() override;
  // The statement keeps its result: the dataset only lets go of it.
  void ReleaseDataCursor() override;
  bool IsLiveResult() const override { return liveResult_; }
  // Drops the dataset's filters from the result before they are forgotten:
  // the result outlives the dataset's opening.
  void InternalClose() override;
  bool GetCanModify() override;
  void UnprepareForNameChange() override { UnPrepare(); }

private:
  void SQLChanged();
  void SplitNextStatement(bool rebuild);
  bool RebuildParams() const;
  void SetPrepared(bool value);
  void PrepareStatement(const std::string& text);
  TDataCursor* RunSQL();
  TDataCursor* RunStatements();
  // Attaches the callbacks of the prepared statement's kind; for SELECT,
  // INSERT, UPDATE and DELETE also asks for the parameters.
  void AttachCallbacks();
  void DetachCallbacks();
  // The run's rollback rule: only a transaction this script started.
  void RollbackScriptTransaction(bool inScriptTransaction);
  bool DoQueryError(const plat::Exception& e, TAbortAction& action);

  std::unique_ptr<TQueryStatement> statement_;
  std::vector<std::string> planText_;
  std::vector<std::string> sql_;
  bool prepared_ = false;
  TKESTROParams params_;
  std::string currentStatementText_;
  TSplitState split_;
  TSplitState savedSplit_;
  // The split went back to the first statement while a later one stayed
  // prepared: the next run prepares afresh.
  bool stalePrepared_ = false;
  TKESTROQueryDataLink masterLink_;
  bool requestLive_ = false;
  std::int32_t maxRowCount_ = -1;
  std::int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  bool paramCheck_ = true;
  bool readOnly_ = false;
  bool liveResult_ = false;
  // While ExecSQL opens the dataset: the result its run found.
  bool executing_ = false;
  TDataCursor* executedCursor_ = nullptr;
};

}  // namespace kestro
