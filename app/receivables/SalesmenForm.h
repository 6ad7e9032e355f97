// The salesmen list frmSalesmen with its dialog frmSalesman and report
// rptSalesmen, and the customer types list frmCusTypes with its dialog
// frmCusType and report rptCusTypes: the two masters that classify
// customers. A salesman's FullName is computed (the lookup module's rule).
// Lists one per open company, kept; dialogs per New or Edit, freed when
// closed. GUI thread only.
#pragma once

#include <memory>

#include "app/receivables/MasterSupport.h"

class QPlainTextEdit;
class QPushButton;

namespace qv7 {

class TfrmSalesmen : public TMasterKindList {
public:
  explicit TfrmSalesmen(TfrmQV7& main);
  ~TfrmSalesmen() override;

  void tblSalesmanBeforeDelete();
  // Dials BusinessPhone / mails EMail of the current salesman.
  void popPhoneClick();
  void popEMailClick();

protected:
  TMasterDialog* MakeDialog() override;
  std::unique_ptr<plat::TReport> MakeReport() override;
  void BeforeDelete() override { tblSalesmanBeforeDelete(); }
};

class TfrmSalesman : public TMasterDialog {
public:
  explicit TfrmSalesman(TfrmQV7& main);

  // Passes FullName and the field's number to the dialer.
  void Dial(const char* field);
  void btnEMailClick();

  plat::TDBEdit* editFirstName() const { return editFirstName_; }
  QPushButton* DialButton(const char* field) const;

protected:
  void CheckBeforeStore() override;
  std::string RowName() const override;
  void DataChanged() override;

private:
  plat::TDBEdit* editFirstName_ = nullptr;
};

class TrptSalesmen : public TMasterReport {
public:
  explicit TrptSalesmen(const kestro::TKESTRODatabase& database);
};

class TfrmCusTypes : public TMasterKindList {
public:
  explicit TfrmCusTypes(TfrmQV7& main);
  ~TfrmCusTypes() override;

  void tblCusTypeBeforeDelete();

protected:
  TMasterDialog* MakeDialog() override;
  std::unique_ptr<plat::TReport> MakeReport() override;
  void BeforeDelete() override { tblCusTypeBeforeDelete(); }
};

class TfrmCusType : public TNameDialog {
public:
  explicit TfrmCusType(TfrmQV7& main);
};

class TrptCusTypes : public TMasterReport {
public:
  explicit TrptCusTypes(const kestro::TKESTRODatabase& database);
};

// The salesman's full name: first name, a blank and last name when both are
// set, else whichever is.
std::string SalesmanFullName(const plat::TDataSet& salesman);

}  // namespace qv7
