// The one server of a test program, as a GoogleTest environment: started on
// first use, stopped when the program's tests end.
#include <gtest/gtest.h>

#include <memory>

#include "pgserver.h"

namespace pgtest {
namespace {

class Environment : public ::testing::Environment {
 public:
  PgServer& Get() {
    if (!server_) server_ = std::make_unique<PgServer>();
    return *server_;
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<PgServer> server_;
};

Environment* const environment =
    static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

}  // namespace

PgServer& Server() { return environment->Get(); }

}  // namespace pgtest
