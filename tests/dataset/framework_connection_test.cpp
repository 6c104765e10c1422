// The connection: its events around connect and disconnect, and the datasets it closes.
#include <gtest/gtest.h>

#include "dataset/framework/abort.h"
#include "tests/dataset/framework_memory_dataset.h"

namespace qrn::framework_test {
namespace {

using Log = std::vector<std::string>;

// Appends each connect and disconnect step to the shared log, so a test can compare the exact
// order of events and the component's own steps.
class TLoggingConnection : public TCustomConnection {
 public:
  explicit TLoggingConnection(Log* L) : FLog(L) {
    BeforeConnect = [this](TCustomConnection&) { FLog->push_back("BeforeConnect"); };
    AfterConnect = [this](TCustomConnection&) { FLog->push_back("AfterConnect"); };
    BeforeDisconnect = [this](TCustomConnection&) { FLog->push_back("BeforeDisconnect"); };
    AfterDisconnect = [this](TCustomConnection&) { FLog->push_back("AfterDisconnect"); };
  }
  // Closing in the destructor disconnects while FLog still points at a live log; each test
  // declares its log before the connection so the log outlives it.
  ~TLoggingConnection() override { Close(); }
  bool FailConnect = false;

 protected:
  void DoConnect() override {
    FLog->push_back("DoConnect");
    // DatabaseError throws after the step is logged, so a failed connect logs DoConnect but never
    // AfterConnect.
    if (FailConnect) DatabaseError("Opening database");
  }
  void DoDisconnect() override { FLog->push_back("DoDisconnect"); }

 private:
  Log* FLog;
};

TEST(FrameworkConnectionTest, ConnectAndDisconnectRaiseTheirEventsAroundTheSteps) {
  Log L;
  TLoggingConnection C(&L);
  C.Open();
  // A second Open on a connected connection adds nothing to the log.
  C.Open();
  EXPECT_TRUE(C.Connected());
  C.Close();
  EXPECT_FALSE(C.Connected());
  EXPECT_EQ(L, (Log{"BeforeConnect", "DoConnect", "AfterConnect", "BeforeDisconnect", "DoDisconnect", "AfterDisconnect"}));
}

TEST(FrameworkConnectionTest, FailedConnectStaysDisconnected) {
  Log L;
  TLoggingConnection C(&L);
  C.FailConnect = true;
  EXPECT_THROW(C.Open(), EDatabaseError);
  EXPECT_FALSE(C.Connected());
  EXPECT_EQ(L, (Log{"BeforeConnect", "DoConnect"}));
}

TEST(FrameworkConnectionTest, DisconnectClosesAttachedDatasetsLastToFirst) {
  Log L;
  TLoggingConnection C(&L);
  C.Open();
  std::vector<std::unique_ptr<TMemoryDataSet>> Sets;
  for (const char* Name : {"A", "B", "C"}) {
    Sets.push_back(std::make_unique<TMemoryDataSet>());
    TMemoryDataSet& D = *Sets.back();
    D.Name = Name;
    D.Connection = &C;
    D.BeforeClose = [&L](TDataSet& S) { L.push_back("close " + S.Name); };
    D.Open();
  }
  // Closing B removes it from the connection's list, leaving 2; reopening appends it at the end,
  // so the list is A, C, B and a disconnect closes B, C, A.
  Sets[1]->Close();  // detaches
  EXPECT_EQ(C.DataSetCount(), 2);
  Sets[1]->Open();   // attaches again, now last
  L.clear();
  C.Close();
  EXPECT_EQ(L, (Log{"BeforeDisconnect", "close B", "close C", "close A", "DoDisconnect", "AfterDisconnect"}));
  for (auto& D : Sets) EXPECT_FALSE(D->Active());
  EXPECT_EQ(C.DataSetCount(), 0);
}

TEST(FrameworkConnectionTest, AbortInBeforeDisconnectKeepsEverythingOpen) {
  Log L;
  TLoggingConnection C(&L);
  C.Open();
  TMemoryDataSet D;
  D.Connection = &C;
  D.Open();
  // Abort throws EAbort from BeforeDisconnect, so neither the dataset nor the connection is
  // closed.
  C.BeforeDisconnect = [](TCustomConnection&) { Abort(); };
  EXPECT_THROW(C.Close(), EAbort);
  EXPECT_TRUE(C.Connected());
  EXPECT_TRUE(D.Active());
  // The handler is cleared so the destructor's Close can disconnect without throwing.
  C.BeforeDisconnect = nullptr;
}

}  // namespace
}  // namespace qrn::framework_test
