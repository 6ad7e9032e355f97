// The invoice print setup frmARInvoiceSetup ("Invoice Print Setup"): the
// company's invoice message and number of copies edited in place on the
// main window's company record, the style shown (a future feature, read
// only), and the company logo loaded from a bitmap or cleared on the lookup
// module's one-row Logo table. OK stores and flushes whichever was changed;
// Cancel and closing drop both changes. Modal. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class TDataSet;
class TDBEdit;
class TDBImage;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmARInvoiceSetup : public QDialog {
public:
  explicit TfrmARInvoiceSetup(TfrmQV7& main);
  ~TfrmARInvoiceSetup() override;

  // "Load...": the picture dialog "Select logo" ("Bitmaps (*.bmp)|*.bmp");
  // the chosen file into the logo row (made when there is none).
  void btnLoadClick();
  // "Clear": the logo row's picture cleared.
  void btnClearClick();
  void btnOKClick();
  void btnCancelClick();
  plat::TDBEdit* editMessage() const { return editMessage_; }
  plat::TDBEdit* editCopies() const { return editCopies_; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void LogoIntoEdit();
  // The company record and the logo row where they are being edited.
  std::vector<plat::TDataSet*> Edited() const;

  TfrmQV7& main_;
  std::unique_ptr<plat::TDataSource> dsCompany_, dsLogo_;
  plat::TDBEdit *editMessage_ = nullptr, *editCopies_ = nullptr;
  plat::TDBImage* imgLogo_ = nullptr;
};

}  // namespace qv7
