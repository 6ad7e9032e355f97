// A database directory in a fresh folder with one SQL statement on it, and
// the helpers the SQL tests share: preparing a text and catching the parse
// error it raises. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/components/EngineError.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace qv7test {

struct TSqlError {
  std::uint16_t Code = 0;
  std::string Message;
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  std::string TableName;  // the table the error names, if any
};

class TSqlTest : public ::testing::Test {
protected:
  // Parses Text in a new statement (freeing the one before).
  kestro::TDataQuery& Prepare(const std::string& text, std::int32_t line = 1, std::int32_t column = 1) {
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Parse(text, line, column);
    return *statement->Query();
  }

  // Parses and prepares Text in a new statement (freeing the one before).
  kestro::TDataQuery& PrepareFully(const std::string& text, bool requestLive = false) {
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->RequestLive = requestLive;
    statement->Prepare(text);
    return *statement->Query();
  }

  // The engine error that preparing Text raises; no value when it prepares.
  std::optional<TSqlError> PrepareErrorOf(const std::string& text, bool requestLive = false) {
    try {
      PrepareFully(text, requestLive);
    } catch (const kestro::EKESTROEngineError& e) {
      return TSqlError{e.ErrorCode(), e.Context().Message, e.Context().Line, e.Context().Column, e.ContextTable()};
    }
    return std::nullopt;
  }

  // The engine error Prepare raises for Text; no value when it parses.
  std::optional<TSqlError> ErrorOf(const std::string& text, std::int32_t line = 1, std::int32_t column = 1) {
    try {
      Prepare(text, line, column);
    } catch (const kestro::EKESTROEngineError& e) {
      return TSqlError{e.ErrorCode(), e.Context().Message, e.Context().Line, e.Context().Column, e.ContextTable()};
    }
    return std::nullopt;
  }

  TCursorDatabase db;
  std::unique_ptr<kestro::TQueryStatement> statement;
};

// For statements that run: result tables go to a private folder of the test
// database, and the evaluator reaches the engine's services (which the
// engine component installs for a program).
class TSqlRunTest : public TSqlTest {
protected:
  kestro::TEngineExpressionServices services;
  kestro::TExpressionServices* previousServices = kestro::SetExpressionServices(&services);

  void SetUp() override {
    privateDir = db.Path() + "/priv/";
    std::filesystem::create_directory(privateDir);
    db.Session().SetPrivateDir(privateDir);
  }
  void TearDown() override {
    statement.reset();
    kestro::SetExpressionServices(previousServices);
  }

  std::string privateDir;
};

}  // namespace qv7test
